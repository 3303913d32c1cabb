#pragma once

#include <utility>
#include <vector>

#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageSource.h"

namespace Quorvane {
class Object;
}

namespace Quorvane::CommonPanel {

// What the front panel and its sections ask of the Utility page (page 0).
// The page that fills page 0 derives from it beside its page class; the
// front panel finds it there. Its switches, knobs and encoders reach it
// first through its page operations (HandleSwitch, HandleAnalog,
// HandleRotaryEncoder), before the shown page.
class UtilityPageInterface {
public:
    virtual ~UtilityPageInterface() = default;

    // Binds its sub-pages to "|System Preferences", "|Meters" and the
    // product's root object (any may be null).
    virtual void BindToSystemObjects(Object* systemPreferences, Object* meters, Object* productRoot) = 0;
    // The start-up check (once, at the end of the panel's set-up).
    virtual void RunStartupCheck() = 0;
    // The automatic power-off warning popup: shown with the minutes left,
    // hidden (by an input when `fromInput`).
    virtual void ShowAutoPowerOffWarning(int minutesLeft) = 0;
    virtual void HideAutoPowerOffWarning(bool fromInput) = 0;
    // Whether the page takes the value encoder now (before the Mod page and
    // the shown page).
    virtual bool TakesRotaryEncoder() const = 0;

    // The MIDI CC assignment sub-page.
    // The controller assigned to "Scale Select"; -1 for none.
    virtual int GetScaleSelectController() const = 0;
    // The parameter assigned to the message's (source, controller); null for
    // none.
    virtual Object* FindAssignedParameter(MidiMessageSource source, const MidiMessage& message) const = 0;
    // The controller number and MIDI channel (-1: the global channel)
    // assigned to panel input `input`; (-1, -1) for none.
    virtual std::pair<int, int> GetControllerAssignment(int input) const = 0;
    // The controller numbers that have a parameter assigned (from sources
    // other than the panel's own); a change of the assignments asks the
    // front panel to publish its MIDI takes again (PublishMidiTakes).
    virtual std::vector<int> GetAssignedControllers() const = 0;
    // The controller assigned to performance mod knob `knob` (0 to 7) and
    // to mod knob `knob` of layer `layer` (0 to 3); -1 for none.
    virtual int GetPerformanceModKnobCC(int knob) const { return -1; }
    virtual int GetLayerModKnobCC(int layer, int knob) const { return -1; }
};

} // namespace Quorvane::CommonPanel
