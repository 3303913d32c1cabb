/*
 * Takes switch, analog, encoder and XY input through a block check and the object tree's write
 * lock, stores the new state in the input and passes it to the listeners. MIDI, favorites, SysEx
 * and timer ticks are only queued or signalled where they arrive; the panel's thread picks them up
 * in the Service and Run methods. One shared activity time drives the dark screens, the power-off
 * warning and the power-off mark. Undoable edits are grouped by the object edited last. Start
 * looks up the engine objects and calls Setup before the thread may run, and Stop blocks input
 * before it unbinds.
 */
#include "UI/Panel/PanelBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Storage/UndoManagerBase.h"
#include "Storage/ValueDescriptor.h"
#include "UI/Panel/FactoryTestSysEx.h"
#include "UI/Panel/PanelInputTransform.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelSectionBase.h"
#include "rpcz/Server/QRBServer.h"

namespace Quorvane {

namespace {

// Marks a packed favorite as present. Without it, bank 0 with program 0 would pack to 0, the value
// that stands for no request.
constexpr std::uint32_t kFavoritePending = 1u << 31;

// Runs in the constructor's initializer list, so a missing context ends construction before the
// panel's thread is created.
Context& RequireContext()
{
    if (Context::sContext == nullptr)
        throw std::logic_error("PanelBase needs an engine context on the constructing thread");
    return *Context::sContext;
}

// Monotonic, so setting the wall clock cannot lengthen or shorten an idle time. Fractions of a
// millisecond are kept.
double SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// GetInputName returns a reference, so its answer for an index outside the table must be an object
// that outlives the call.
const std::pair<std::string, std::string> kNoName;

} // namespace

void PanelBase::VoiceCountListener::ObjectValueChanged(Object* object)
{
    // The meter changes on its timer's thread: the activity is registered on
    // the panel's thread.
    if (mPanel.mVoiceActivitySignal)
        mPanel.mVoiceActivitySignal->Raise();
}

// The clock is set in the initializer list because the body reads it at once. The signals are made
// last, since each is tied to the thread object; the thread itself does not run until Start.
PanelBase::PanelBase(int panelMode)
    : MidiInputDevice(kMidiSourceLocal, kMidiDeviceName, false)
    , FrontPanelInterface(panelMode)
    , mPanelMode(panelMode)
    , mEngineContext(RequireContext())
    , mClock(SteadyMilliseconds)
{
    // All kept times begin at the present. Left at zero, the first idle check would take the
    // clock's whole reading as idle time.
    const double now = Now();
    mLastActivityTime.store(now);
    mLastMidiActivityTime = now;
    mShiftDoubleTap.Reset(now);
    mThread = std::make_unique<PanelThread>(mEngineContext);
    mThread->AddSource(&mMidiSource);
    mThread->AddSource(&mSysExSource);
    mIdleSignal = std::make_unique<PanelThread::Signal>(*mThread, [this] {
        // A tick that arrives after the timer was stopped does nothing.
        if (SharedThreadTimer::IsRunning())
            RunIdleCheck();
    });
    mActivitySignal = std::make_unique<PanelThread::Signal>(*mThread, [this] { RunActivityNotices(); });
    mVoiceActivitySignal = std::make_unique<PanelThread::Signal>(*mThread, [this] { RegisterActivity(); });
}

// The order matters: first the timer, whose callback raises mIdleSignal, then the thread, which
// runs the signals' functions and the two sources. Only after both have stopped are the sources
// removed, the engine objects released and the signals destroyed.
PanelBase::~PanelBase()
{
    SharedThreadTimer::Stop(true);
    mThread->StopThread();
    mThread->RemoveSource(&mMidiSource);
    mThread->RemoveSource(&mSysExSource);
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    mVoiceCountListener.SetServerObject(nullptr, false);
    ReleaseLookups();
    mIdleSignal.reset();
    mActivitySignal.reset();
    mVoiceActivitySignal.reset();
}

// Only mCurrentPerformance carries a listener and a reference to give back here. The other two
// pointers were found beneath it, so they are cleared along with it and not released.
void PanelBase::ReleaseLookups()
{
    if (mCurrentPerformance != nullptr) {
        mCurrentPerformance->RemoveListener(this);
        mCurrentPerformance->ReleaseReference();
        mCurrentPerformance = nullptr;
    }
    mPerformanceObject = nullptr;
    mPerformanceTracks = nullptr;
}

// ----- Set-up and tables. -----

void PanelBase::Start(bool startThread)
{
    {
        // Held across the lookups and Setup, so an idle check raised by the timer started below
        // waits until the set-up is complete.
        ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
        if (mServer == nullptr)
            mServer = mEngineContext.GetComponent<QRBServer>();
        if (mServer != nullptr) {
            // Start may run again: the earlier lookup is given back first, so the listener is not
            // left on an old object and its reference is not lost.
            ReleaseLookups();
            mCurrentPerformance = mServer->GetObjectByPath("|Current Performance");
            if (mCurrentPerformance != nullptr) {
                mCurrentPerformance->AddListener(this);
                UpdatePerformanceObjects();
            }
            if (ServerObject* meter = mServer->GetObjectByPath("|Meters|Voice Count")) {
                mVoiceCountListener.SetServerObject(meter, false);
                // The lookup's own reference is given back as soon as the listener is bound to the
                // meter.
                meter->ReleaseReference();
            }
            if (mPreferences == nullptr) {
                if (ServerObject* preferences = mServer->GetObjectByPath("|System Preferences")) {
                    mPreferences = dynamic_cast<SystemPreferences*>(preferences);
                    preferences->ReleaseReference();
                }
            }
        }
        SharedThreadTimer::Start(mIdleTimerIntervalMs);
        Setup();
    }
    // Started after the guard's scope has ended, so the new thread does not begin by waiting for
    // the tree lock held here.
    if (startThread)
        mThread->StartThread();
}

// Keeps the three input tables equally long. A negative count acts as 0, and shrinking destroys
// the transforms beyond the new end.
void PanelBase::SetInputCount(int count)
{
    const std::size_t size = static_cast<std::size_t>(std::max(count, 0));
    mInputs.resize(size, nullptr);
    mInputNames.resize(size);
    mInputTransforms.resize(size);
}

void PanelBase::SetLedCount(int count)
{
    mLeds.resize(static_cast<std::size_t>(std::max(count, 0)), nullptr);
}

void PanelBase::SetScreenCount(int count)
{
    mScreens.resize(static_cast<std::size_t>(std::max(count, 0)), nullptr);
}

namespace {

// Gives null for a negative index, one past the end or an empty slot. Callers such as the Shift
// LED code rely on this and simply skip an LED that is not there.
template <class T>
T* TableEntry(const std::vector<T*>& table, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < table.size() ? table[static_cast<std::size_t>(index)]
                                                                        : nullptr;
}

// Grows the table as needed: entering index 5 in a table of 3 makes it 6 long, with slots 3 and 4
// null. An object already in the slot is replaced, and a negative index is ignored.
template <class T>
void Enter(std::vector<T*>& table, int index, T* object)
{
    if (index < 0)
        return;
    if (static_cast<std::size_t>(index) >= table.size())
        table.resize(static_cast<std::size_t>(index) + 1, nullptr);
    table[static_cast<std::size_t>(index)] = object;
}

// Clears the slot only while it still holds this object, so one that leaves late does not remove
// its successor. The table keeps its length.
template <class T>
void Leave(std::vector<T*>& table, int index, T* object)
{
    if (index >= 0 && static_cast<std::size_t>(index) < table.size() && table[static_cast<std::size_t>(index)] == object)
        table[static_cast<std::size_t>(index)] = nullptr;
}

} // namespace

PanelObjectInput* PanelBase::GetInput(int index) const { return TableEntry(mInputs, index); }
PanelObjectLed* PanelBase::GetLed(int index) const { return TableEntry(mLeds, index); }
PanelObjectScreen* PanelBase::GetScreen(int index) const { return TableEntry(mScreens, index); }

// The names and transforms grow with the inputs but are never cut here, as either may have been
// set for a higher index beforehand.
void PanelBase::EnterInput(int index, PanelObjectInput* input)
{
    Enter(mInputs, index, input);
    if (mInputNames.size() < mInputs.size())
        mInputNames.resize(mInputs.size());
    if (mInputTransforms.size() < mInputs.size())
        mInputTransforms.resize(mInputs.size());
}

void PanelBase::LeaveInput(int index, PanelObjectInput* input) { Leave(mInputs, index, input); }
void PanelBase::EnterLed(int index, PanelObjectLed* led) { Enter(mLeds, index, led); }
void PanelBase::LeaveLed(int index, PanelObjectLed* led) { Leave(mLeds, index, led); }
void PanelBase::EnterScreen(int index, PanelObjectScreen* screen) { Enter(mScreens, index, screen); }
void PanelBase::LeaveScreen(int index, PanelObjectScreen* screen) { Leave(mScreens, index, screen); }

// May be called before the input itself is entered, since the name table grows by itself.
void PanelBase::SetInputName(int index, const std::string& name, const std::string& second)
{
    if (index < 0)
        return;
    if (static_cast<std::size_t>(index) >= mInputNames.size())
        mInputNames.resize(static_cast<std::size_t>(index) + 1);
    mInputNames[static_cast<std::size_t>(index)] = {name, second};
}

// The reference points into the name table, so it must not be kept across a call that can resize
// the table, such as SetInputName or EnterInput.
const std::pair<std::string, std::string>& PanelBase::GetInputName(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < mInputNames.size() ? mInputNames[static_cast<std::size_t>(index)]
                                                                             : kNoName;
}

// Compares the first name of each pair only, and the lowest index wins when a name occurs twice.
int PanelBase::FindInputByName(const std::string& name) const
{
    // Unnamed inputs hold an empty name, so an empty search would otherwise match the first of
    // them.
    if (name.empty())
        return -1;
    for (std::size_t i = 0; i < mInputNames.size(); ++i) {
        if (mInputNames[i].first == name)
            return static_cast<int>(i);
    }
    return -1;
}

// Takes ownership and destroys the transform set before. A null transform makes the input pass its
// raw values on unchanged.
void PanelBase::SetInputTransform(int index, std::unique_ptr<PanelInputTransform> transform)
{
    if (index < 0)
        return;
    if (static_cast<std::size_t>(index) >= mInputTransforms.size())
        mInputTransforms.resize(static_cast<std::size_t>(index) + 1);
    mInputTransforms[static_cast<std::size_t>(index)] = std::move(transform);
}

PanelInputTransform* PanelBase::GetInputTransform(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < mInputTransforms.size()
               ? mInputTransforms[static_cast<std::size_t>(index)].get()
               : nullptr;
}

// Null and repeated sections are ignored, so a section is attached once per AttachSections call.
void PanelBase::RegisterSection(PanelSectionBase* section)
{
    if (section != nullptr && std::find(mSections.begin(), mSections.end(), section) == mSections.end())
        mSections.push_back(section);
}

void PanelBase::UnregisterSection(PanelSectionBase* section)
{
    mSections.erase(std::remove(mSections.begin(), mSections.end(), section), mSections.end());
}

// ----- Virtual defaults. -----

void PanelBase::Stop()
{
    // Blocked before the lock is taken: an input already waiting for the lock finds the block when
    // its Locked method checks again, so it cannot act on the panel after UnbindAll.
    SetInputBlocked(kBlockStopping, true);
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    UnbindAll();
}

// Shift is handled here alone and does not reach the input's listeners, while Enter reaches them
// through HandleEnterSwitch. Shift or any other switch between Enter's press and release cancels
// the pending click.
void PanelBase::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (input->IsShiftInput()) {
        HandleShiftSwitch(input, pressed);
        mEnterClickPending = false;
        return;
    }
    if (input->IsEnterInput()) {
        HandleEnterSwitch(input, pressed);
        return;
    }
    mEnterClickPending = false;
    input->ForEachListener([&](PanelObjectInput::Listener* listener) { listener->SwitchChanged(input, pressed); });
}

