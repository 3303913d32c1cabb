#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Context/SpscRing.h"
#include "MIDI/MidiInputDevice.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageSource.h"
#include "Products/Common/MainLib/FrontPanelInterface.h"
#include "Storage/ObjectListener.h"
#include "Storage/ParameterValue.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectListener.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/DoubleTapDetector.h"
#include "UI/Panel/PanelInputTypes.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/SysExHandOff.h"

namespace Quorvane {

class Context;
class Object;
class PanelInputTransform;
class PanelMessageProcessor;
class PanelObjectInput;
class PanelObjectLed;
class PanelObjectScreen;
class PanelSectionBase;
class Server;
class SystemPreferences;

// Which messages the panel takes from the MIDI router: the router's answer
// "taken" on the audio thread comes from this record, which the panel's
// thread publishes. Bit k of a source kind's command mask takes every
// message of command 0x80 + 16 k from that kind; a control change is also
// taken when its controller's bit is set and its source is not the local one.
//
// While the panel learns MIDI (a page chooses a source from what it
// receives), the learn masks take messages on the channels of a source
// kind's learnChannelMask only (bit c: channel c): the commands of its
// learnCommandMask and the control changes whose controller's bit is set in
// learnControllerMask, from any source kind.
struct PanelMidiSnapshot {
    std::uint8_t commandMask[3] = {0, 0, 0};
    std::uint64_t controllerMask[2] = {0, 0};
    std::uint8_t learnCommandMask[3] = {0, 0, 0};
    std::uint16_t learnChannelMask[3] = {0, 0, 0};
    std::uint64_t learnControllerMask[2] = {0, 0};
};

// The root object of the front panel: the tables through which every input,
// LED and screen is reached, the entry of every panel event, Shift and
// Enter, the time of the last activity (darkening after ten minutes, the
// automatic power-off), the undo steps of panel edits, and the MIDI input
// device "Panel" through which the panel's own MIDI enters the router. The
// front panel derives from it and implements the rest of the product
// layer's interface.
//
// Threads. Every input entry runs on the panel's thread (PanelThread) under
// the object-tree write lock, which it takes itself; the panel's timers only
// raise signals, whose work runs there too. The router's MIDI (audio thread)
// is copied into a ring of its own with no allocation, lock or system call;
// NotifyActivity (MIDI input threads) stamps an atomic. See the comments of
// each operation.
class PanelBase : public MidiInputDevice,
                  public CommonProduct::FrontPanelInterface,
                  public ObjectListener,
                  public SharedThreadTimer {
public:
    static constexpr const char* kMidiDeviceName = "Panel";
    static constexpr int kIdleTimerIntervalMs = 60000;
    static constexpr double kMidiActivityIntervalMs = 60000.0;
    static constexpr int kScreenDarkIdleSeconds = 599;
    static constexpr int kPowerOffWarningMinutes = 5;
    static constexpr std::size_t kMidiRingSize = 256;
    static constexpr const char* kValueChangePrefix = "Value Change: ";

    // The reasons that block panel input; inputs act only while none holds.
    enum InputBlockReason : unsigned {
        kBlockStopping = 1u << 0,
        kBlockSoundDataLoading = 1u << 1,
        kBlockClientRequest = 1u << 2,
    };

    // Told on the panel's thread after NotifyActivity (once per notice,
    // however many came since the last).
    class ActivityListener {
    public:
        virtual ~ActivityListener() = default;
        virtual void PanelActivity() = 0;
    };

    // Binds to "|Meters|Voice Count": a change of the sounding voices counts
    // as activity.
    class VoiceCountListener : public ServerObjectListener {
    public:
        explicit VoiceCountListener(PanelBase& panel) : mPanel(panel) {}
        void ObjectValueChanged(Object* object) override;

    private:
        PanelBase& mPanel;
    };

    // `panelMode` is the start-up mode: 0 normal, any other a factory test
    // mode. Needs an engine context on the constructing thread.
    explicit PanelBase(int panelMode);
    ~PanelBase() override;

    // ----- Virtual operations, in their order. -----
    virtual void CreatePages() = 0;
    virtual void Setup() = 0;
    // Blocks input (reason "stopping"), then UnbindAll.
    virtual void Stop();
    virtual void ShowShutdownScreen(bool show) {}
    virtual void ShowControlValue(PanelObjectInput* input, const std::string& text, bool shifted) {}
    // Whether ShowControlValue shows anything (the bindings make its text
    // only then); false with the empty default.
    virtual bool ShowsControlValues() const { return false; }
    virtual ServerObject* GetCurrentTrackObject() { return nullptr; }
    virtual void SetNavigationIndicator(int buttonId) {}
    virtual void DismissPopups() {}
    virtual void HandleSwitch(PanelObjectInput* input, bool pressed);
    virtual void HandleAnalog(PanelObjectInput* input, float value);
    virtual void HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta);
    virtual void HandleXY(PanelObjectInput* input, const XYPosition& position);
    virtual void HandleShiftSwitch(PanelObjectInput* input, bool pressed);
    virtual void HandleEnterSwitch(PanelObjectInput* input, bool pressed);
    virtual bool EnterClicked() { return false; }
    virtual void PerformanceChanged() { UpdatePerformanceObjects(); }
    virtual void PerformanceContentChanged() { UpdatePerformanceObjects(); }
    virtual void UpdatePerformanceObjects();
    virtual void UnbindAll() {}
    virtual void BindToCurrentLayer() {}
    // The idle timer's tick: raises the idle signal (the check runs on the
    // panel's thread, RunIdleCheck).
    void TimerCallback() override;
    virtual void ShowSoftwareUpdateScreen(const std::string& version, const std::string& estimatedTime) {}
    virtual void ShowSystemMessage(const std::string& text) {}
    virtual void ShowAutoPowerOffWarning(int minutesLeft) {}
    virtual void HideAutoPowerOffWarning(bool fromInput) {}
    // Whether the auto power-off warning (or the power-on notice) may be on
    // the screen: whoever shows one says so first, and whoever hides one
    // says when none is left. Activity asks for it to be hidden
    // (HideAutoPowerOffWarning) only while one may be shown; true until
    // told otherwise, so a panel whose warnings never say is always asked.
    void SetAutoPowerOffWarningMayShow(bool mayShow)
    {
        mPowerOffWarningMayShow.store(mayShow, std::memory_order_release);
    }
    virtual std::string GetPanelState() { return {}; }
    virtual bool HandleMidi(MidiMessageSource source, const MidiMessage& message) { return false; }
    virtual bool HandleSysEx(const MidiMessage& message) { return false; }
    // A program change the router handed over (SelectFavorite), on the
    // panel's thread: the favourites section's business.
    virtual void HandleFavoriteSelection(bool bankPending, int bankMsb, int bankLsb, int program) {}

