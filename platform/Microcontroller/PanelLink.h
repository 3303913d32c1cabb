#pragma once

#include "System/Thread.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/PanelCommands.h"
#include "platform/Microcontroller/SpiTransport.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace Quorvane::TovikPi {

// An input event of a panel controller, decoded from the panel link.
struct PanelInputEvent {
    enum Kind : int { kSwitch = 0, kRotary = 1, kAnalog = 2, kTwoAxis = 3 };
    int mcu = 0;  // 0 or 1
    Kind kind = kSwitch;
    int code = 0;
    bool pressed = false;  // switch
    int steps = 0;         // rotary, signed
    int speed = 0;         // rotary
    int value = 0;         // analog, 0..16383
    int flag = 0;          // two-axis
    int x = 0, y = 0, rawX = 0, rawY = 0;

    // The event a message carries; nothing for other messages.
    static std::optional<PanelInputEvent> Decode(int mcu, const McuProtocol::PanelMessage& message);
};

// The link to the two panel controllers in normal running: the thread
// "Panel Communication" clocks an SPI frame to each controller every
// millisecond, sending what Send queued and handing what came back to the
// listener, in order, on that thread.
class PanelLink : public Thread {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void HandlePanelInput(const PanelInputEvent& event) = 0;
        // Messages that are not inputs (version replies, unknown types).
        virtual void HandlePanelMessage(int mcu, const McuProtocol::PanelMessage& message) {}
    };

    static constexpr const char* kThreadName = "Panel Communication";
    static constexpr std::size_t kMaxQueuedBytes = 65536;

    // Transports are not owned; a null one is skipped.
    PanelLink(SpiTransport* panel0, SpiTransport* panel1, Listener* listener);
    ~PanelLink() override;

    // Queues framed message bytes for a controller (any thread). False when
    // that controller has no transport or its queue is full.
    bool Send(int mcu, const std::vector<std::uint8_t>& messageBytes);
    // Runs one exchange with both controllers (the thread's step; for tests
    // without the thread).
    void Poll();
    // Waits until every byte queued before the call has been transferred to
    // its controller (which has then handled its messages). False when that
    // did not happen within `timeoutMs`. A timeout of 0 (or less) only
    // looks: it answers at once, without a wait on the condition (which
    // enters the kernel even with nothing to wait for).
    bool WaitUntilSent(int timeoutMs);

    std::uint64_t GetTransferFailureCount() const { return mFailures.load(std::memory_order_relaxed); }

protected:
    void Run() override;

private:
    SpiTransport* mTransports[2];
    Listener* mListener;
    McuProtocol::PanelStreamParser mParsers[2];
    std::mutex mQueueMutex;
    std::condition_variable mQueueDrained;
    std::vector<std::uint8_t> mQueues[2];
    // Bytes ever queued and ever transferred, per controller.
    std::uint64_t mQueuedBytes[2] = {0, 0};
    std::uint64_t mSentBytes[2] = {0, 0};
    std::atomic<std::uint64_t> mFailures{0};
    bool mReportedFailure = false;
};

} // namespace Quorvane::TovikPi
