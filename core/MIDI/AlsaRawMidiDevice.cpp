/*
 * Opens an ALSA raw MIDI port and moves bytes in both directions. Outgoing messages go through
 * RawMidiOutputWriter, which reaches the ALSA handle by way of a small port adapter; incoming
 * bytes are read after a poll, parsed and delivered as messages. The two directions share one
 * failure flag: once either finds the port gone, SendMessage refuses further messages, and nothing
 * here clears the flag again. A mutex keeps concurrent senders from interleaving their bytes,
 * while the input side takes no lock.
 */
#include "MIDI/AlsaRawMidiDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "MIDI/RawMidiOutputWriter.h"

namespace Quorvane {

namespace {

constexpr int kOutputWaitMs = 10;

bool IsGone(long result)
{
    return RawMidiOutputWriter::IsGone(result);
}

// The ALSA side of an output for the writer.
class AlsaOutputPort : public RawMidiOutputWriter::Port {
public:
    explicit AlsaOutputPort(snd_rawmidi_t* output) : mOutput(output) {}

    std::size_t GetBufferSize() override
    {
        snd_rawmidi_params_t* params = nullptr;
        // Allocated on the stack, so neither return path has anything to free.
        snd_rawmidi_params_alloca(&params);
        if (snd_rawmidi_params_current(mOutput, params) < 0)
            return 0;
        return snd_rawmidi_params_get_buffer_size(params);
    }

    long GetRoom() override
    {
        snd_rawmidi_status_t* status = nullptr;
        snd_rawmidi_status_alloca(&status);
        const int result = snd_rawmidi_status(mOutput, status);
        // A negative ALSA error is passed on in place of the byte count, so the caller has to
        // check the sign before using it as room.
        if (result < 0)
            return result;
        return static_cast<long>(snd_rawmidi_status_get_avail(status));
    }

    long Write(const std::uint8_t* bytes, std::size_t size) override
    {
        return static_cast<long>(snd_rawmidi_write(mOutput, bytes, size));
    }

    void WaitForRoom(int timeoutMs) override
    {
        // The driver reports writable as soon as one byte fits, so polling
        // would spin while a longer message waits; the wire drains about
        // three bytes a millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 1)));
    }