void PanelBase::HandleAnalog(PanelObjectInput* input, float value)
{
    input->ForEachListener([&](PanelObjectInput::Listener* listener) { listener->AnalogChanged(input, value); });
}

void PanelBase::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    // A turn while Enter or Shift is down means the button was used as a modifier, so its release
    // must not count as a click or as part of a double tap.
    ClearEnterClickAndShiftTap();
    input->ForEachListener(
        [&](PanelObjectInput::Listener* listener) { listener->RotaryEncoderChanged(input, delta); });
}

void PanelBase::HandleXY(PanelObjectInput* input, const XYPosition& position)
{
    input->ForEachListener([&](PanelObjectInput::Listener* listener) { listener->XYChanged(input, position); });
}

void PanelBase::HandleShiftSwitch(PanelObjectInput* input, bool pressed)
{
    mShiftHeld = pressed;
    // The latch is overwritten at every Shift event, so it lasts only while the double-tap
    // detector reports a completed tap. The LED is set afterwards because it shows the result of
    // both flags.
    mShiftLatched = mShiftDoubleTap.Update(pressed, Now()).completed;
    if (PanelObjectLed* led = GetLed(mShiftLed))
        led->SetColour(0, IsShifted() ? LedColour::On() : LedColour::Off());
}

// A click is a press and a release with no other switch or encoder turn between them. The press
// goes to the listeners at once; the release goes to them too unless EnterClicked reports that it
// used the click.
void PanelBase::HandleEnterSwitch(PanelObjectInput* input, bool pressed)
{
    mEnterHeld = pressed;
    if (PanelObjectLed* led = GetLed(mEnterLed))
        led->SetColour(0, mEnterHeld ? LedColour::On() : LedColour::Off());
    if (pressed) {
        mEnterClickPending = true;
    } else if (mEnterClickPending) {
        // Cleared before the call, so the click is spent even when EnterClicked leads to further
        // input handling.
        mEnterClickPending = false;
        if (EnterClicked())
            return;
    }
    input->ForEachListener([&](PanelObjectInput::Listener* listener) { listener->SwitchChanged(input, pressed); });
}

