#pragma once

#include "SubRate/Components/Filter/CascadeLowPassFilter.h"
#include "SubRate/Components/Filter/CascadeLowPassFilter/FourPoleLowPassFilter.pb.h"
#include "SubRate/Components/Filter/StorableFilterModel.h"

namespace Quorvane {

// Filter type 2, "LPF Simple 4-pole": 4 cascaded one-pole low-pass stages
// (CascadeLowPassFilterDsp<4>). Built named "Four Pole Lowpass"; the slot
// renames it "Object". Stored as the message's `common` alone.
class FourPoleLowPassFilter
    : public StorableFilterModel<ZarnProtocolMessage::FourPoleLowPassFilter, CascadeLowPassFilter> {
public:
    explicit FourPoleLowPassFilter(ModulationContext* context);

    int GetFixedCost() override { return 3500; }
    const CascadeLowPassFilterTables::Table& GetCoefficientTable() const override;

    void WriteToMessage(ZarnProtocolMessage::FourPoleLowPassFilter& message);
    // An absent `common` reads as an empty one.
    void ReadFromMessage(const ZarnProtocolMessage::FourPoleLowPassFilter& message);

    void Store(ZarnProtocolMessage::FourPoleLowPassFilter& message) const override;
    void Recall(const ZarnProtocolMessage::FourPoleLowPassFilter& message) override;
};

} // namespace Quorvane
