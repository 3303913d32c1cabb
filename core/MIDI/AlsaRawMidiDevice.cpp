#include "MIDI/AlsaRawMidiDevice.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace Quorvane {

namespace {

constexpr int kOutputWaitMs = 10;

bool IsGone(long result)
{
    return result == -ENODEV || result == -EIO || result == -EBADFD || result == -ENXIO;
}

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
    const int result = snd_rawmidi_open(input ? &in : nullptr, output ? &out : nullptr, alsaName.c_str(),
                                        SND_RAWMIDI_NONBLOCK);
    if (result < 0) {
        error = "cannot open " + alsaName + ": " + snd_strerror(result);
        return nullptr;
    }
    return std::shared_ptr<AlsaRawMidiDevice>(new AlsaRawMidiDevice(portId, name, in, out));
}

AlsaRawMidiDevice::AlsaRawMidiDevice(const std::string& portId, const std::string& name, _snd_rawmidi* input,
                                     _snd_rawmidi* output)
    : MidiDevice(portId, name, input != nullptr, output != nullptr),
      mInput(input),
      mOutput(output),
      mParser([this](const MidiMessage& message) { DeliverMessage(message); })
{
    if (mInput != nullptr) {
        const int count = snd_rawmidi_poll_descriptors_count(mInput);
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
    const std::uint8_t* bytes = message.GetData();
    std::size_t left = message.GetSize();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOutputWaitMs);
    while (left > 0) {
        const ssize_t result = snd_rawmidi_write(mOutput, bytes, left);
        if (result > 0) {
            bytes += result;
            left -= static_cast<std::size_t>(result);
            continue;
        }
        if (IsGone(result)) {
            mFailed.store(true, std::memory_order_release);
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (result != -EAGAIN || now >= deadline) {
            mDroppedOutput.fetch_add(left, std::memory_order_relaxed);
            return false;
        }
        const int descriptorCount = snd_rawmidi_poll_descriptors_count(mOutput);
        if (descriptorCount <= 0)
            continue;
        std::vector<struct pollfd> descriptors(static_cast<std::size_t>(descriptorCount));
        snd_rawmidi_poll_descriptors(mOutput, descriptors.data(), static_cast<unsigned>(descriptorCount));
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        ::poll(descriptors.data(), descriptors.size(), static_cast<int>(waitMs) + 1);
    }
    return true;
}

int AlsaRawMidiDevice::FillPollDescriptors(struct pollfd* descriptors, int space)
{
    if (mInput == nullptr || space < mPollCount || mPollCount == 0)
        return 0;
    return snd_rawmidi_poll_descriptors(mInput, descriptors, static_cast<unsigned>(mPollCount));
}

bool AlsaRawMidiDevice::HandlePollEvents(struct pollfd* descriptors, int count)
{
    if (mInput == nullptr || count <= 0)
        return !HasFailed();
    unsigned short events = 0;
    if (snd_rawmidi_poll_descriptors_revents(mInput, descriptors, static_cast<unsigned>(count), &events) < 0)
        events = 0;
    if (events & (POLLERR | POLLHUP | POLLNVAL)) {
        mFailed.store(true, std::memory_order_release);
        return false;
    }
    if (!(events & POLLIN))
        return true;
    std::uint8_t buffer[256];
    for (;;) {
        const ssize_t result = snd_rawmidi_read(mInput, buffer, sizeof(buffer));
        if (result > 0) {
            mParser.Parse(buffer, static_cast<std::size_t>(result));
            continue;
        }
        if (result == 0 || result == -EAGAIN || result == -EINTR)
            break;
        if (IsGone(result)) {
            mFailed.store(true, std::memory_order_release);
            return false;
        }
        std::fprintf(stderr, "ERROR: reading MIDI port %s failed: %s\n", GetPortId().c_str(),
                     snd_strerror(static_cast<int>(result)));
        break;
    }
    return true;
}

} // namespace Quorvane