    // ----- ObjectListener (the current performance). -----
    void ChildChanged(Object* parent, int index, Object* child) override { UpdatePerformanceObjects(); }
    void ChildAdded(Object* parent, int index, int count) override { UpdatePerformanceObjects(); }
    // Keeps no pointer to a removed child.
    void ChildRemoved(Object* parent, int index, int count) override { UpdatePerformanceObjects(); }
    void ObjectDeleted(Object* object) override;

    // ----- The product layer's interface. -----
    // The panel is its own MIDI input device "Panel".
    MidiInputDevice& GetMidiDevice() override { return *this; }
    // Audio thread (the router's sub-rate pass, one caller at a time):
    // copies the message into the panel's single-producer ring (no
    // allocation, lock or system call) for the panel's thread, which runs the
    // activity rule and HandleMidi; real-time messages are ignored. True
    // when the published snapshot takes it; a
    // full ring (counted) or a message longer than three bytes leaves it
    // untaken, so the performance plays it.
    bool HandleMidiMessage(int sourceKind, const MidiMessage& message) override;
    // Audio thread: keeps the program change as the one pending item (a
    // newer one replaces it); the panel's thread hands it to
    // HandleFavoriteSelection.
    void SelectFavorite(bool bankPending, int bankMsb, int bankLsb, int program) override;
    // MIDI input threads and RPC workers, several at a time: a message of
    // the factory test page (FactoryTestSysEx::Classify with the panel mode
    // and `familyCode`) is copied into a slot of the panel's system-exclusive
    // hand-off, with no allocation and no wait on the object-tree lock; the
    // panel's thread runs HandleRouterSysEx on it. True when taken; a message
    // that is not the page's, longer than a slot or finding every slot
    // taken (counted) is left untaken.
    bool HandleFactoryTestSysEx(const MidiMessage& message, int familyCode) override;
    // Any thread: stamps the activity time (an atomic) and raises the
    // activity signal; the panel's thread registers the activity and tells
    // the activity listeners.
    void NotifyActivity() override;
    // The panel clock's milliseconds of the last activity.
    std::int64_t GetActivityStamp() const override;
    // The client's reason of the input block.
    void SetActivityPrevented(bool prevented) override;
    bool IsActivityPrevented() const override;
    // ShowSystemMessage under the tree lock.
    void ShowMessage(const std::string& text) override;