// Each step tolerates a missing parent, so without a performance both pointers end up null instead
// of keeping old objects.
void PanelBase::UpdatePerformanceObjects()
{
    mPerformanceObject = mCurrentPerformance != nullptr ? mCurrentPerformance->FindChildByName("Object") : nullptr;
    mPerformanceTracks = mPerformanceObject != nullptr ? mPerformanceObject->FindChildByName("Tracks") : nullptr;
}

// Compared by address only, because the object is on its way out. The two pointers found beneath
// it go with it.
void PanelBase::ObjectDeleted(Object* object)
{
    if (object != nullptr && object == mCurrentPerformance) {
        // Going away: neither touched nor released any more.
        mCurrentPerformance = nullptr;
        mPerformanceObject = nullptr;
        mPerformanceTracks = nullptr;
    }
}

// Does no work on the timer's thread; RunIdleCheck runs on the panel's thread once the signal is
// served.
void PanelBase::TimerCallback()
{
    mIdleSignal->Raise();
}

// ----- Input entries. -----

void PanelBase::HandleSwitchInput(PanelObjectInput* input, int state)
{
    // Checked before locking as well, so a blocked panel does not wait for the object tree lock
    // just to drop the event.
    if (input == nullptr || AreInputsBlocked())
        return;
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    HandleSwitchInputLocked(input, state);
}

