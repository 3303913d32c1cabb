/*
 * Reads the channel preference and limits it to 0 .. 15, so callers can OR it into a status byte.
 */
#include "UI/Panel/PanelMidiChannel.h"

#include <algorithm>

#include "Engine/Preferences/SystemPreferences.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {

int GetPanelMidiChannel(const PanelBase& panel)
{
    const SystemPreferences* preferences = panel.GetSystemPreferences();
    return std::clamp(preferences != nullptr ? preferences->GetGlobalMidiChannel() : 0, 0, 15);
}

} // namespace Quorvane