    // ----- Set-up and tables. -----
    // Once the engine context (tree, server) exists: finds "|Current
    // Performance" (kept referenced, listened to) and "|Meters|Voice Count"
    // through the server, starts the idle timer and the panel's thread,
    // then Setup. The server is the one given to SetServer, else the
    // context's. Without `startThread` (tests) the caller serves the panel's
    // thread's work itself (PanelThread::ServiceOnce).
    void Start(bool startThread = true);
    void SetServer(Server* server) { mServer = server; }
    Server* GetServer() const { return mServer; }
    // The system preferences read for the echo channel, local control and
    // the automatic power-off; found at Start under the server root when not
    // set.
    void SetSystemPreferences(SystemPreferences* preferences) { mPreferences = preferences; }
    SystemPreferences* GetSystemPreferences() const { return mPreferences; }

    void SetInputCount(int count);
    void SetLedCount(int count);
    void SetScreenCount(int count);
    int GetInputCount() const { return static_cast<int>(mInputs.size()); }
    int GetLedCount() const { return static_cast<int>(mLeds.size()); }
    int GetScreenCount() const { return static_cast<int>(mScreens.size()); }
    PanelObjectInput* GetInput(int index) const;
    PanelObjectLed* GetLed(int index) const;
    PanelObjectScreen* GetScreen(int index) const;
    // Panel objects enter and leave their tables (their constructors and
    // destructors call these).
    void EnterInput(int index, PanelObjectInput* input);
    void LeaveInput(int index, PanelObjectInput* input);
    void EnterLed(int index, PanelObjectLed* led);
    void LeaveLed(int index, PanelObjectLed* led);
    void EnterScreen(int index, PanelObjectScreen* screen);
    void LeaveScreen(int index, PanelObjectScreen* screen);

    // The input-name table: one (name, second text) per input.
    void SetInputName(int index, const std::string& name, const std::string& second = {});
    const std::pair<std::string, std::string>& GetInputName(int index) const;
    // The input of that name; -1 when none.
    int FindInputByName(const std::string& name) const;

    // Takes ownership; null removes the input's transform.
    void SetInputTransform(int index, std::unique_ptr<PanelInputTransform> transform);
    PanelInputTransform* GetInputTransform(int index) const;

    void SetEnterInput(int index) { mEnterInput = index; }
    void SetShiftInput(int index) { mShiftInput = index; }
    void SetEnterLed(int index) { mEnterLed = index; }
    void SetShiftLed(int index) { mShiftLed = index; }
    int GetEnterInput() const { return mEnterInput; }
    int GetShiftInput() const { return mShiftInput; }
    int GetEnterLed() const { return mEnterLed; }
    int GetShiftLed() const { return mShiftLed; }
    int GetPanelMode() const { return mPanelMode; }

    void SetMessageProcessor(PanelMessageProcessor* processor) { mMessageProcessor = processor; }
    PanelMessageProcessor* GetMessageProcessor() const { return mMessageProcessor; }
    void RegisterSection(PanelSectionBase* section);
    void UnregisterSection(PanelSectionBase* section);
    const std::vector<PanelSectionBase*>& GetSections() const { return mSections; }

    PanelThread& GetThread() { return *mThread; }
    Context& GetEngineContext() const { return mEngineContext; }

    // ----- Input entries (the panel's thread; each takes the tree lock). ---
    void HandleSwitchInput(PanelObjectInput* input, int state);
    void HandleAnalogInput(PanelObjectInput* input, bool force, float raw);
    void HandleRotaryEncoderInput(PanelObjectInput* input, const EncoderDelta& delta);
    void HandleXYInput(PanelObjectInput* input, const XYPosition& position);
    // The same for a caller that holds the tree lock already (the message
    // processor, which looks the input up under it).
    void HandleSwitchInputLocked(PanelObjectInput* input, int state);
    void HandleAnalogInputLocked(PanelObjectInput* input, bool force, float raw);
    void HandleRotaryEncoderInputLocked(PanelObjectInput* input, const EncoderDelta& delta);
    void HandleXYInputLocked(PanelObjectInput* input, const XYPosition& position);
    // The value and whether it changed.
    std::pair<float, bool> ApplyInputTransform(PanelObjectInput* input, float raw);

