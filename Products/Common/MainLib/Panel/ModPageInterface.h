#pragma once

#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageSource.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {
class Object;
}

namespace Quorvane::CommonPanel {

// What the front panel and its sections ask of the Mod page (page 20). Its
// switches and knobs reach it through its page operations (HandleSwitch,
// HandleAnalog) and Enter through HandleEnter, before the shown page.
class ModPageInterface {
public:
    virtual ~ModPageInterface() = default;

    // Binds to the current layer's program, patch and voice.
    virtual void Bind(Object* program, Object* patch, Object* voice) = 0;
    // MIDI learn and the like; true when the message was taken.
    virtual bool ProcessMidi(MidiMessageSource source, const MidiMessage& message) = 0;
    virtual void HidePopups() = 0;
    // Insert effect `slot` got another stored effect.
    virtual void EffectChanged(int slot) = 0;
    virtual void FilterChanged() = 0;
    virtual void LanesChanged() = 0;
    // The shown flags of its popups, and whether a popup or an edit mode
    // is open (the value encoder is then the page's).
    virtual bool IsAddNewModulationShown() const = 0;
    virtual bool IsSelectSourceShown() const = 0;
    virtual bool IsPopupOrEditModeOpen() const = 0;
    // While it learns, it takes every MIDI message; a change of that asks
    // the front panel to publish its MIDI takes again (PublishMidiTakes).
    virtual bool IsLearningMidi() const = 0;
    // What the panel's MIDI hand-off takes for the page's learning; by
    // default every message of the panel's own and the external sources
    // while it learns.
    virtual void AddMidiTakes(PanelMidiSnapshot& snapshot) const
    {
        if (IsLearningMidi()) {
            snapshot.commandMask[kMidiSourceLocal] = 0x7F;
            snapshot.commandMask[kMidiSourceExternal] = 0x7F;
        }
    }
};

} // namespace Quorvane::CommonPanel
