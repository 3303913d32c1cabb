/*
 * Routes MIDI that reaches the front panel, and tells the MIDI side which controllers the panel
 * wants. HandleMidi offers a message to the Mod page, then to the page on display, and last treats
 * a control change as the scale switch or as an edit of an assigned parameter. PublishMidiTakes
 * builds the matching snapshot from the same two pages under the same conditions, so a change to
 * what HandleMidi takes needs a change there too. IsMidiForCurrentTrack separately decides whether
 * a message belongs to the selected track.
 */
#include "Products/Common/MainLib/Panel/FrontPanel.h"

#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiMessage.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "Products/Common/MainLib/Panel/UtilityPageInterface.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane::CommonPanel {

namespace {

// A missing object and a value that is not an INT both count as off, so callers can pass the
// result of a child lookup unchecked.
bool IsIntOn(Object* object)
{
    if (object == nullptr)
        return false;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT && value.GetAsInt() != 0;
}

void TakeController(PanelMidiSnapshot& snapshot, int controller)
{
    // The range test drops -1, which stands for no controller, before it could become a bad shift.
    // Controller 74 sets bit 10 of word 1 (74 >> 6 = 1, 74 & 63 = 10).
    if (controller >= 0 && controller < 128)
        snapshot.controllerMask[controller >> 6] |= std::uint64_t{1} << (controller & 63);
}

} // namespace

// Maps 0..127 to 0..1 so that the centre value 64 lands exactly on 0.5 and 127 exactly on 1. Up to
// 64 a step is 1/128, above it 1/126: 32 gives 0.25, 65 gives 1 - 62/126, about 0.508. Both
// formulas give 0.5 at 64, so there is no jump.
float FrontPanel::ControllerValueToPosition(int value)
{
    value = std::clamp(value, 0, 127);
    if (value <= 64)
        return static_cast<float>(value) / 128.0f;
    return 1.0f - static_cast<float>(127 - value) / 126.0f;
}

bool FrontPanel::HandleMidi(MidiMessageSource source, const MidiMessage& message)
{
    // Before the Mod page exists, or before a page is shown, nothing is
    // taken.
    auto* mod = FindPage<ModPageInterface>(kModPage);
    PanelScreenPageManager* pages = GetPageManager();
    if (mod == nullptr || pages == nullptr || pages->GetCurrentPage() == nullptr)
        return false;
    if (mod->ProcessMidi(source, message))
        return true;
    if (pages->ForwardMidi(source, message))
        return true;
    const int status = message.GetStatus();
    // Control changes from the local source stop here, so they neither switch the scale nor reach
    // an assigned parameter.
    if ((status & 0xF0) != MidiMessage::kControlChange || source == kMidiSourceLocal)
        return false;
    auto* utility = FindPage<UtilityPageInterface>(kUtilityPage);
    if (utility == nullptr)
        return false;
    const int controller = message.GetData1() & 0x7F;
    const int value = message.GetData2() & 0x7F;
    // Edits run here, on the panel's thread with the tree lock held: the
    // router's hand-off already took the message off the MIDI thread.
    const int scaleSelect = utility->GetScaleSelectController();
    if (source == kMidiSourceExternal && scaleSelect != -1 && controller == scaleSelect) {
        const int on = value > 63 ? 1 : 0;
        ServerObject* preferences = LookUp("|System Preferences");
        // The global scale has priority: while it is on, the switch goes to the preferences and
        // the performance stays untouched.
        if (preferences != nullptr && IsIntOn(preferences->FindChildByName("Use Global Scale"))) {
            if (Object* scale = preferences->FindChildByName("Scale"))
                scale->SetValue(ParameterValue(on), Object::DIRECT);
            return true;
        }
        Object* performance = GetPerformanceObject();
        // The scale controller is consumed even when there is nothing to switch, so it does not
        // fall through to the assigned parameters.
        if (performance == nullptr || performance->FindChildByName("Use Performance Scale") == nullptr)
            return true;
        if (Object* scale = performance->FindChildByName("Scale"))
            SetObjectValue(scale, ParameterValue(on), true, false);
        return true;
    }
    Object* parameter = utility->FindAssignedParameter(source, message);
    if (parameter == nullptr)
        return false;
    const auto* descriptor = static_cast<const ParameterDescriptor*>(parameter->GetParameterDescriptor());
    if (descriptor == nullptr)
        return true;
    const ParameterValue target = descriptor->ConvertControlPositionToValue(true, ControllerValueToPosition(value), 1.0f);
    SetObjectValue(parameter, target, true, false);
    return true;
}

bool FrontPanel::IsMidiForCurrentTrack(MidiMessageSource source, const MidiMessage& message)
{
    if (source == kMidiSourceLocal)
        return true;
    Object* track = GetCurrentTrackObject();
    if (track == nullptr)
        return false;
    if (IsIntOn(track->FindChildByName("Use Global MIDI Channel")))
        return source == kMidiSourceExternal;
    const int status = message.GetStatus();
    // System messages (0xF0 and up) carry no channel and get -1, which keeps them from matching
    // channel 0. Status 0x93 gives channel 3.
    const int channel = status >= 0xF0 ? -1 : (status & 0x0F);
    Object* input = track->FindChildByName("MIDI Input Channel");
    const ParameterValue value = input != nullptr ? input->GetValue() : ParameterValue();
    if (value.GetType() == ParameterValue::INT)
        return value.GetAsInt() == channel;
    // Without an INT input channel, the track listens to channel 0.
    return channel == 0;
}

void FrontPanel::PublishMidiTakes()
{
    PanelMidiSnapshot snapshot;
    auto* mod = FindPage<ModPageInterface>(kModPage);
    PanelScreenPageManager* pages = GetPageManager();
    const bool handles = mod != nullptr && pages != nullptr && pages->GetCurrentPage() != nullptr;
    if (handles)
        mod->AddMidiTakes(snapshot);
    if (handles) {
        if (auto* utility = FindPage<UtilityPageInterface>(kUtilityPage)) {
            TakeController(snapshot, utility->GetScaleSelectController());
            for (const int controller : utility->GetAssignedControllers())
                TakeController(snapshot, controller);
        }
    }
    // Published even when the panel handles nothing, so that an earlier snapshot's controllers do
    // not stay claimed.
    PublishMidiSnapshot(snapshot);
}

} // namespace Quorvane::CommonPanel