    void RegisterActivity() { RegisterUserActivity(false); }
    void RegisterUserActivity(bool fromInput);
    void ResetInputListeners(PanelObjectInput* input);
    void ClearShift();
    // Clears the pending Enter click and the Shift double-tap state (what a
    // refused binding event does).
    void ClearEnterClickAndShiftTap();
    void AttachSections();
    void SetKnobMode(int mode);
    int GetKnobMode() const { return mKnobMode; }

    // The Part's MIDI path on the panel's thread: the activity rule (a
    // message other than a real-time one counts at most once a minute), then
    // HandleMidi. HandleMidiMessage's ring leads here.
    bool HandleMidiOnPanelThread(MidiMessageSource source, const MidiMessage& message);
    // Under the tree lock: RegisterActivity, then HandleSysEx.
    bool HandleRouterSysEx(const MidiMessage& message);
    // The system-exclusive hand-off (its refusals; the panel's thread's
    // source drains it, ServiceOnce too).
    const SysExHandOff& GetSysExHandOff() const { return mSysExHandOff; }
    bool ServiceSysExHandOff();
    // The snapshot the router's answer comes from (panel's thread).
    void PublishMidiSnapshot(const PanelMidiSnapshot& snapshot);
    // Messages the full ring left untaken.
    std::uint64_t GetLostMidiCount() const { return mLostMidi.load(std::memory_order_relaxed); }

    // ----- Edits. -----
    void BeginUndoTransaction(Object* object, const std::string& name);
    // Whether `object` is the one the panel's last value-change undo step
    // was opened for (its next undoable edit joins that step).
    bool IsLastEditedObject(Object* object) const;
    void SetObjectValue(Object* object, const ParameterValue& value, bool undoable, bool newTransaction);
    void SetObjectValueByRelativeSteps(Object* object, int steps, bool coarse, bool undoable, bool skipInvalid);
    void SetUndoableEdits(bool on) { mUndoableEdits = on; }
    bool AreEditsUndoable() const { return mUndoableEdits; }
    // With the object logging flag (off by default): prints the object's path
    // and the text.
    void LogObjectMessage(Object* object, const std::string& text);
    void SetObjectLogging(bool on) { mObjectLogging = on; }
    bool IsObjectLogging() const { return mObjectLogging; }

    // ----- Modifier state. -----
    bool IsShifted() const { return mShiftHeld || mShiftLatched; }
    bool IsShiftHeld() const { return mShiftHeld; }
    bool IsShiftLatched() const { return mShiftLatched; }
    bool IsEnterHeld() const { return mEnterHeld; }
    bool IsEnterClickPending() const { return mEnterClickPending; }
    const DoubleTapDetector& GetShiftDoubleTap() const { return mShiftDoubleTap; }

    // ----- Blocking, activity, power. -----
    void SetInputBlocked(InputBlockReason reason, bool blocked);
    unsigned GetInputBlockReasons() const { return mBlockReasons.load(std::memory_order_acquire); }
    bool AreInputsBlocked() const { return GetInputBlockReasons() != 0; }
    void AddActivityListener(ActivityListener* listener);
    void RemoveActivityListener(ActivityListener* listener);
    // The idle check: the timer's work, on the panel's thread under the
    // lock (tests call it with the clock set).
    void RunIdleCheck();
    // Runs the idle timer at another interval (tests); the next Start uses
    // the interval given.
    void SetIdleTimerInterval(int intervalMs) { mIdleTimerIntervalMs = intervalMs; }
    int GetIdleCheckCount() const { return mIdleChecks.load(std::memory_order_acquire); }
    bool AreScreensDark() const { return mScreensDark; }
    bool IsPowerOffDue() const { return mPowerOffDue.load(std::memory_order_acquire); }
    // A page asks for the instrument to power off.
    void RequestPowerOff() { mPowerOffRequested.store(true, std::memory_order_release); }
    bool IsPowerOffRequested() const { return mPowerOffRequested.load(std::memory_order_acquire); }
    double GetLastActivityTime() const { return mLastActivityTime.load(std::memory_order_acquire); }

    // ----- Clock seam: the panel's monotonic milliseconds. -----
    // Default: the steady clock. Set before the panel's threads run.
    void SetClock(std::function<double()> nowMs);
    double Now() const;

