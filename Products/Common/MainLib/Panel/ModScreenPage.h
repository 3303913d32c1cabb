#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectListener.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/LanePresetChangeListener.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/PopupMessageBase.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane {
class PanelServerObjectListener;
struct PanelMidiSnapshot;
}

namespace Quorvane::CommonPanel {

class FrontPanel;

// The modulation page (page 20): the list of the selected layer's
// modulations (sub-page 0), the list's Show setting and shortcuts (1), the
// two modulation processors (2, 3) and the product's pages; and the
// panel's modulation learn dialogue, whichever page is shown:
//  1. Mod + Increment opens "Add New Modulation";
//  2. a moved knob, a pressed button, or Enter for the focused field's
//     parameter chooses the target, and "Select a mod source" opens;
//  3. a moved controller, a note or MIDI chooses the pending source, and
//     Enter creates the modulation on the target and shows it in the list.
// Shift + Mod deletes the selected modulation after a confirmation.
//
// The common class is abstract: the product page derives from it, builds
// its main page (sub-page 0) and its own sub-pages, and answers the
// product's learn rules.
//
// Threads: the panel's thread under the object-tree write lock; the MIDI
// the panel's hand-off delivers there (ProcessMidi) changes nothing itself
// but posts learn tasks (tagged with the page's task owner) that run on
// the edit thread under the same lock. What the hand-off needs to answer
// "taken" on the audio thread the page publishes into the front panel's
// snapshot whenever it changes (AddMidiTakes). The select-source popup's
// redraw timer only raises a signal; the source line is drawn on the
// panel's thread.
class ModScreenPage : public PanelScreenPageGroupWithTitleBar, public ModPageInterface {
public:
    class MainPage;
    class ListInfoPage;
    class ModProcessorPage;

    static constexpr int kModInput = 4;
    static constexpr int kDecrementInput = 6;
    static constexpr int kIncrementInput = 7;
    static constexpr int kShiftInput = 8;
    static constexpr int kEnterInput = 9;
    static constexpr int kPitchWheelInput = 52;
    static constexpr int kModWheelInput = 53;
    static constexpr int kAftertouchInput = 54;
    static constexpr int kTapTempoInput = 33;
    static constexpr int kQuickFilterPage = 7;
    static constexpr int kSourcePage = 6;
    static constexpr int kRedrawDelayMs = 50;
    static constexpr int kCantModulateMs = 1500;
    static constexpr int kDeletedMs = 750;
    // Target kinds.
    enum TargetKind : int { kOrdinary = 0, kPerformanceKnob = 1, kLayerKnob = 2, kFixedSource = 3, kLayerVolume = 4 };

    // The base of the two learn popups.
    class ModPopupMessage : public PopupMessageBase {
    public:
        using PopupMessageBase::PopupMessageBase;
    };

    class PopupMessageAddNewModulation final : public ModPopupMessage {
    public:
        using ModPopupMessage::ModPopupMessage;
        void DrawContents(const PanelRect& inner) override;
    };

    class PopupMessageConfirmDelete final : public PopupMessageBase {
    public:
        using PopupMessageBase::PopupMessageBase;
        void DrawContents(const PanelRect& inner) override;
    };

    // "Select a mod source": the target (watched), the pending source and
    // the line that shows it.
    class PopupMessageSelectSource final : public ModPopupMessage,
                                           public ServerObjectListener,
                                           public SharedThreadTimer {
    public:
        PopupMessageSelectSource(PanelObjectScreen* screen, FrontPanel& panel);
        ~PopupMessageSelectSource() override;

        void DrawContents(const PanelRect& inner) override;
        // Whether the popup takes MIDI of `source` (the layer's channel
        // rule; the panel's own always).
        bool AcceptsMidiMessage(MidiMessageSource source, const MidiMessage& message) const;
        // Stores a new pending source and redraws its line 50 ms later.
        void SetPendingMidiSource(int source);
        void DrawSourceLine();
        // The redraw timer's work (the panel's thread; tests call it).
        void RedrawDue();

        int pendingSource = -1;
        std::string targetName;
        int targetKind = kOrdinary;
        int fixedSource = 0;
        int targetLayer = 0;

    protected:
        void TimerCallback() override;

    private:
        FrontPanel& mPanel;
        std::unique_ptr<PanelThread::Signal> mRedraw;
        // `sync` waits for the redraw.
        PanelSettlingDelays::Entry mSettling;
    };

