#include "Engine/Preferences/ControlChangeDescriptorTable.h"

namespace Quorvane {

namespace {

// Controllers that rest at their centre: balance and pan (8 and 10, with
// their fine parts 40 and 42) and the sound controllers 71 to 79, which
// offset a sound setting.
bool RestsAtCentre(int controller)
{
    switch (controller) {
    case 8:
    case 10:
    case 40:
    case 42:
        return true;
    default:
        return controller >= 71 && controller <= 79;
    }
}

// Controllers whose default is full scale: volume and expression.
bool RestsAtTop(int controller)
{
    return controller == 7 || controller == 11;
}

} // namespace

const ControlChangeDescriptorTable& ControlChangeDescriptorTable::GetInstance()
{
    static const ControlChangeDescriptorTable table;
    return table;
}

ControlChangeDescriptorTable::ControlChangeDescriptorTable()
{
    for (int controller = 0; controller < kControllerCount; ++controller) {
        ControlChangeDescriptor& entry = mEntries[static_cast<std::size_t>(controller)];
        entry.flags = 0;
        if (RestsAtCentre(controller)) {
            entry.unipolarDefault = 0.5f;
            entry.bipolarDefault = 0.0f;
        } else if (RestsAtTop(controller)) {
            entry.unipolarDefault = 1.0f;
            entry.bipolarDefault = 1.0f;
        } else {
            entry.unipolarDefault = 0.0f;
            entry.bipolarDefault = -1.0f;
        }
    }
}

const ControlChangeDescriptor& ControlChangeDescriptorTable::GetEntry(int controller) const
{
    if (controller < 0 || controller >= kControllerCount)
        return kEmptyControlChangeDescriptor;
    return mEntries[static_cast<std::size_t>(controller)];
}

} // namespace Quorvane