    // ----- Objects. -----
    ServerObject* GetCurrentPerformance() const { return mCurrentPerformance; }
    Object* GetPerformanceObject() const { return mPerformanceObject; }
    Object* GetPerformanceTracks() const { return mPerformanceTracks; }
    ServerObject& GetTaskOwner() { return mTaskOwner; }
    // The MIDI ring and the favourite (the thread's source; ServiceOnce).
    bool ServiceMidiHandOff();

private:
    struct MidiItem {
        std::uint8_t source = 0;
        std::uint8_t size = 0;
        std::uint8_t bytes[3] = {0, 0, 0};
    };
    class MidiSource final : public PanelThread::Source {
    public:
        explicit MidiSource(PanelBase& panel) : mPanel(panel) {}
        bool Service() override { return mPanel.ServiceMidiHandOff(); }

    private:
        PanelBase& mPanel;
    };
    class SysExSource final : public PanelThread::Source {
    public:
        explicit SysExSource(PanelBase& panel) : mPanel(panel) {}
        bool Service() override { return mPanel.ServiceSysExHandOff(); }

    private:
        PanelBase& mPanel;
    };

    void RunActivityNotices();
    // The published snapshot's answer for a message (lock-free).
    bool SnapshotTakes(int sourceKind, std::uint8_t status, std::uint8_t data1) const;
    void ReleaseLookups();

    // Table in declaration order of the panel's fields.
    int mEnterInput = -1;
    int mShiftInput = -1;
    int mEnterLed = -1;
    int mShiftLed = -1;
    const int mPanelMode;
    std::vector<PanelObjectInput*> mInputs;
    std::vector<PanelObjectLed*> mLeds;
    std::vector<PanelObjectScreen*> mScreens;
    std::vector<std::pair<std::string, std::string>> mInputNames;
    std::vector<std::unique_ptr<PanelInputTransform>> mInputTransforms;
    PanelMessageProcessor* mMessageProcessor = nullptr;
    std::vector<PanelSectionBase*> mSections;
    VoiceCountListener mVoiceCountListener{*this};
    std::atomic<double> mLastActivityTime{0.0};
    double mLastMidiActivityTime = 0.0;
    bool mScreensDark = false;
    std::atomic<bool> mPowerOffDue{false};
    std::atomic<bool> mPowerOffWarningMayShow{true};
    ServerObject* mCurrentPerformance = nullptr;
    Object* mPerformanceObject = nullptr;
    Object* mPerformanceTracks = nullptr;
    int mKnobMode = 0;
    std::atomic<unsigned> mBlockReasons{0};
    bool mUndoableEdits = true;
    std::uint64_t mLastEditedObjectId = 0;
    bool mShiftLatched = false;
    bool mShiftHeld = false;
    bool mEnterHeld = false;
    bool mEnterClickPending = false;
    DoubleTapDetector mShiftDoubleTap;
    ServerObject mTaskOwner{""};

    // Ours.
    Context& mEngineContext;
    std::function<double()> mClock;
    Server* mServer = nullptr;
    SystemPreferences* mPreferences = nullptr;
    bool mObjectLogging = false;
    std::atomic<bool> mPowerOffRequested{false};
    int mIdleTimerIntervalMs = kIdleTimerIntervalMs;
    std::atomic<int> mIdleChecks{0};
    std::vector<ActivityListener*> mActivityListeners;  // panel's thread

    // The router's hand-off (audio thread to the panel's thread).
    SpscRing<MidiItem, kMidiRingSize> mMidiRing;
    std::atomic<std::uint64_t> mLostMidi{0};
    std::atomic<std::uint32_t> mSnapshotSequence{0};
    // Per source kind: the command mask (bits 0-7), the learn command mask
    // (8-15) and the learn channel mask (16-31), one word.
    std::atomic<std::uint32_t> mSnapshotCommands[3];
    std::atomic<std::uint64_t> mSnapshotControllers[2];
    std::atomic<std::uint64_t> mSnapshotLearnControllers[2];
    std::atomic<std::uint32_t> mPendingFavorite{0};  // bit 31 set: pending
    std::atomic<bool> mActivityNoticePending{false};

    std::unique_ptr<PanelThread> mThread;
    MidiSource mMidiSource{*this};
    SysExHandOff mSysExHandOff;
    SysExSource mSysExSource{*this};
    std::unique_ptr<PanelThread::Signal> mIdleSignal;
    std::unique_ptr<PanelThread::Signal> mActivitySignal;
    std::unique_ptr<PanelThread::Signal> mVoiceActivitySignal;
};

} // namespace Quorvane