    std::int64_t GetMilliseconds() override
    {
        // The steady clock does not follow changes of the system time, so a wait measured with it
        // keeps its length; only differences between two values mean anything.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    snd_rawmidi_t* mOutput;
};

} // namespace

std::shared_ptr<AlsaRawMidiDevice> AlsaRawMidiDevice::Open(const std::string& alsaName, const std::string& portId,
                                                           const std::string& name, bool input, bool output,
                                                           std::string& error)
{
    if (!input && !output) {
        error = "the port has neither input nor output";
        return nullptr;
    }
    snd_rawmidi_t* in = nullptr;
    snd_rawmidi_t* out = nullptr;
    // A null handle pointer tells ALSA to leave that direction closed. Non-blocking mode is what
    // lets the read loop in HandlePollEvents end with -EAGAIN instead of stalling its thread.
    const int result = snd_rawmidi_open(input ? &in : nullptr, output ? &out : nullptr, alsaName.c_str(),
                                        SND_RAWMIDI_NONBLOCK);
    if (result < 0) {
        error = "cannot open " + alsaName + ": " + snd_strerror(result);
        return nullptr;
    }
    return std::shared_ptr<AlsaRawMidiDevice>(new AlsaRawMidiDevice(portId, name, in, out));
}

// The base class learns the directions from which handles are non-null. The parser's callback
// captures this, so the device must stay at one address for its whole life.
AlsaRawMidiDevice::AlsaRawMidiDevice(const std::string& portId, const std::string& name, _snd_rawmidi* input,
                                     _snd_rawmidi* output)
    : MidiDevice(portId, name, input != nullptr, output != nullptr),
      mInput(input),
      mOutput(output),
      mParser([this](const MidiMessage& message) { DeliverMessage(message); })
{
    if (mInput != nullptr) {
        const int count = snd_rawmidi_poll_descriptors_count(mInput);
        // An ALSA error comes back negative and is stored as 0, which makes FillPollDescriptors
        // offer nothing.
        mPollCount = count > 0 ? count : 0;
    }
}

AlsaRawMidiDevice::~AlsaRawMidiDevice()
{
    if (mInput != nullptr)
        snd_rawmidi_close(mInput);
    std::lock_guard<std::mutex> lock(mOutputMutex);
    if (mOutput != nullptr)
        snd_rawmidi_close(mOutput);
}

bool AlsaRawMidiDevice::SendMessage(const MidiMessage& message)
{
    if (mOutput == nullptr || message.IsEmpty() || HasFailed())
        return false;
    std::lock_guard<std::mutex> lock(mOutputMutex);
    AlsaOutputPort port(mOutput);
    const RawMidiOutputWriter::Outcome outcome =
        RawMidiOutputWriter::Write(port, message.GetData(), message.GetSize(), kOutputWaitMs);
    switch (outcome.result) {
    case RawMidiOutputWriter::Result::kSent:
        return true;
    case RawMidiOutputWriter::Result::kGone:
        // The release store pairs with the acquire load in HasFailed, which other threads call
        // without the mutex.
        mFailed.store(true, std::memory_order_release);
        return false;
    case RawMidiOutputWriter::Result::kCut:
        // The bytes sent are the size less the dropped ones: a 10-byte message with 4 dropped is
        // reported as cut after 6.
        std::fprintf(stderr, "ERROR: MIDI port %s: a message of %u bytes was cut after %u bytes\n",
                     GetPortId().c_str(), static_cast<unsigned>(message.GetSize()),
                     static_cast<unsigned>(message.GetSize() - outcome.droppedBytes));
        break;
    case RawMidiOutputWriter::Result::kDropped:
        break;
    }
    mDroppedOutput.fetch_add(outcome.droppedBytes, std::memory_order_relaxed);
    return false;
}

int AlsaRawMidiDevice::FillPollDescriptors(struct pollfd* descriptors, int space)
{
    // Fills the whole set or nothing: with two descriptors needed and space for one, it returns 0.
    if (mInput == nullptr || space < mPollCount || mPollCount == 0)
        return 0;
    return snd_rawmidi_poll_descriptors(mInput, descriptors, static_cast<unsigned>(mPollCount));
}

bool AlsaRawMidiDevice::HandlePollEvents(struct pollfd* descriptors, int count)
{
    // Even without input, this reports a failure that SendMessage has found.
    if (mInput == nullptr || count <= 0)
        return !HasFailed();
    unsigned short events = 0;
    // When the events cannot be translated they count as none, so the port stays in use.
    if (snd_rawmidi_poll_descriptors_revents(mInput, descriptors, static_cast<unsigned>(count), &events) < 0)
        events = 0;
    if (events & (POLLERR | POLLHUP | POLLNVAL)) {
        mFailed.store(true, std::memory_order_release);
        return false;
    }
    if (!(events & POLLIN))
        return true;
    std::uint8_t buffer[256];
    // Reads until the driver has no more, handing each piece to the same parser in order; 300
    // waiting bytes can arrive as 256 and then 44.
    for (;;) {
        const ssize_t result = snd_rawmidi_read(mInput, buffer, sizeof(buffer));
        if (result > 0) {
            mParser.Parse(buffer, static_cast<std::size_t>(result));
            continue;
        }
        // An interrupted read ends the loop as well; bytes still waiting make the descriptor
        // readable at the next poll.
        if (result == 0 || result == -EAGAIN || result == -EINTR)
            break;
        if (IsGone(result)) {
            mFailed.store(true, std::memory_order_release);
            return false;
        }
        // Any other error is only logged: the function still returns true and the port is not
        // marked as failed.
        std::fprintf(stderr, "ERROR: reading MIDI port %s failed: %s\n", GetPortId().c_str(),
                     snd_strerror(static_cast<int>(result)));
        break;
    }
    return true;
}

} // namespace Quorvane
