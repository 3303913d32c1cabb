#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageSource.h"
#include "Products/Common/MainLib/Panel/CommonPageSetup.h"
#include "Products/Common/MainLib/Panel/EffectsEnableSection.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Common/MainLib/Panel/PatchSequenceListener.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectListener.h"
#include "SubRate/VoiceModels/PatchStepState.h"
#include "UI/Panel/CachedDynamicCast.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelScreenPageBase.h"
#include "UI/Panel/PanelScreenPageManager.h"

namespace ZarnProtocolMessage::Tessal8 {
class FrontPanelCalibration;
}

namespace Quorvane {
class CommonRootObject;
class PanelHardwareDelegate;
class PanelObjectScreen;
class PanelObjectSliderBinding;
class PanelSectionEnables;
class PanelSectionNavigation;
class PanelSectionSelectLayers;
namespace CommonProduct {
class Product;
}
}

namespace Quorvane::CommonPanel {

class ArpeggiatorSection;
class TimedPopupMessage;
class ControllersSection;
class EffectsSection;
class EnvelopeSection;
class FavoritesSection;
class FilterSection;
class LfoSection;
class ModKnobsSection;
class ModulationSources;
class OctaveSection;
class SequencerSection;

// The front panel every product of the family shares, over the panel base:
// the common input names, the effects-enable section and the listeners that
// follow the current performance, the current layer's program and patch,
// the insert effects and the sound-data loading; the steps that bind every
// section and page to the current layer's program whenever the performance
// or the layer changes; the dispatch of inputs to the pages that take them
// first; the "Loading Sound Data" display, the shutdown display with its LED
// fade, and the panel's MIDI. The product front panel owns the other
// sections and hands them over through the accessors; it creates the
// product's pages after the common ones.
//
// Pages are reached by page number in the screen's page table, through the
// interfaces the pages implement (UtilityPageInterface, ...): a page slot
// that is empty, or whose page does not implement the interface, makes that
// step a no-op.
//
// Threads: every entry runs on the panel's thread under the object-tree
// write lock. The product layer's calls from other threads (the RPC
// workers, the update trigger) run on the panel's thread too (RunWithPanel),
// and the callers that need an answer or the screen shown wait a bounded
// time.
class FrontPanel : public PanelBase {
public:
    static constexpr int kVolumeInput = 0;
    static constexpr int kPerformInput = 2;
    static constexpr int kModInput = 4;
    static constexpr int kShiftInput = 8;
    static constexpr int kEnterInput = 9;
    static constexpr int kShiftLed = 4;
    static constexpr int kFirstStepLed = 28;
    static constexpr int kLastStepLed = 43;
    static constexpr int kEffectSlotCount = 4;
    static constexpr int kAftertouchInput = 54;
    // How long a caller on another thread waits for the panel's thread.
    static constexpr int kPanelCallTimeoutMs = 2000;
    static constexpr const char* kUnnamed = "Unnamed";
    static constexpr const char* kLoadingItemName = "Loading Sound Data";
    static constexpr const char* kShutdownText = "Shutting down...";

    // Watches one layer's track content: a new program there refreshes the
    // panel.
    class TrackProgramListener : public ServerObjectListener {
    public:
        TrackProgramListener(FrontPanel& panel, int layer) : mPanel(panel), mLayer(layer) {}
        void ChildChanged(Object* parent, int index, Object* child) override;
        int GetLayer() const { return mLayer; }

    private:
        FrontPanel& mPanel;
        const int mLayer;
    };

    // Watches the current program's "Patches": a patch added there rebinds
    // the layer, through a task (never inside the notification).
    class CurrentPatchListener : public ServerObjectListener {
    public:
        explicit CurrentPatchListener(FrontPanel& panel) : mPanel(panel) {}
        void ChildAdded(Object* parent, int index, int count) override;
        ServerObject& GetTaskOwner() { return mTaskOwner; }

    private:
        FrontPanel& mPanel;
        ServerObject mTaskOwner{""};
    };

    // Watches one insert-effect slot: another stored effect there tells the
    // Mod and Effects pages.
    class EffectPresetChangeListener : public ServerObjectListener {
    public:
        EffectPresetChangeListener(FrontPanel& panel, int slot) : mPanel(panel), mSlot(slot) {}
        void ObjectDatabaseIdChanged(Object* object) override;
        int GetSlot() const { return mSlot; }

    private:
        FrontPanel& mPanel;
        const int mSlot;
    };