void PanelBase::HandleAnalogInput(PanelObjectInput* input, bool force, float raw)
{
    if (input == nullptr || AreInputsBlocked())
        return;
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    HandleAnalogInputLocked(input, force, raw);
}

void PanelBase::HandleRotaryEncoderInput(PanelObjectInput* input, const EncoderDelta& delta)
{
    if (input == nullptr || AreInputsBlocked())
        return;
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    HandleRotaryEncoderInputLocked(input, delta);
}

void PanelBase::HandleXYInput(PanelObjectInput* input, const XYPosition& position)
{
    if (input == nullptr || AreInputsBlocked())
        return;
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    HandleXYInputLocked(input, position);
}

// For callers that already hold the tree's write lock. The block is tested again, as it may have
// been set while the caller waited for that lock.
void PanelBase::HandleSwitchInputLocked(PanelObjectInput* input, int state)
{
    if (input == nullptr || AreInputsBlocked())
        return;
    // Both values are stored before HandleSwitch, so a listener that reads the input sees the new
    // state.
    input->SetRawValue(static_cast<float>(state));
    input->SetValue(static_cast<float>(state));
    RegisterUserActivity(true);
    HandleSwitch(input, state != 0);
}

// Every accepted reading counts as activity and is stored, but the listeners hear of it only when
// the transformed value changed or force is set.
void PanelBase::HandleAnalogInputLocked(PanelObjectInput* input, bool force, float raw)
{
    if (input == nullptr || AreInputsBlocked())
        return;
    RegisterActivity();
    const auto [value, changed] = ApplyInputTransform(input, raw);
    input->SetRawValue(raw);
    input->SetValue(value);
    if (force || changed)
        HandleAnalog(input, value);
}

void PanelBase::HandleRotaryEncoderInputLocked(PanelObjectInput* input, const EncoderDelta& delta)
{
    if (input == nullptr || AreInputsBlocked())
        return;
    RegisterActivity();
    HandleRotaryEncoder(input, delta);
}

void PanelBase::HandleXYInputLocked(PanelObjectInput* input, const XYPosition& position)
{
    if (input == nullptr || AreInputsBlocked())
        return;
    RegisterActivity();
    input->SetPosition(position);
    HandleXY(input, position);
}

// Returns the value to use and whether it differs from the last one. Without a transform, or with
// it bypassed, each reading counts as changed. With one, two raw readings that map to the same
// value give true, then false, so the second is not passed on.
std::pair<float, bool> PanelBase::ApplyInputTransform(PanelObjectInput* input, float raw)
{
    PanelInputTransform* transform = GetInputTransform(input->GetIndex());
    if (transform == nullptr || input->IsTransformBypassed())
        return {raw, true};
    const float value = transform->Transform(input, raw);
    const bool changed = value != transform->GetLastValue();
    transform->SetLastValue(value);
    return {value, changed};
}

// The screens are touched only while they are marked dark, which keeps this cheap for a stream of
// input. The time is stored first, so an idle check that follows already counts from now.
void PanelBase::RegisterUserActivity(bool fromInput)
{
    mLastActivityTime.store(Now(), std::memory_order_release);
    if (mScreensDark) {
        for (PanelObjectScreen* screen : mScreens) {
            if (screen != nullptr)
                screen->SetScreenDark(false);
        }
        mScreensDark = false;
    }
    if (mPowerOffWarningMayShow.load(std::memory_order_acquire))
        HideAutoPowerOffWarning(fromInput);
}

// The click and the tap are dropped even for a null input, as a reset may swallow the release they
// were waiting for.
void PanelBase::ResetInputListeners(PanelObjectInput* input)
{
    if (input != nullptr)
        input->ForEachListener([&](PanelObjectInput::Listener* listener) { listener->Reset(input); });
    ClearEnterClickAndShiftTap();
}

