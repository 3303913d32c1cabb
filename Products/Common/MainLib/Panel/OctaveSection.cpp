/*
 * Runs the two octave switches and their LEDs in one of two modes: shifting the octave, or
 * choosing between two scales. The state comes from watched settings: AttachInputs binds those of
 * the system preferences and the product root, and Refresh binds those of the current performance.
 * Until all of them are bound, both the LED update and the switch handler do nothing.
 * GetScaleInForce decides which scale setting the LEDs show.
 */
#include "Products/Common/MainLib/Panel/OctaveSection.h"

#include <algorithm>
#include <cstdlib>

#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/CommonRootObject.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/UtilityPageInterface.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectInput.h"

namespace Quorvane::CommonPanel {

namespace {

// The fallback covers both a null object and a value that is not an integer.
int IntValue(ServerObject* object, int fallback)
{
    if (object == nullptr)
        return fallback;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : fallback;
}

} // namespace

OctaveSection::OctaveSection(FrontPanel* panel) : PanelSectionBase(panel), mFrontPanel(*panel)
{
    for (auto& watcher : mWatchers)
        watcher = std::make_unique<OctaveSwitchUpdater>(*this);
}

void OctaveSection::AttachInputs()
{
    ListenToInput(kDownInput);
    ListenToInput(kUpInput);
    ServerObject* preferences = mFrontPanel.LookUp("|System Preferences");
    // A missing parent gives null and leaves its watcher unbound, which keeps the switches and
    // LEDs idle through AllWatchersBound.
    const auto child = [](ServerObject* parent, const char* name) {
        return parent != nullptr ? AsServerObject(parent->FindChildByName(name)) : nullptr;
    };
    mWatchers[kGlobalScale]->SetServerObject(child(preferences, "Scale"), false);
    mWatchers[kOctaveShift]->SetServerObject(child(preferences, "Octave Shift"), false);
    mWatchers[kUseGlobalScale]->SetServerObject(child(preferences, "Use Global Scale"), false);
    CommonRootObject* root = mFrontPanel.GetProductRoot();
    mWatchers[kScaleSelectMode]->SetServerObject(root != nullptr ? &root->GetOctaveSwitchesSelectScale() : nullptr,
                                                 false);
}

void OctaveSection::Refresh()
{
    ServerObject* performance = GetServerObject();
    // With no performance the two watchers let go of the old one's objects. The LED update is
    // skipped, as it would return at once with watchers unbound.
    if (performance == nullptr) {
        mWatchers[kPerformanceScale]->SetServerObject(nullptr, false);
        mWatchers[kUsePerformanceScale]->SetServerObject(nullptr, false);
        return;
    }
    mWatchers[kPerformanceScale]->SetServerObject(AsServerObject(performance->FindChildByName("Scale")),
                                                  false);
    mWatchers[kUsePerformanceScale]->SetServerObject(
        AsServerObject(performance->FindChildByName("Use Performance Scale")), false);
    UpdateOctaveLeds();
}

bool OctaveSection::AllWatchersBound() const
{
    return std::all_of(mWatchers.begin(), mWatchers.end(),
                       [](const auto& watcher) { return watcher->GetServerObject() != nullptr; });
}

// An unbound or non-integer setting counts as off.
bool OctaveSection::IsOn(Watcher watcher) const
{
    return IntValue(GetWatched(watcher), 0) != 0;
}

// The global scale takes precedence: with both "use" settings on, the performance's scale is
// ignored. Null means neither is on.
ServerObject* OctaveSection::GetScaleInForce() const
{
    if (IsOn(kUseGlobalScale))
        return GetWatched(kGlobalScale);
    if (IsOn(kUsePerformanceScale))
        return GetWatched(kPerformanceScale);
    return nullptr;
}

// The colour tells only the distance, as the caller picks the LED by sign. Shifts of 2 and -2 are
// both yellow, and anything from 4 up, such as -6, is red.
LedColour OctaveSection::GetOctaveShiftColour(int shift)
{
    switch (std::min(std::abs(shift), 4)) {
    case 0:
        return {0.0f, 0.0f, 0.0f};
    case 1:
        return {0.0f, 1.0f, 0.0f};
    case 2:
        return {1.0f, 1.0f, 0.0f};
    case 3:
        return {1.0f, 0.5f, 0.0f};
    default:
        return {1.0f, 0.0f, 0.0f};
    }
}

LedColour OctaveSection::GetScaleSelectColour()
{
    return {0.0f, 0.0f, 1.0f};
}

void OctaveSection::UpdateOctaveLeds()
{
    if (!AllWatchersBound())
        return;
    PanelObjectLed* down = GetPanel()->GetLed(kDownLed);
    PanelObjectLed* up = GetPanel()->GetLed(kUpLed);
    // Both colours start as off and both LEDs are written below, so the one lit earlier goes dark.
    // A shift of -2 lights only the down LED, and 0 lights neither.
    LedColour downColour = LedColour::Off();
    LedColour upColour = LedColour::Off();
    if (!IsOn(kScaleSelectMode)) {
        const int shift = IntValue(GetWatched(kOctaveShift), 0);
        const LedColour colour = GetOctaveShiftColour(shift);
        if (shift < 0)
            downColour = colour;
        if (shift > 0)
            upColour = colour;
    } else if (ServerObject* scale = GetScaleInForce()) {
        const ParameterValue value = scale->GetValue();
        // Scale 0 lights the down LED and scale 1 the up LED, matching what the switches set.
        // Other scales leave both dark.
        if (value.GetType() == ParameterValue::INT && value.GetAsInt() == 0)
            downColour = GetScaleSelectColour();
        else if (value.GetType() == ParameterValue::INT && value.GetAsInt() == 1)
            upColour = GetScaleSelectColour();
    }
    if (down != nullptr)
        down->SetColour(0, downColour);
    if (up != nullptr)
        up->SetColour(0, upColour);
}

void OctaveSection::HandleOctaveSwitch(PanelObjectInput* input, bool pressed)
{
    const int index = input->GetIndex();
    if (!pressed || (index != kDownInput && index != kUpInput) || !AllWatchersBound())
        return;
    PanelBase* panel = GetPanel();
    if (!IsOn(kScaleSelectMode)) {
        // Holding Enter turns the press into a shortcut to the utility page, and the shift stays
        // as it is.
        if (!panel->IsEnterHeld())
            panel->SetObjectValueByRelativeSteps(GetWatched(kOctaveShift), index == kDownInput ? -1 : 1, false, true,
                                                 false);
        else
            mFrontPanel.ShowPage(kUtilityPage, 0, 1);
        return;
    }
    const int choice = index == kDownInput ? 0 : 1;
    if (!panel->IsEnterHeld()) {
        const SystemPreferences* preferences = panel->GetSystemPreferences();
        // Local control gates only the direct change of the scale. The controller message below
        // goes out either way.
        if (preferences != nullptr && preferences->IsLocalControlOn()) {
            if (IsOn(kUseGlobalScale))
                GetWatched(kGlobalScale)->SetValue(ParameterValue(choice), Object::DIRECT);
            else if (IsOn(kUsePerformanceScale))
                panel->SetObjectValue(GetWatched(kPerformanceScale), ParameterValue(choice), true, false);
        }
        auto* utility = mFrontPanel.FindPage<UtilityPageInterface>(kUtilityPage);
        const int controller = utility != nullptr ? utility->GetScaleSelectController() : -1;
        if (controller != -1) {
            // The clamp keeps the channel within the status byte's low four bits, so channel 2
            // gives 0xB2. Down sends the value 0 and up sends 127.
            const int channel = std::clamp(preferences != nullptr ? preferences->GetGlobalMidiChannel() : 0, 0, 15);
            panel->DeliverMessage(MidiMessage(static_cast<std::uint8_t>(MidiMessage::kControlChange | channel),
                                              static_cast<std::uint8_t>(controller & 0x7F),
                                              static_cast<std::uint8_t>(choice == 1 ? 127 : 0)));
        }
        // A plain press opens the scale's page only when the page history is empty, whereas a
        // press with Enter held skips the change and goes straight there.
        if (!mFrontPanel.IsHistoryEmpty())
            return;
    }
    // The page follows the scale in force, with the utility page also serving when neither scale
    // is in use.
    if (IsOn(kUsePerformanceScale) && !IsOn(kUseGlobalScale))
        mFrontPanel.ShowPage(kPerformPage, 7, 5);
    else
        mFrontPanel.ShowPage(kUtilityPage, 4, 1);
}

} // namespace Quorvane::CommonPanel