    // A lane's preset or steps changed: the main page's lane targets follow.
    class ModScreenLanePresetChangeListener final : public LanePresetChangeListener {
    public:
        ModScreenLanePresetChangeListener(ModScreenPage& page, int lane) : mPage(page), mLane(lane) {}
        void LanePresetChanged() override;

    private:
        ModScreenPage& mPage;
        const int mLane;
    };

    ModScreenPage(FrontPanel* panel, PanelObjectScreen* screen);
    ~ModScreenPage() override;

    // ----- Added, in their order. -----
    void Bind(Object* program, Object* patch, Object* voice) override;
    bool ProcessMidi(MidiMessageSource source, const MidiMessage& message) override;
    virtual bool HandleSwitchForNewModulation(int input);
    virtual bool HandleSwitchForSourceSelect(int input) { return false; }
    virtual bool IsInputModulatable(int input) { return true; }
    virtual void SelectSourceOfInput(int input, float position);
    virtual void SelectTargetOfInput(int input);
    // What holds the bindings of `input` (a section or its listener).
    virtual PanelServerObjectListener* GetInputOwner(int input);
    virtual int ClassifyTarget(ServerObject* parameter);

    // ----- The page. -----
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    bool HandleEnter() override;
    void DrawTitleBar() override;
    void UnbindObjects() override { Bind(nullptr, nullptr, nullptr); }

    // ----- The front panel's interface. -----
    void HidePopups() override;
    void EffectChanged(int slot) override;
    void FilterChanged() override;
    void LanesChanged() override;
    bool IsAddNewModulationShown() const override { return mAddNew.IsShown(); }
    bool IsSelectSourceShown() const override { return mSelectSource.IsShown(); }
    bool IsPopupOrEditModeOpen() const override;
    bool IsLearningMidi() const override { return IsSelectSourceShown(); }
    void AddMidiTakes(PanelMidiSnapshot& snapshot) const override;

    // ----- The dialogue. -----
    ServerObject* AddModulation(ServerObject* target, int source, int intensityModSource);
    void BeginSelectSource(ServerObject* target);
    void ShowMainPage(bool resetFilter, int subPage);
    void ModulateCurrentParameter();
    void ConfirmNewModulation();
    void DeleteSelectedModulation();
    void ShowCantBeModulated();
    // The popups' state changed: the MIDI takes are published again.
    void PublishMidiTakes() const;

    MainPage* GetMainPage() const;
    ListInfoPage* GetListInfoPage() const;
    ModProcessorPage* GetProcessorPage(int index) const;
    // The same, a binding that waits still waiting: for handing it one.
    ModProcessorPage* GetProcessorPageAsIs(int index) const;
    PopupMessageAddNewModulation& GetAddNewPopup() { return mAddNew; }
    PopupMessageSelectSource& GetSelectSourcePopup() { return mSelectSource; }
    const PopupMessageSelectSource& GetSelectSourcePopup() const { return mSelectSource; }
    PopupMessageConfirmDelete& GetConfirmDeletePopup() { return mConfirmDelete; }
    TimedPopupMessage& GetMessagePopup() { return mMessage; }
    ServerObject& GetTaskOwner() { return mTaskOwner; }
    FrontPanel& GetFrontPanel() const { return mFrontPanel; }
    bool IsModHeld() const { return mModHeld; }
    bool IsModAlone() const { return mModAlone; }
    void ClearModAlone() { mModAlone = false; }
    const std::vector<std::unique_ptr<ModScreenLanePresetChangeListener>>& GetLaneListeners() const
    {
        return mLaneListeners;
    }

protected:
    // Posts a learn task that sets the pending source.
    void PostPendingSource(int source);
    // The layer letter of the selected layer ('A' + index).
    std::string LayerLetter() const;
    bool IsThisPageShown() const { return IsActive() && IsShownWithParents(this); }

private:
    FrontPanel& mFrontPanel;
    PopupMessageAddNewModulation mAddNew;
    PopupMessageSelectSource mSelectSource;
    PopupMessageConfirmDelete mConfirmDelete;
    TimedPopupMessage mMessage;
    std::vector<std::unique_ptr<ModScreenLanePresetChangeListener>> mLaneListeners;
    ServerObject mTaskOwner{""};
    bool mModHeld = false;
    bool mModAlone = false;
};

} // namespace Quorvane::CommonPanel