void PanelBase::ClearShift()
{
    mShiftHeld = false;
    // A latched Shift goes too: the LED goes dark, so the panel is not
    // shifted any more.
    mShiftLatched = false;
    mShiftDoubleTap.Reset(Now());
    if (PanelObjectLed* led = GetLed(mShiftLed))
        led->SetColour(0, LedColour::Off());
}

// A Shift that is already latched stays latched; only the tap being timed is forgotten.
void PanelBase::ClearEnterClickAndShiftTap()
{
    mEnterClickPending = false;
    mShiftDoubleTap.Reset(Now());
}

void PanelBase::AttachSections()
{
    // Works on a copy, so the loop stays valid if a section registers or unregisters another while
    // it attaches.
    const std::vector<PanelSectionBase*> sections = mSections;
    for (PanelSectionBase* section : sections)
        section->AttachInputs();
}

// The new mode is stored before binding so that BindToCurrentLayer can see it, and the old
// bindings go first so that none from the former mode remain. Setting the same mode again leaves
// the bindings alone.
void PanelBase::SetKnobMode(int mode)
{
    if (mode == mKnobMode)
        return;
    mKnobMode = mode;
    UnbindAll();
    BindToCurrentLayer();
}

// ----- Idle timer and activity. -----

void PanelBase::RunIdleCheck()
{
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    // Milliseconds to whole seconds, rounded: 1499 ms gives 1 and 1500 ms gives 2.
    const long long idle = std::llround((Now() - mLastActivityTime.load(std::memory_order_acquire)) * 0.001);
    bool sounding = false;
    if (ServerObject* meter = mVoiceCountListener.GetServerObject()) {
        const ParameterValue count = meter->GetValue();
        sounding = count.GetType() == ParameterValue::INT && count.GetAsInt() != 0;
    }
    const int clients = mServer != nullptr ? mServer->GetNumConnectedClients() : 0;
    // Sounding voices or a connected client keep the panel awake: they renew the activity and end
    // the check before any darkening or power-off step. The check is still counted.
    if (sounding || clients != 0) {
        RegisterActivity();
        mIdleChecks.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    if (idle > kScreenDarkIdleSeconds && !mScreensDark) {
        for (PanelObjectScreen* screen : mScreens) {
            if (screen != nullptr)
                screen->SetScreenDark(true);
        }
        mScreensDark = true;
    }
    // 0 minutes, also used when there are no preferences, turns the automatic power-off off. It
    // applies in panel mode 0 only, and once it is due no further warning is shown.
    const int minutes = mPreferences != nullptr ? mPreferences->GetAutoPowerOffMinutes() : 0;
    if (minutes > 0 && !mPowerOffDue.load(std::memory_order_acquire) && mPanelMode == 0) {
        // Whole minutes, rounded down. With a limit of 30, 1799 seconds give 29 minutes, so 1
        // minute is left; at 1800 seconds the power-off becomes due.
        const long long idleMinutes = idle / 60;
        if (idleMinutes >= minutes) {
            mPowerOffDue.store(true, std::memory_order_release);
        } else if (idleMinutes >= minutes - kPowerOffWarningMinutes) {
            // Comes after the darkening step, so the warning can be read even when the same check
            // has just darkened the screens.
            for (PanelObjectScreen* screen : mScreens) {
                if (screen != nullptr)
                    screen->SetScreenDark(false);
            }
            mScreensDark = false;
            ShowAutoPowerOffWarning(static_cast<int>(minutes - idleMinutes));
        }
    }
    mIdleChecks.fetch_add(1, std::memory_order_acq_rel);
}

// The time is stored at once, so an idle check sees it even before the notice runs. Several calls
// before the panel's thread responds merge into one notice.
void PanelBase::NotifyActivity()
{
    mLastActivityTime.store(Now(), std::memory_order_release);
    mActivityNoticePending.store(true, std::memory_order_release);
    mActivitySignal->Raise();
}

void PanelBase::RunActivityNotices()
{
    // The flag is cleared before the listeners run, so activity reported meanwhile raises a new
    // notice instead of being lost.
    if (!mActivityNoticePending.exchange(false, std::memory_order_acq_rel))
        return;
    RegisterActivity();
    // A listener may add or remove others during its call. The copy keeps the loop valid, and the
    // search in the live list skips one that has been removed since.
    const std::vector<ActivityListener*> listeners = mActivityListeners;
    for (ActivityListener* listener : listeners) {
        if (std::find(mActivityListeners.begin(), mActivityListeners.end(), listener) != mActivityListeners.end())
            listener->PanelActivity();
    }
}

void PanelBase::AddActivityListener(ActivityListener* listener)
{
    if (listener != nullptr &&
        std::find(mActivityListeners.begin(), mActivityListeners.end(), listener) == mActivityListeners.end())
        mActivityListeners.push_back(listener);
}

void PanelBase::RemoveActivityListener(ActivityListener* listener)
{
    mActivityListeners.erase(std::remove(mActivityListeners.begin(), mActivityListeners.end(), listener),
                             mActivityListeners.end());
}

// Whole milliseconds on the panel's own clock, so stamps from before and after SetClock cannot be
// compared.
std::int64_t PanelBase::GetActivityStamp() const
{
    return std::llround(mLastActivityTime.load(std::memory_order_acquire));
}

void PanelBase::SetActivityPrevented(bool prevented)
{
    SetInputBlocked(kBlockClientRequest, prevented);
}

// Tests this one reason only; the panel may be blocked for another while this returns false.
bool PanelBase::IsActivityPrevented() const
{
    return (GetInputBlockReasons() & kBlockClientRequest) != 0;
}

// Each reason is its own bit, changed atomically, so clearing one leaves a block set for another
// reason in force.
void PanelBase::SetInputBlocked(InputBlockReason reason, bool blocked)
{
    if (blocked)
        mBlockReasons.fetch_or(reason, std::memory_order_acq_rel);
    else
        mBlockReasons.fetch_and(~static_cast<unsigned>(reason), std::memory_order_acq_rel);
}

void PanelBase::ShowMessage(const std::string& text)
{
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    ShowSystemMessage(text);
}

void PanelBase::SetClock(std::function<double()> nowMs)
{
    // An empty function restores the steady clock.
    mClock = nowMs ? std::move(nowMs) : std::function<double()>(SteadyMilliseconds);
    // The times kept are the new clock's.
    const double now = Now();
    mLastActivityTime.store(now);
    mLastMidiActivityTime = now;
    mShiftDoubleTap.Reset(now);
    for (PanelObjectScreen* screen : mScreens) {
        if (screen != nullptr)
            screen->GetPageManager().RestartDebounce(now);
    }
}

double PanelBase::Now() const
{
    return mClock();
}

// ----- MIDI. -----

bool PanelBase::SnapshotTakes(int sourceKind, std::uint8_t status, std::uint8_t data1) const
{
    // Only channel messages, 0x80 to 0xEF, from the three known sources can match. The test also
    // keeps the shifts and array indexes below in range.
    if (status < 0x80 || status >= 0xF0 || sourceKind < 0 || sourceKind > 2)
        return false;
    const bool anyControlChange = (status & 0xF0) == MidiMessage::kControlChange;
    // Control changes from the local source are not looked up in the general controller map, but
    // they can still match a learning one.
    const bool controlChange = anyControlChange && sourceKind != kMidiSourceLocal;
    const int controller = data1 & 0x7F;
    // One bit per command and per channel: status 0x93 gives command bit 1 and channel bit 3.
    const std::uint32_t command = 1u << ((status >> 4) - 8);
    const std::uint32_t channel = 1u << (status & 0x0F);
    // The words the answer needs, under the sequence lock: a reader that
    // keeps meeting a writer answers "take nothing", which lets the
    // performance play the message.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint32_t before = mSnapshotSequence.load(std::memory_order_acquire);
        // An odd count means a write is under way, so this attempt is used up and the next one
        // looks again.
        if ((before & 1u) != 0)
            continue;
        const std::uint32_t kind = mSnapshotCommands[sourceKind].load(std::memory_order_relaxed);
        const std::uint32_t learnChannels = kind >> 16;
        const std::uint64_t controllers =
            controlChange ? mSnapshotControllers[controller >> 6].load(std::memory_order_relaxed) : 0;
        const std::uint64_t learnControllers =
            anyControlChange && (learnChannels & channel) != 0
                ? mSnapshotLearnControllers[controller >> 6].load(std::memory_order_relaxed)
                : 0;
        std::atomic_thread_fence(std::memory_order_acquire);
        // A count that moved means the words may come from two different snapshots, so they are
        // thrown away.
        if (mSnapshotSequence.load(std::memory_order_relaxed) != before)
            continue;
        if ((kind & command) != 0)
            return true;
        // Learning takes a command only on a channel that is learning; the plain command mask
        // above applies to every channel.
        if ((learnChannels & channel) != 0 && ((kind >> 8) & command) != 0)
            return true;
        // Controller 74 is bit 10 of word 1. For messages other than control changes both words
        // are 0, so their first data byte cannot match by chance.
        const std::uint64_t bit = std::uint64_t{1} << (controller & 63);
        return ((controllers | learnControllers) & bit) != 0;
    }
    return false;
}

