#pragma once

#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"
#include "Products/Common/MainLib/CommonProduct.pb.h"

namespace Quorvane {

// How the panel knobs take over a value: "Scale" or "Jump", stored as
// CommonProduct.Product.PanelKnobMode 0 and 1 (another stored number reads
// as "Scale"). Not modulatable.
class ParameterDescriptorPanelKnobMode : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::CommonProduct::Product_PanelKnobMode, int, 2, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter(
                  {ZarnProtocolMessage::CommonProduct::Product_PanelKnobMode_PANEL_KNOB_MODE_SCALE,
                   ZarnProtocolMessage::CommonProduct::Product_PanelKnobMode_PANEL_KNOB_MODE_JUMP})
        {
        }
    };

    explicit ParameterDescriptorPanelKnobMode(const char* name);

private:
    // The base only keeps its address; nothing reads it before it is built.
    StorageConverter mStorageConverter;
};

} // namespace Quorvane