    // Watches "|Progress" for the item "Loading Sound Data" and shows its
    // display while it is there: inputs are blocked (their own reason) from
    // the moment it appears; the drawing runs on the panel's thread.
    class LoadingSoundDataProgressListener : public ServerObjectListener {
    public:
        // Watches the one progress item.
        class ValueListener : public ServerObjectListener {
        public:
            explicit ValueListener(LoadingSoundDataProgressListener& owner) : mOwner(owner) {}
            void ObjectValueChanged(Object* object) override;
            void ObjectDeleted(Object* object) override;

        private:
            LoadingSoundDataProgressListener& mOwner;
        };

        explicit LoadingSoundDataProgressListener(FrontPanel& panel);
        ~LoadingSoundDataProgressListener() override;

        void ChildAdded(Object* parent, int index, int count) override;
        void ChildRemoved(Object* parent, int index, int count) override;
        // Watches `progress` ("|Progress"; null: nothing) and takes up an
        // item already there.
        void Watch(ServerObject* progress);
        bool IsShowing() const { return mShowing; }
        int GetShownPercent() const { return mShownPercent; }
        // What the panel's thread draws (the signal's work; tests call it).
        void Draw();

    private:
        void TakeUp(ServerObject* item);
        void ItemChanged();
        void ItemGone();

        FrontPanel& mPanel;
        ValueListener mValueListener{*this};
        // What is to be shown (any thread) and what is shown (panel's
        // thread).
        std::atomic<bool> mPresent{false};
        std::atomic<int> mPercent{0};
        bool mShowing = false;
        int mShownPercent = -1;
        std::unique_ptr<PanelThread::Signal> mDrawSignal;
    };

    // `delegate` (may be null: no hardware) draws the update and system
    // message screens.
    FrontPanel(PanelHardwareDelegate* delegate, int panelMode, int inputCount, int ledCount);
    ~FrontPanel() override;

    // ----- The panel base's operations. -----
    void CreatePages() override;
    void Setup() override;
    void Stop() override;
    void ShowShutdownScreen(bool quick) override;
    ServerObject* GetCurrentTrackObject() override;
    void SetNavigationIndicator(int buttonId) override;
    void DismissPopups() override;
    void HandleSwitch(PanelObjectInput* input, bool pressed) override;
    void HandleAnalog(PanelObjectInput* input, float value) override;
    void HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    void HandleXY(PanelObjectInput* input, const XYPosition& position) override;
    bool EnterClicked() override;
    void UpdatePerformanceObjects() override;
    void UnbindAll() override;
    void BindToCurrentLayer() override;
    void ShowSoftwareUpdateScreen(const std::string& version, const std::string& estimatedTime) override;
    void ShowSystemMessage(const std::string& text) override;
    void ShowAutoPowerOffWarning(int minutesLeft) override;
    void HideAutoPowerOffWarning(bool fromInput) override;
    bool HandleMidi(MidiMessageSource source, const MidiMessage& message) override;
    bool HandleSysEx(const MidiMessage& message) override;
    void HandleFavoriteSelection(bool bankPending, int bankMsb, int bankLsb, int program) override;

    // ----- Added, in their order. -----
    virtual void BindSectionsToPatch(Object* performance, Object* track, Object* program, Object* patch,
                                     Object* voice);
    virtual void RestorePanelState() = 0;
    virtual bool IsWaveSequenceZone() = 0;
    virtual void UpdateSequenceSteps(const PatchStepState& stepState, bool changed);
    virtual int GetAmpModulatorIndex() = 0;
    virtual PanelSectionNavigation* GetNavigationSection() = 0;
    virtual PanelSectionSelectLayers* GetLayersSection() = 0;
    virtual PanelSectionEnables* GetLayersEnableSection() = 0;
    virtual EffectsSection* GetEffectsSection() = 0;
    virtual ModKnobsSection* GetModKnobsSection() = 0;
    virtual LfoSection* GetLfoSection() = 0;
    virtual EnvelopeSection* GetEnvelopeSection() = 0;
    virtual FilterSection* GetFilterSection() = 0;
    virtual FavoritesSection* GetFavoritesSection() = 0;
    virtual SequencerSection* GetSequencerSection() = 0;
    virtual ControllersSection* GetControllersSection() = 0;
    virtual OctaveSection* GetOctaveSection() = 0;
    virtual ArpeggiatorSection* GetArpeggiatorSection() = 0;
    // The product's table of modulation-source names.
    virtual const ModulationSources& GetModulationSources() = 0;
    // The calibration of the analog controllers (the product's).
    virtual void GetCalibration(ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) {}
    virtual void SetCalibration(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) {}