// Answers at once from the published snapshot whether the panel takes the message, while the
// handling itself follows later on the panel's thread. Messages from the timing clock upwards are
// ignored without being counted as lost.
bool PanelBase::HandleMidiMessage(int sourceKind, const MidiMessage& message)
{
    const std::uint32_t size = message.GetSize();
    const std::uint8_t* bytes = message.GetData();
    if (size == 0 || bytes[0] >= MidiMessage::kTimingClock)
        return false;
    // A queue item holds three bytes; longer messages are counted as lost and not taken.
    if (size > 3) {
        mLostMidi.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    MidiItem item;
    item.source = static_cast<std::uint8_t>(sourceKind);
    item.size = static_cast<std::uint8_t>(size);
    item.bytes[0] = bytes[0];
    item.bytes[1] = size > 1 ? bytes[1] : 0;
    item.bytes[2] = size > 2 ? bytes[2] : 0;
    // No wake-up: the panel's thread looks at the ring on every turn (at
    // least every PanelThread::kPollIntervalMs).
    if (!mMidiRing.Push(std::move(item))) {
        mLostMidi.fetch_add(1, std::memory_order_relaxed);
        // Not taken, whatever the snapshot says: the panel will never see this message, so it must
        // not claim it.
        return false;
    }
    return SnapshotTakes(sourceKind, item.bytes[0], item.bytes[1]);
}

// Packs the request into one word so that the panel's thread takes it whole: program in bits 0 to
// 6, bank LSB in 7 to 13, MSB in 14 to 20, bankPending in bit 21. MSB 1, LSB 2 and program 3 give
// 16384 + 256 + 3 below the flags. A newer request replaces one not yet taken.
void PanelBase::SelectFavorite(bool bankPending, int bankMsb, int bankLsb, int program)
{
    const std::uint32_t packed = kFavoritePending | (bankPending ? 1u << 21 : 0u) |
                                 (static_cast<std::uint32_t>(bankMsb & 0x7F) << 14) |
                                 (static_cast<std::uint32_t>(bankLsb & 0x7F) << 7) |
                                 static_cast<std::uint32_t>(program & 0x7F);
    mPendingFavorite.store(packed, std::memory_order_release);
    mThread->Wake();
}

bool PanelBase::ServiceMidiHandOff()
{
    bool any = false;
    MidiItem item;
    while (mMidiRing.Pop(item)) {
        any = true;
        // While stopping, the queue is still emptied but the messages are dropped, so none of them
        // reaches objects that are being unbound.
        if ((GetInputBlockReasons() & kBlockStopping) != 0)
            continue;
        // Locked for each message rather than for the whole queue, so other threads can reach the
        // tree between two messages.
        ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
        HandleMidiOnPanelThread(static_cast<MidiMessageSource>(item.source), MidiMessage(item.bytes, item.size));
    }
    // Reading and clearing are one step, so a request stored at the same moment is either taken
    // now or left for the next turn.
    const std::uint32_t favorite = mPendingFavorite.exchange(0, std::memory_order_acq_rel);
    if ((favorite & kFavoritePending) != 0 && (GetInputBlockReasons() & kBlockStopping) == 0) {
        any = true;
        ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
        HandleFavoriteSelection((favorite & (1u << 21)) != 0, static_cast<int>((favorite >> 14) & 0x7F),
                                static_cast<int>((favorite >> 7) & 0x7F), static_cast<int>(favorite & 0x7F));
    }
    return any;
}

bool PanelBase::HandleMidiOnPanelThread(MidiMessageSource source, const MidiMessage& message)
{
    if (message.GetStatus() >= MidiMessage::kTimingClock)
        return false;
    const double now = Now();
    // A dense stream renews the activity at most once per interval, yet every message is still
    // handled.
    if (now - mLastMidiActivityTime >= kMidiActivityIntervalMs) {
        mLastMidiActivityTime = now;
        RegisterActivity();
    }
    return HandleMidi(source, message);
}

// Only sorts and queues; the message is handled when ServiceSysExHandOff drains the queue. False
// means that the factory test is not running, the message is not for it, or the queue did not take
// it.
bool PanelBase::HandleFactoryTestSysEx(const MidiMessage& message, int familyCode)
{
    if (!RunsFactoryTest())
        return false;
    if (FactoryTestSysEx::Classify(message.GetData(), message.GetSize(), mPanelMode, familyCode) ==
        FactoryTestSysEx::Kind::kNotOurs)
        return false;
    return mSysExHandOff.Push(message.GetData(), message.GetSize());
}

bool PanelBase::ServiceSysExHandOff()
{
    return mSysExHandOff.Drain([this](const std::uint8_t* bytes, std::size_t size) {
        if ((GetInputBlockReasons() & kBlockStopping) != 0)
            return;
        // The bytes are handled inside the callback, and HandleRouterSysEx takes the tree lock
        // anew for each message.
        HandleRouterSysEx(MidiMessage(bytes, static_cast<std::uint32_t>(size)));
    }) > 0;
}

bool PanelBase::HandleRouterSysEx(const MidiMessage& message)
{
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    RegisterActivity();
    return HandleSysEx(message);
}

void PanelBase::PublishMidiSnapshot(const PanelMidiSnapshot& snapshot)
{
    // A sequence lock: odd while the words change, so a reader that saw a
    // change reads again.
    mSnapshotSequence.fetch_add(1, std::memory_order_acq_rel);
    // Calls must not overlap: a second writer would make the count even while the words are still
    // changing, and readers would accept a mixture.
    for (int i = 0; i < 3; ++i) {
        // The layout SnapshotTakes unpacks: commands in bits 0 to 7, learning commands in 8 to 15,
        // learning channels in 16 to 31.
        const std::uint32_t kind = std::uint32_t{snapshot.commandMask[i]} |
                                   (std::uint32_t{snapshot.learnCommandMask[i]} << 8) |
                                   (std::uint32_t{snapshot.learnChannelMask[i]} << 16);
        mSnapshotCommands[i].store(kind, std::memory_order_relaxed);
    }
    for (int i = 0; i < 2; ++i) {
        mSnapshotControllers[i].store(snapshot.controllerMask[i], std::memory_order_relaxed);
        mSnapshotLearnControllers[i].store(snapshot.learnControllerMask[i], std::memory_order_relaxed);
    }
    // Even again. The release order makes the words visible to a reader that sees this count.
    mSnapshotSequence.fetch_add(1, std::memory_order_release);
}

// ----- Edits. -----

void PanelBase::BeginUndoTransaction(Object* object, const std::string& name)
{
    if (!mUndoableEdits || object == nullptr)
        return;
    if (UndoManagerBase* manager = object->GetUndoManager())
        manager->BeginNewTransaction(name);
    // Remembered even when the object has no undo manager, so later edits of it do not try to open
    // a transaction each time.
    mLastEditedObjectId = object->GetID();
}

bool PanelBase::IsLastEditedObject(Object* object) const
{
    return object != nullptr && object->GetID() == mLastEditedObjectId;
}

// Successive undoable edits of one object join the same transaction; another object or
// newTransaction starts a new one. Direct changes leave the remembered object as it is, so they do
// not split a running series.
void PanelBase::SetObjectValue(Object* object, const ParameterValue& value, bool undoable, bool newTransaction)
{
    if (object == nullptr)
        return;
    if (!undoable) {
        object->SetValue(value, Object::DIRECT);
        return;
    }
    if (mUndoableEdits && (newTransaction || object->GetID() != mLastEditedObjectId))
        BeginUndoTransaction(object, std::string(kValueChangePrefix) + object->GetName());
    // With undoable edits switched off for the panel, even an undoable request becomes a direct
    // change.
    object->SetValue(value, mUndoableEdits ? Object::EDIT : Object::DIRECT);
}

// As in SetObjectValue, steps on the object edited last join its open transaction. With
// skipInvalid the target is worked out here, so that values the descriptor rejects are stepped
// over.
void PanelBase::SetObjectValueByRelativeSteps(Object* object, int steps, bool coarse, bool undoable, bool skipInvalid)
{
    if (object == nullptr)
        return;
    const bool edit = undoable && mUndoableEdits;
    if (edit && object->GetID() != mLastEditedObjectId)
        BeginUndoTransaction(object, std::string(kValueChangePrefix) + object->GetName());
    const Object::ChangeType changeType = edit ? Object::EDIT : Object::DIRECT;
    if (!skipInvalid) {
        object->SetValueByRelativeSteps(steps, coarse, changeType);
        return;
    }
    const ValueDescriptor* descriptor = object->GetParameterDescriptor();
    const ParameterValue current = object->GetValue();
    const int currentInt = current.GetType() == ParameterValue::INT ? current.GetAsInt() : 0;
    ParameterValue candidate = descriptor->ApplyRelativeSteps(ParameterValue(currentInt), steps, coarse);
    // Searches on in the direction of the turn. If 4 is the result of one step up from 3 and only
    // 0, 3 and 7 are valid, it tries 5 and 6 and settles on 7.
    if (!descriptor->IsValidValue(candidate) && steps != 0) {
        const int direction = steps < 1 ? -1 : 1;
        const int minimum = descriptor->GetMinimumValue().GetAsInt();
        const int maximum = descriptor->GetMaximumValue().GetAsInt();
        const long long start = candidate.GetAsInt();
        // Counts in 64 bits, so stepping past a limit at the end of the int range ends the loop
        // instead of overflowing.
        for (long long next = start + direction; direction < 0 ? next >= minimum : next <= maximum; next += direction) {
            const ParameterValue trial(static_cast<std::int32_t>(next));
            if (descriptor->IsValidValue(trial)) {
                candidate = trial;
                break;
            }
        }
    }
    object->SetValue(candidate, changeType);
}

void PanelBase::LogObjectMessage(Object* object, const std::string& text)
{
    if (!mObjectLogging || object == nullptr)
        return;
    std::printf("Panel: %s: %s\n", object->GetFullPath().c_str(), text.c_str());
    // Flushed so that the line appears at once even when the output is buffered.
    std::fflush(stdout);
}

} // namespace Quorvane
