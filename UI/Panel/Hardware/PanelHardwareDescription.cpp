/*
 * Looks up panel inputs and LED names by linear scan, the first match winning.
 */
#include "UI/Panel/Hardware/PanelHardwareDescription.h"

namespace Quorvane {

const PanelInputMapEntry* PanelHardwareDescription::FindInputEntry(int input) const
{
    for (const PanelInputMapEntry& entry : inputMap) {
        if (entry.input == input)
            return &entry;
    }
    return nullptr;
}

int PanelHardwareDescription::FindLedByName(const std::string& name) const
{
    // An empty name would otherwise match a blank entry in ledNames.
    if (name.empty())
        return -1;
    for (std::size_t i = 0; i < ledNames.size(); ++i) {
        if (ledNames[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace Quorvane
