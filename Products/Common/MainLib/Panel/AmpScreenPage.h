#pragma once

#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"

namespace Quorvane::CommonPanel {

class KeyTrackSubPage;

// The selected layer's amplifier and output (page 14): level, the level
// LFO, velocity and key-track amounts, pan, pan LFO and random pan on the
// main sub-page, the amp key-track curve on sub-page 1. Playing a note with
// Enter held on the key-track sub-page sets the focused key.
class AmpScreenPage : public PanelScreenPageGroupWithTitleBar, public AmpPageInterface {
public:
    static constexpr int kMainSubPage = 0;
    static constexpr int kKeyTrackSubPage = 1;

    class MainPage : public PanelScreenPageFieldEdit {
    public:
        static constexpr int kFieldCount = 7;
        static constexpr int kPanLfoField = 5;

        MainPage(PanelBase* panel, PanelObjectScreen* screen, bool hasPanLfo);
        // The title with the layer's letter; every field bound to its child
        // of `amp` or `output`, or all unbound unless both are given.
        void SetObjects(Object* amp, Object* output);
        bool HasPanLfo() const { return mHasPanLfo; }

    private:
        const bool mHasPanLfo;
    };

    AmpScreenPage(PanelBase* panel, PanelObjectScreen* screen, bool hasPanLfo);

    // AmpPageInterface: the voice's "Amp" and "Output", and the key-track
    // content the key-track sub-page shows; while the page is not shown, the
    // binding waits until the page is needed.
    void SetObjects(Object* amp, Object* output, Object* keyTrack) override;
    // Enter held, a note-on above velocity 0 from source 0 or 2 while the
    // key-track sub-page shows: a task of the page's owner gives the note
    // to the key-track sub-page. Never takes the message.
    bool HandleMidi(MidiMessageSource source, const MidiMessage& message) override;

    MainPage& GetMainPage() const;
    KeyTrackSubPage& GetKeyTrackPage() const;
    ServerObject& GetTaskOwner() { return mTaskOwner; }

private:
    void BindObjects(Object* amp, Object* output, Object* keyTrack);

    ServerObject mTaskOwner{""};
};

// A note-on (0x90 .. 0x9F) with a velocity above 0 from source 0 or 2 while
// Enter is held: what the pages' note learn accepts.
bool IsLearnableNote(PanelBase* panel, MidiMessageSource source, const MidiMessage& message);

} // namespace Quorvane::CommonPanel
