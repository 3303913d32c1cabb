/*
 * Carries decoded controller events to the panel's inputs, and LED and screen commands back to the
 * link. HandlePanelInput puts an event in mRing and wakes the panel's thread, whose Service pops
 * it and lets Dispatch look it up and call the panel under the tree lock. LED commands the link
 * refuses stay in mHeldLeds until Service or Flush retries them; screen commands are not held. The
 * wait methods compare snapshots of mPushed and mTurns with what Service has counted since, and
 * spend one deadline across their steps.
 */
#include "UI/Panel/Hardware/PanelMessageProcessor.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "Engine/Context/Context.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/MicroControllers.h"

namespace Quorvane {

using TovikPi::PanelInputEvent;
namespace PanelCommands = TovikPi::PanelCommands;

namespace {

PanelCommands::LedColour ToLink(const LedColour& colour)
{
    return {colour.red, colour.green, colour.blue};
}

// Whole milliseconds left, rounded down and never negative: 0.9 ms left gives 0, and so does a
// deadline already past, so the result can serve as a timeout.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Room for an LED's commands: three channels' levels and trims, or blinks.
constexpr std::size_t kLedCommandBytes = 32;

} // namespace

// The description is copied, so descriptors handed out by pointer live as long as the processor. A
// negative input count gives an empty mForceNext, and the index then keeps no entry.
PanelMessageProcessor::PanelMessageProcessor(PanelBase& panel, const PanelHardwareDescription& description)
    : mPanel(panel)
    , mDescription(description)
    , mIndex(description.inputMap, description.inputCount)
    , mForceNext(static_cast<std::size_t>(std::max(description.inputCount, 0)), 0)
{
}

PanelMessageProcessor::~PanelMessageProcessor()
{
    StopLink();
    // The link goes first, while the ring, counters and mutexes its listener calls use still
    // exist; by member order alone they would be destroyed before it.
    mLink.reset();
}

bool PanelMessageProcessor::Start(TovikPi::MicroControllers* controllers)
{
    if (controllers == nullptr || mLink != nullptr)
        return false;
    mStopped.store(false, std::memory_order_release);
    mLink = std::make_unique<TovikPi::PanelLink>(controllers->GetPanelTransport(0), controllers->GetPanelTransport(1),
                                                 this);
    mPanel.GetThread().AddSource(this);
    // The flags are set before the link starts, so the first answer to the requests below finds
    // its input marked. The bounds check keeps an entry with a bad input number from writing
    // outside mForceNext.
    for (const PanelInputMapEntry& entry : mDescription.inputMap) {
        if (entry.kind == PanelInputEvent::kAnalog && entry.input >= 0 &&
            static_cast<std::size_t>(entry.input) < mForceNext.size())
            mForceNext[static_cast<std::size_t>(entry.input)] = 1;
    }
    for (int mcu = 0; mcu < 2; ++mcu) {
        std::vector<std::uint8_t> request;
        TovikPi::McuProtocol::AppendPanelMessage(request, TovikPi::McuProtocol::kInputStateRequest, {});
        mLink->Send(mcu, request);
    }
    return mLink->Start(5, Thread::kPolicyOther, -1);
}

void PanelMessageProcessor::StopLink()
{
    // Set before the link is stopped, so Dispatch already discards what is left in the ring while
    // the link winds down.
    mStopped.store(true, std::memory_order_release);
    if (mLink != nullptr)
        mLink->Stop(Thread::kDefaultStopTimeoutMs);
}

void PanelMessageProcessor::Stop()
{
    StopLink();
    mPanel.GetThread().RemoveSource(this);
}

void PanelMessageProcessor::HandlePanelInput(const PanelInputEvent& event)
{
    PanelInputEvent copy = event;
    if (!mRing.Push(std::move(copy))) {
        mRingFull.fetch_add(1, std::memory_order_relaxed);
        Drop(event, "the panel's thread is behind");
        return;
    }
    // Counted only after a successful push: an event refused by a full ring must not raise the
    // target of WaitForEvents, since Service would never handle it.
    mPushed.fetch_add(1, std::memory_order_acq_rel);
    mPanel.GetThread().Wake();
}

void PanelMessageProcessor::HandlePanelMessage(int mcu, const TovikPi::McuProtocol::PanelMessage& message)
{
    mOtherMessages.fetch_add(1, std::memory_order_relaxed);
}

bool PanelMessageProcessor::Service()
{
    {
        // The counter changes under the mutex although it is atomic: otherwise a waiter could test
        // its condition, miss the notification and sleep on towards its deadline.
        std::lock_guard lock(mHandledMutex);
        mTurns.fetch_add(1, std::memory_order_acq_rel);
    }
    mHandledChanged.notify_all();
    bool any = false;
    PanelInputEvent event;
    while (mRing.Pop(event)) {
        any = true;
        Dispatch(event);
        {
            std::lock_guard lock(mHandledMutex);
            // Raised after Dispatch returns, for dropped events too, so mHandled can catch up with
            // mPushed whatever became of an event.
            mHandled.fetch_add(1, std::memory_order_acq_rel);
        }
        mHandledChanged.notify_all();
    }
    // The retry stands on the left because || would skip it whenever events had been handled.
    return RetryHeldLeds() || any;
}

void PanelMessageProcessor::Drop(const PanelInputEvent& event, const char* why)
{
    mDropped.fetch_add(1, std::memory_order_relaxed);
    if (!mReportedDrop.exchange(true))
        std::fprintf(stderr, "ERROR: panel: dropped an input event of Panel %d (kind %d, code %d): %s\n", event.mcu,
                     static_cast<int>(event.kind), event.code, why);
}

void PanelMessageProcessor::Dispatch(const PanelInputEvent& event)
{
    // The look-up and the entry under one hold of the tree lock, under which
    // the inputs are deleted too: an input found here lives until the entry
    // returns, and after a stop nothing is handed over.
    ObjectTreeLock::WriteGuard tree(mPanel.GetEngineContext().GetObjectTreeLock());
    // This is not counted as a drop. Service still counts the event as handled, so waiters get
    // past it.
    if (mStopped.load(std::memory_order_acquire))
        return;
    const PanelInputMapEntry* entry = mIndex.Find(event.mcu, event.kind, event.code);
    if (entry == nullptr) {
        Drop(event, "no input has that address");
        return;
    }
    PanelObjectInput* input = mPanel.GetInput(entry->input);
    if (input == nullptr) {
        Drop(event, "the input does not exist");
        return;
    }
    switch (event.kind) {
    case PanelInputEvent::kSwitch:
        mPanel.HandleSwitchInputLocked(input, event.pressed ? 1 : 0);
        return;
    case PanelInputEvent::kRotary:
        if (event.steps < -64 || event.steps > 63 || event.speed < 0 || event.speed > 127) {
            Drop(event, "encoder values out of range");
            return;
        }
        mPanel.HandleRotaryEncoderInputLocked(input, EncoderDelta{event.steps, static_cast<float>(event.speed)});
        return;
    case PanelInputEvent::kAnalog: {
        if (event.value < 0 || event.value > 16383) {
            Drop(event, "analog value out of range");
            return;
        }
        // The index keeps only inputs from 0 to inputCount - 1, so this stays inside mForceNext.
        // The first reading in range uses the flag up; a reading out of range has returned above
        // and leaves it set.
        std::uint8_t& force = mForceNext[static_cast<std::size_t>(entry->input)];
        const bool forced = force != 0;
        force = 0;
        mPanel.HandleAnalogInputLocked(input, forced, static_cast<float>(event.value) / kAnalogFullScale);
        return;
    }
    case PanelInputEvent::kTwoAxis: {
        // All four coordinates are checked before the position is built, so one bad raw value
        // drops the whole event.
        for (int value : {event.x, event.y, event.rawX, event.rawY}) {
            if (value < 0 || value > 16383) {
                Drop(event, "two-axis values out of range");
                return;
            }
        }
        if (event.flag < 0 || event.flag > 127) {
            Drop(event, "two-axis flag out of range");
            return;
        }
        XYPosition position;
        position.flag = static_cast<std::uint8_t>(event.flag);
        position.x = static_cast<float>(event.x) / kAnalogFullScale;
        position.y = static_cast<float>(event.y) / kAnalogFullScale;
        // Inversion mirrors only the scaled axis: an x of 16383 scales to 1.0 and becomes 0.0,
        // while rawX is passed on as it came.
        if (entry->invertX)
            position.x = 1.0f - position.x;
        if (entry->invertY)
            position.y = 1.0f - position.y;
        position.rawX = event.rawX;
        position.rawY = event.rawY;
        mPanel.HandleXYInputLocked(input, position);
        return;
    }
    }
    Drop(event, "unknown kind");
}

const PanelCommands::LedDescriptor* PanelMessageProcessor::GetLedDescriptor(int led) const
{
    if (led < 0 || static_cast<std::size_t>(led) >= mDescription.leds.size())
        return nullptr;
    const auto& entry = mDescription.leds[static_cast<std::size_t>(led)];
    return entry ? &*entry : nullptr;
}

void PanelMessageProcessor::SendLed(int led, std::vector<std::uint8_t> bytes)
{
    const PanelCommands::LedDescriptor* descriptor = GetLedDescriptor(led);
    if (descriptor == nullptr || bytes.empty())
        return;
    // The lock covers both the send and the change to the map, so a retry cannot slip in between
    // and send older bytes after newer ones.
    std::lock_guard lock(mHeldMutex);
    // The newest state wins: what was held back for this LED is dropped
    // whether the new commands go now or are held in its place.
    if (mLink != nullptr && mLink->Send(descriptor->mcu, bytes))
        mHeldLeds.erase(led);
    else
        mHeldLeds[led] = std::move(bytes);
}

bool PanelMessageProcessor::RetryHeldLeds()
{
    std::lock_guard lock(mHeldMutex);
    if (mHeldLeds.empty() || mLink == nullptr)
        return false;
    bool sent = false;
    for (auto it = mHeldLeds.begin(); it != mHeldLeds.end();) {
        const PanelCommands::LedDescriptor* descriptor = GetLedDescriptor(it->first);
        // Commands for an LED without wiring are discarded, as they have no controller to go to. A
        // refused command stays for a later turn, and the LEDs after it are still tried.
        if (descriptor == nullptr || mLink->Send(descriptor->mcu, it->second)) {
            it = mHeldLeds.erase(it);
            sent = true;
        } else {
            ++it;
        }
    }
    return sent;
}

std::size_t PanelMessageProcessor::GetHeldLedCount() const
{
    std::lock_guard lock(mHeldMutex);
    return mHeldLeds.size();
}

void PanelMessageProcessor::SendLedLevel(int led, int fadeMs, int maxBrightness, const LedColour& colour)
{
    const PanelCommands::LedDescriptor* descriptor = GetLedDescriptor(led);
    if (descriptor == nullptr)
        return;
    PanelCommands::LedDescriptor wiring = *descriptor;
    wiring.maxBrightness = maxBrightness;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kLedCommandBytes);
    PanelCommands::AppendLedLevel(bytes, wiring, fadeMs, ToLink(colour));
    SendLed(led, std::move(bytes));
}