    // ----- MIDI. -----
    // Whether a message of `source` concerns the current layer's track.
    bool IsMidiForCurrentTrack(MidiMessageSource source, const MidiMessage& message);
    // Publishes which MIDI the router hands over as taken: the Scale Select
    // controller, the assigned controllers and the current track's channel
    // rule. The front panel calls it whenever one of them may have changed.
    void PublishMidiTakes();
    // The control position of a 7-bit controller value: x / 128 up to 64,
    // 1 - (127 - x) / 126 above.
    static float ControllerValueToPosition(int value);

    // Channel aftertouch of the keyboard, 0 .. 1 (any thread; atomics only):
    // the newest pressure reaches the aftertouch input (54) on the panel's
    // thread, as an analog reading.
    void PostAftertouch(float pressure);

    // ----- The product layer's interface. -----
    void ResetPageState() override;
    void ClearPopupLines() override;
    void AddPopupLine(const std::string& text) override;
    void ShowPopup(int x, int y, int width, int height) override;
    void HidePopup() override;
    void StartPopupHideTimer(int milliseconds) override;
    void ShowMessage(const std::string& text) override;
    void SelectLayer(int layer) override;
    int GetSelectedLayer() const override;
    void ReadCalibration(ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) override;
    void ApplyCalibration(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) override;
    bool GetPerformancePanelState(const Object& performance, std::string& state) override;

    // Runs `work` where the panel's state may be touched: at once when this
    // is the panel's thread, holds the object-tree lock, or the panel's
    // thread does not run (then under the write lock); otherwise on the
    // panel's thread, waiting up to `timeoutMs` (0: not at all). True when
    // the work ran (or was queued, without waiting). `work` must own what it
    // uses: it may run after a wait ran out.
    bool RunWithPanel(std::function<void()> work, int timeoutMs);

    // ----- Pages. -----
    PanelObjectScreen* GetMainScreen() const { return GetScreen(0); }
    // The front panel's one timed message popup (short results and errors
    // of the pages, and the product layer's popup calls): the one the
    // common page set-up made on the main screen; null before CreatePages
    // or without a screen.
    TimedPopupMessage* GetMessagePopup() const { return mPopup.get(); }
    PanelScreenPageManager* GetPageManager() const;
    // The page bound: a binding that waits for the page to be needed is
    // made first (PanelScreenPageManager::GetPage).
    PanelScreenPageBase* GetPage(int number) const;
    // The page as it is, a binding that waits still waiting: for handing the
    // page the layer's objects (which it may then keep waiting too).
    PanelScreenPageBase* GetPageAsIs(int number) const;
    // The page at `number` as the interface it implements; null when the slot
    // is empty or the page does not implement it.
    template <class Interface>
    Interface* FindPage(int number) const
    {
        return CachedDynamicCast<Interface>(GetPage(number));
    }
    template <class Interface>
    Interface* FindPageAsIs(int number) const
    {
        return dynamic_cast<Interface*>(GetPageAsIs(number));
    }
    // Whether page `number` is shown (it and every page above it active).
    bool IsPageShown(int number) const;
    int GetCurrentPageIndex() const;
    bool IsHistoryEmpty() const;
    void ShowPage(int page, int subPage, int field, bool keepHistory = false);
    // Back to the first history entry.
    void PopToFirstPage();

    // A selection stored with the performance changed: the current
    // performance counts as modified (nothing without one).
    void MarkPanelStateChanged();

    // ----- Flags. -----
    void SetRestorePending(bool pending) { mRestorePending = pending; }
    bool IsRestorePending() const { return mRestorePending; }
    void SetCompareReload(bool reload) { mCompareReload = reload; }
    bool IsCompareReload() const { return mCompareReload; }
    bool IsStopping() const { return mStopping; }

    // ----- Modifier state. -----
    // The Shift just released was held as a modifier: it does not start a
    // double press (the Enter click goes too). On the panel's thread, waiting
    // up to `timeoutMs`.
    void ForgetShiftTap(int timeoutMs);
    bool IsModHeld() const { return mModHeld; }
    // MOD went down and nothing consumed a control since.
    bool IsModPressedAlone() const { return mModPressedAlone; }
    // A page consumed a control while MOD was held.
    void ClearModPressedAlone();
    int GetModConsumedCount() const { return mModConsumedCount; }

