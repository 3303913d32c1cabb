#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/Context/SpscRing.h"
#include "UI/Panel/Hardware/PanelHardwareDescription.h"
#include "UI/Panel/Hardware/PanelInputIndex.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelThread.h"
#include "platform/Microcontroller/PanelLink.h"

namespace Quorvane {

class PanelBase;

namespace TovikPi {
class MicroControllers;
}

// The link between a panel and its two panel controllers: it runs the
// PanelLink ("Panel Communication") on the controllers' transports, hands
// every input event the link decodes to the panel's thread through a
// preallocated ring (so clocking the SPI frames never waits for the tree
// lock), and there finds the event's input by (controller, kind, code) and
// calls the panel's entries. It also sends the LEDs' and the screen's
// commands.
//
// Controller bytes are outside input: an event in no index entry, or whose
// input does not exist, is dropped and counted (an "ERROR:" line the first
// time); a full ring drops and counts too.
//
// LEDs: the processor keeps the newest commands of an LED that the link had
// no room for and sends them again on the panel's thread's next turns, so a
// full queue never leaves an LED showing a stale state.
class PanelMessageProcessor : public TovikPi::PanelLink::Listener, public PanelThread::Source {
public:
    static constexpr std::size_t kRingSize = 1024;
    static constexpr float kAnalogFullScale = 16383.0f;

    PanelMessageProcessor(PanelBase& panel, const PanelHardwareDescription& description);
    // Stops the link first.
    ~PanelMessageProcessor() override;

    // Creates the link on the controllers' two panel transports, joins the
    // panel's thread as its source (call while that thread does not run),
    // starts the link and asks each controller for its analog inputs (0x85);
    // the answers arrive forced. False without controllers.
    bool Start(TovikPi::MicroControllers* controllers);
    // Stops the link's thread; no event is handed over after it returns.
    void StopLink();
    // StopLink, and leaves the panel's thread (call once that thread has
    // stopped).
    void Stop();
    bool IsStarted() const { return mLink != nullptr; }

    // ----- The link's listener ("Panel Communication"). -----
    void HandlePanelInput(const TovikPi::PanelInputEvent& event) override;
    void HandlePanelMessage(int mcu, const TovikPi::McuProtocol::PanelMessage& message) override;

    // ----- The panel's thread. -----
    // Handles the events in the ring and sends the LED commands held back.
    bool Service() override;
    // Handles one decoded event at once (the ring's consumer; fuzzing and
    // tests without the link).
    void Dispatch(const TovikPi::PanelInputEvent& event);

    // ----- LEDs and screen (the panel's thread). -----
    // The LED's wiring; null when it has none.
    const TovikPi::PanelCommands::LedDescriptor* GetLedDescriptor(int led) const;
    void SendLedLevel(int led, int fadeMs, int maxBrightness, const LedColour& colour);
    void SendLedLevelAndTrim(int led, int fadeMs, int brightness, const LedColour& colour);
    void SendLedBlink(int led, int time1Ms, int time2Ms, const LedColour& colour1, const LedColour& colour2);
    // Framed screen commands to the controller that owns the display.
    bool SendScreen(const std::vector<std::uint8_t>& bytes);
    // Waits (up to `timeoutMs`) until the LED commands held back have gone
    // to the link and the link has transferred everything queued.
    bool Flush(int timeoutMs);

    // Returns once every event that had reached the link before the call has
    // been handled on the panel's thread, the sub-rate tasks that handling
    // posted have run, and every command it sent has been transferred to the
    // controllers. False when that did not happen within `timeoutMs`.
    bool WaitUntilHandled(int timeoutMs);
    // WaitUntilHandled, and then until nothing that work set off is still
    // pending: the panel's settling delays (PanelSettlingDelays: a deferred
    // page change, a redraw delay) have fired and their work, the drawing it
    // causes and the sub-rate tasks it posts have run, round after round
    // until a round starts and ends with no delay pending and none fired in
    // it; then every command sent is transferred. On the timers' test clock
    // an armed delay is not waited for (its time comes with the clock);
    // `advance-clock` and a `sync` after it settle it. False when that did
    // not happen within `timeoutMs`.
    bool WaitUntilSettled(int timeoutMs);

    // ----- Counters. -----
    std::uint64_t GetDroppedEventCount() const { return mDropped.load(std::memory_order_relaxed); }
    std::uint64_t GetRingFullCount() const { return mRingFull.load(std::memory_order_relaxed); }
    std::uint64_t GetHandledEventCount() const { return mHandled.load(std::memory_order_acquire); }
    std::uint64_t GetOtherMessageCount() const { return mOtherMessages.load(std::memory_order_relaxed); }
    std::uint64_t GetScreenRefusedCount() const { return mScreenRefused.load(std::memory_order_relaxed); }
    std::size_t GetHeldLedCount() const;

    TovikPi::PanelLink* GetLink() const { return mLink.get(); }
    const PanelInputIndex& GetIndex() const { return mIndex; }
    const PanelHardwareDescription& GetDescription() const { return mDescription; }

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // The events that had reached the link handled.
    bool WaitForEvents(Deadline deadline);
    // A turn of the panel's thread that began after the call has ended: the
    // signals raised and the work posted before the call have run.
    bool WaitForPanelTurn(Deadline deadline);
    // The sub-rate tasks posted before the call (from any thread) have run.
    bool WaitForSubrateTasks(Deadline deadline);
    void Drop(const TovikPi::PanelInputEvent& event, const char* why);
    void SendLed(int led, std::vector<std::uint8_t> bytes);
    bool RetryHeldLeds();

    PanelBase& mPanel;
    const PanelHardwareDescription mDescription;
    const PanelInputIndex mIndex;
    std::unique_ptr<TovikPi::PanelLink> mLink;
    SpscRing<TovikPi::PanelInputEvent, kRingSize> mRing;
    // Analog inputs whose next reading is delivered forced (the answer to
    // the input state request), by input.
    std::vector<std::uint8_t> mForceNext;
    std::map<int, std::vector<std::uint8_t>> mHeldLeds;  // the panel's thread
    mutable std::mutex mHeldMutex;                       // guards mHeldLeds for the counters

    std::atomic<std::uint64_t> mPushed{0};
    std::atomic<std::uint64_t> mHandled{0};
    // Turns of the panel's thread begun (counted in Service, the first work
    // of a turn).
    std::atomic<std::uint64_t> mTurns{0};
    std::mutex mHandledMutex;
    std::condition_variable mHandledChanged;
    std::atomic<std::uint64_t> mDropped{0};
    std::atomic<std::uint64_t> mRingFull{0};
    std::atomic<std::uint64_t> mOtherMessages{0};
    std::atomic<std::uint64_t> mScreenRefused{0};
    std::atomic<bool> mReportedDrop{false};
    std::atomic<bool> mStopped{false};
};

} // namespace Quorvane