void PanelMessageProcessor::SendLedLevelAndTrim(int led, int fadeMs, int brightness, const LedColour& colour)
{
    const PanelCommands::LedDescriptor* descriptor = GetLedDescriptor(led);
    if (descriptor == nullptr)
        return;
    PanelCommands::LedDescriptor wiring = *descriptor;
    wiring.maxBrightness = brightness;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kLedCommandBytes);
    PanelCommands::AppendLedLevel(bytes, wiring, fadeMs, ToLink(colour));
    // Level and trim travel in one buffer. Sent apart, a refused trim would replace a held level,
    // since mHeldLeds keeps one entry per LED.
    PanelCommands::AppendLedTrim(bytes, wiring, brightness);
    SendLed(led, std::move(bytes));
}

void PanelMessageProcessor::SendLedBlink(int led, int time1Ms, int time2Ms, const LedColour& colour1,
                                         const LedColour& colour2)
{
    const PanelCommands::LedDescriptor* descriptor = GetLedDescriptor(led);
    if (descriptor == nullptr)
        return;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kLedCommandBytes);
    PanelCommands::AppendLedBlink(bytes, *descriptor, time1Ms, time2Ms, ToLink(colour1), ToLink(colour2));
    SendLed(led, std::move(bytes));
}

bool PanelMessageProcessor::SendScreen(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return true;
    if (mLink != nullptr && mLink->Send(TovikPi::McuProtocol::kDisplayMcu, bytes))
        return true;
    // Unlike LED commands, refused screen bytes are not kept here; the false result tells the
    // caller they did not go out.
    mScreenRefused.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool PanelMessageProcessor::Flush(int timeoutMs)
{
    if (mLink == nullptr)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each pass waits at most 50 ms so that held LED commands are offered again as room appears:
    // with 120 ms left and the link busy throughout, the waits are about 50, 50 and 20 ms.
    for (;;) {
        RetryHeldLeds();
        if (GetHeldLedCount() == 0)
            return mLink->WaitUntilSent(RemainingMs(deadline));
        // Room comes as the link transfers what it holds.
        if (!mLink->WaitUntilSent(std::min(RemainingMs(deadline), 50)) && RemainingMs(deadline) == 0)
            return false;
    }
}

bool PanelMessageProcessor::WaitForEvents(Deadline deadline)
{
    // The target is fixed at entry, so events pushed later do not prolong the wait: with 12 pushed
    // and 9 handled, it ends after three more.
    const std::uint64_t target = mPushed.load(std::memory_order_acquire);
    std::unique_lock lock(mHandledMutex);
    return mHandledChanged.wait_until(lock, deadline,
                                      [&] { return mHandled.load(std::memory_order_acquire) >= target; });
}

// Must be called off the panel's thread, which would otherwise block the very turns it waits for.
// With mTurns at 7 the target is 9: turn 8 begins after the call, and the start of turn 9 shows
// that it has ended.
bool PanelMessageProcessor::WaitForPanelTurn(Deadline deadline)
{
    // Turn n may be under way (begun before the call); turn n + 1 begins
    // after the call, and it has ended once turn n + 2 begins.
    const std::uint64_t target = mTurns.load(std::memory_order_acquire) + 2;
    mPanel.GetThread().Wake();
    std::unique_lock lock(mHandledMutex);
    return mHandledChanged.wait_until(lock, deadline,
                                      [&] { return mTurns.load(std::memory_order_acquire) >= target; });
}

bool PanelMessageProcessor::WaitForSubrateTasks(Deadline deadline)
{
    // Each drain runs what each ring held when that ring's turn came, the
    // shared ring (this thread's) last: a marker run means the rings drained
    // before it in that pass; a second marker, posted once the first has
    // run, runs only after a whole later pass, which takes in every ring
    // what had been posted before the first.
    SubrateTaskQueue& queue = mPanel.GetEngineContext().GetSubrateTaskQueue();
    for (int marker = 0; marker < 2; ++marker) {
        // The posted task shares ownership of the promise, so a marker that runs after this method
        // has timed out still has a valid one to set. Each marker needs its own, as a promise can
        // be set only once.
        auto ran = std::make_shared<std::promise<void>>();
        std::future<void> done = ran->get_future();
        while (!queue.Post(nullptr, [ran] { ran->set_value(); })) {
            // A full ring empties as the drain goes on.
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (done.wait_until(deadline) != std::future_status::ready)
            return false;
    }
    return true;
}

bool PanelMessageProcessor::WaitUntilHandled(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The order follows the work: events are handled, a panel turn runs what they raised, then the
    // sub-rate tasks run. Flush comes last to cover the commands sent on the way. A slow step
    // leaves less time for the rest.
    if (!WaitForEvents(deadline) || !WaitForPanelTurn(deadline) || !WaitForSubrateTasks(deadline))
        return false;
    return Flush(RemainingMs(deadline));
}

bool PanelMessageProcessor::WaitUntilSettled(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // On the test clock an armed delay waits for the clock, not for us.
    const bool countArmed = !SharedThreadTimer::IsTestClockInUse();
    // Waited for once, outside the loop: the rounds below follow up work already set off, not
    // events that arrive later.
    if (!WaitForEvents(deadline))
        return false;
    for (;;) {
        const PanelSettlingDelays::Look before = PanelSettlingDelays::LookAt(mPanel, countArmed);
        if (before.pending) {
            // Until it has fired and handed its work on; then a round for
            // that work.
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // The panel's work, the sub-rate tasks it posted, and what those
        // handed back to the panel.
        if (!WaitForPanelTurn(deadline) || !WaitForSubrateTasks(deadline) || !WaitForPanelTurn(deadline))
            return false;
        const PanelSettlingDelays::Look after = PanelSettlingDelays::LookAt(mPanel, countArmed);
        // Finding no delay pending is not enough, as one may have been armed and fired within the
        // round and left work behind. If firings went from 4 to 5, another round runs.
        if (!after.pending && after.firings == before.firings)
            break;
    }
    return Flush(RemainingMs(deadline));
}

} // namespace Quorvane
