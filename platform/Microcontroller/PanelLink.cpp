/*
 * Moves bytes between two send queues, one per panel controller, and their SPI transports, and
 * turns what comes back into input events or plain messages for a listener. Send appends under
 * mQueueMutex; Poll copies one frame's worth out, transfers it without the lock, and only then
 * removes the bytes and adds them to the sent count. WaitUntilSent compares running totals, so it
 * can finish while other threads keep queuing.
 */
#include "platform/Microcontroller/PanelLink.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Quorvane::TovikPi {

using namespace McuProtocol;

std::optional<PanelInputEvent> PanelInputEvent::Decode(int mcu, const PanelMessage& message)
{
    PanelInputEvent event;
    event.mcu = mcu;
    event.code = message.Value14(0);
    switch (message.type) {
    case kSwitchEvent:
        if (message.payload.size() < 3)
            return std::nullopt;
        event.kind = kSwitch;
        event.pressed = message.Byte(2) != 0;
        return event;
    case kRotaryEvent:
        if (message.payload.size() < 4)
            return std::nullopt;
        event.kind = kRotary;
        // The byte is offset by 64 so that it can carry a sign: 67 gives 3 steps, 61 gives -3.
        event.steps = message.Byte(2) - 64;
        event.speed = message.Byte(3);
        return event;
    case kAnalogEvent:
        if (message.payload.size() < 4)
            return std::nullopt;
        event.kind = kAnalog;
        event.value = message.Value14(2);
        return event;
    case kTwoAxisEvent:
        // Two bytes of code, one of flag and four values of two bytes each: 2 + 1 + 8 = 11.
        if (message.payload.size() < 11)
            return std::nullopt;
        event.kind = kTwoAxis;
        event.flag = message.Byte(2);
        event.x = message.Value14(3);
        event.y = message.Value14(5);
        event.rawX = message.Value14(7);
        event.rawY = message.Value14(9);
        return event;
    default:
        return std::nullopt;
    }
}

PanelLink::PanelLink(SpiTransport* panel0, SpiTransport* panel1, Listener* listener)
    : Thread(kThreadName)
    , mTransports{panel0, panel1}
    , mListener(listener)
{
}

PanelLink::~PanelLink()
{
    // Run uses the members of this class, so the thread has to end before they are destroyed.
    Stop(kDefaultStopTimeoutMs);
}

bool PanelLink::Send(int mcu, const std::vector<std::uint8_t>& messageBytes)
{
    if (mcu < 0 || mcu > 1 || mTransports[mcu] == nullptr)
        return false;
    std::lock_guard lock(mQueueMutex);
    // A message is queued whole or not at all, so the controller never gets a cut-off one from a
    // full queue.
    if (mQueues[mcu].size() + messageBytes.size() > kMaxQueuedBytes)
        return false;
    mQueues[mcu].insert(mQueues[mcu].end(), messageBytes.begin(), messageBytes.end());
    mQueuedBytes[mcu] += messageBytes.size();
    return true;
}

bool PanelLink::WaitUntilSent(int timeoutMs)
{
    std::unique_lock lock(mQueueMutex);
    // The targets are fixed here; bytes queued after this point raise mQueuedBytes but not what
    // this call waits for.
    const std::uint64_t wanted[2] = {mQueuedBytes[0], mQueuedBytes[1]};
    const auto sent = [&] { return mSentBytes[0] >= wanted[0] && mSentBytes[1] >= wanted[1]; };
    if (timeoutMs <= 0)
        return sent();
    return mQueueDrained.wait_for(lock, std::chrono::milliseconds(timeoutMs), sent);
}

void PanelLink::Poll()
{
    for (int mcu = 0; mcu < 2; ++mcu) {
        if (mTransports[mcu] == nullptr)
            continue;
        std::uint8_t send[kSpiFrameBytes] = {};
        std::uint8_t receive[kSpiFrameBytes] = {};
        std::size_t taken = 0;
        {
            std::lock_guard lock(mQueueMutex);
            taken = std::min(kSpiFrameBytes, mQueues[mcu].size());
            std::copy_n(mQueues[mcu].begin(), taken, send);
        }
        if (!mTransports[mcu]->Transfer(send, receive, kSpiFrameBytes)) {
            // The bytes stay queued for the next frame.
            mFailures.fetch_add(1, std::memory_order_relaxed);
            if (!mReportedFailure) {
                mReportedFailure = true;
                std::fprintf(stderr, "ERROR: panel link: SPI transfer to Panel %d failed\n", mcu);
            }
            continue;
        }
        if (taken > 0) {
            {
                std::lock_guard lock(mQueueMutex);
                // Send only appends at the end, so the first `taken` bytes are still the ones just
                // transferred. This holds only while a single thread calls Poll.
                mQueues[mcu].erase(mQueues[mcu].begin(), mQueues[mcu].begin() + static_cast<std::ptrdiff_t>(taken));
                mSentBytes[mcu] += taken;
            }
            mQueueDrained.notify_all();
        }
        std::vector<PanelMessage> messages;
        mParsers[mcu].Feed(receive, kSpiFrameBytes, messages);
        if (mListener == nullptr)
            continue;
        for (const PanelMessage& message : messages) {
            // An input message with too short a payload also fails to decode and goes to
            // HandlePanelMessage.
            if (const auto event = PanelInputEvent::Decode(mcu, message))
                mListener->HandlePanelInput(*event);
            else
                mListener->HandlePanelMessage(mcu, message);
        }
    }
}

void PanelLink::Run()
{
    while (!ShouldStop()) {
        Poll();
        WaitForStopRequest(1);
    }
}

} // namespace Quorvane::TovikPi