    // ----- Lookups. -----
    // An object by full path through the server (its reference released:
    // for the program's lasting objects); null when missing.
    ServerObject* LookUp(const std::string& path) const;
    CommonProduct::Product* GetProduct() const;
    // The product's root object (the one set, else the product's).
    CommonRootObject* GetProductRoot() const;
    void SetProductRoot(CommonRootObject* root) { mProductRoot = root; }
    // The content object of the current layer's track ("Tracks|n|Object").
    Object* GetTrackContent(int layer) const;

    // ----- Parts. -----
    EffectsEnableSection& GetEffectsEnableSection() { return mEffectsEnableSection; }
    PatchSequenceListener& GetPatchSequenceListener() { return mPatchSequenceListener; }
    CurrentPatchListener& GetCurrentPatchListener() { return mCurrentPatchListener; }
    PanelObjectSliderBinding* GetVolumeBinding() const { return mVolumeBinding.get(); }
    // For a hardware form before its inputs go (its delegate owns them), once
    // the panel's thread has stopped: the front panel's own bindings on
    // inputs let go of them, so nothing is left to do so after the inputs.
    void ReleaseInputBindings();
    const std::vector<std::unique_ptr<TrackProgramListener>>& GetTrackProgramListeners() const
    {
        return mTrackProgramListeners;
    }
    const std::vector<std::unique_ptr<EffectPresetChangeListener>>& GetEffectPresetListeners() const
    {
        return mEffectPresetListeners;
    }
    LoadingSoundDataProgressListener* GetLoadingListener() const { return mLoadingListener.get(); }
    PanelHardwareDelegate* GetHardwareDelegate() const { return mDelegate; }
    // The delegate made after the panel (the panel hardware's).
    void SetHardwareDelegate(PanelHardwareDelegate* delegate) { mDelegate = delegate; }

    // The shutdown display's pauses (default: the thread sleeps).
    void SetSleepFunction(std::function<void(int milliseconds)> sleep) { mSleep = std::move(sleep); }

protected:
    // The per-input tables sized and named (construction).
    void NameInput(int input, const char* name, const char* shifted = "");
    // The switch dispatch up to the favourites section, and the analog
    // dispatch up to the page manager: true when the input was taken or
    // swallowed (or handled in a factory test mode).
    bool DispatchSwitch(PanelObjectInput* input, bool pressed);
    bool DispatchAnalog(PanelObjectInput* input, float value);
    // What a switch nobody took does: Shift + Perform opens the sound
    // browser for the performance, the rest the panel base's default.
    void FinishSwitch(PanelObjectInput* input, bool pressed);
    // A taken input: the pending Enter click and the Shift double tap go
    // (and, for a knob, its listeners' pick-up).
    void Taken(PanelObjectInput* input, bool resetListeners);

private:
    class KnobModeListener : public ServerObjectListener {
    public:
        explicit KnobModeListener(FrontPanel& panel) : mPanel(panel) {}
        void ObjectValueChanged(Object* object) override;

    private:
        FrontPanel& mPanel;
    };

    void FollowKnobMode();
    void RebindTrackProgramListeners();
    bool DispatchFactoryTestSwitch(PanelObjectInput* input, bool pressed);
    void Sleep(int milliseconds);
    void InstallUpdateScreen(bool install);

    PanelHardwareDelegate* mDelegate;
    EffectsEnableSection mEffectsEnableSection;
    std::unique_ptr<PanelObjectSliderBinding> mVolumeBinding;
    std::unique_ptr<TimedPopupMessage> mPopup;
    std::vector<std::unique_ptr<TrackProgramListener>> mTrackProgramListeners;
    std::unique_ptr<LoadingSoundDataProgressListener> mLoadingListener;
    std::vector<std::unique_ptr<EffectPresetChangeListener>> mEffectPresetListeners;
    PatchSequenceListener mPatchSequenceListener;
    CurrentPatchListener mCurrentPatchListener;
    bool mRestorePending = false;
    bool mStopping = false;
    bool mCompareReload = false;

    // Ours.
    bool mModHeld = false;
    bool mModPressedAlone = false;
    int mModConsumedCount = 0;
    KnobModeListener mKnobModeListener{*this};
    FrontPanelPopupCalls mPopupCalls{mPopup};
    bool mUpdateScreenInstalled = false;
    std::function<void(int)> mSleep;
    CommonRootObject* mProductRoot = nullptr;
    std::atomic<float> mAftertouch{0.0f};
    std::unique_ptr<PanelThread::Signal> mAftertouchSignal;
};

} // namespace Quorvane::CommonPanel
