#pragma once

#include "UI/Panel/Hardware/PanelHardwareDescription.h"
#include "UI/Panel/PanelObjectInput.h"

namespace Quorvane {

// A panel input as the hardware delegate makes it: bound to its entry of
// the controllers' input map (none for an input the map does not name).
class PanelObjectInputHardware : public PanelObjectInput {
public:
    PanelObjectInputHardware(PanelBase* panel, int index, const PanelInputMapEntry* entry)
        : PanelObjectInput(panel, index)
        , mEntry(entry)
    {
    }

    const PanelInputMapEntry* GetMapEntry() const { return mEntry; }

private:
    const PanelInputMapEntry* mEntry;
};

} // namespace Quorvane
