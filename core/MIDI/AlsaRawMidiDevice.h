#pragma once

#include "MIDI/MidiDevice.h"
#include "MIDI/MidiStreamParser.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

struct _snd_rawmidi;

namespace Quorvane {

// One ALSA raw MIDI port ("hw:1,0,0", or the sequencer-backed "virtual"
// port), opened non-blocking. Input is read and parsed by the MIDI input
// thread; SendMessage writes a message whole or not at all, waiting up to
// 10 ms for room for it in the driver's buffer (see RawMidiOutputWriter).
class AlsaRawMidiDevice : public MidiDevice {
public:
    // Opens `alsaName` for input and/or output. Null with `error` set when
    // ALSA refuses.
    static std::shared_ptr<AlsaRawMidiDevice> Open(const std::string& alsaName, const std::string& portId,
                                                   const std::string& name, bool input, bool output,
                                                   std::string& error);

    ~AlsaRawMidiDevice() override;

    bool SendMessage(const MidiMessage& message) override;

    int GetPollDescriptorCount() const override { return mPollCount; }
    int FillPollDescriptors(struct pollfd* descriptors, int space) override;
    bool HandlePollEvents(struct pollfd* descriptors, int count) override;

    bool HasFailed() const { return mFailed.load(std::memory_order_acquire); }
    // Bytes of messages that could not be written (whole or in part) in time.
    std::uint64_t GetDroppedOutputBytes() const { return mDroppedOutput.load(std::memory_order_relaxed); }

private:
    AlsaRawMidiDevice(const std::string& portId, const std::string& name, _snd_rawmidi* input, _snd_rawmidi* output);

    _snd_rawmidi* mInput;
    _snd_rawmidi* mOutput;
    int mPollCount = 0;
    std::atomic<bool> mFailed{false};
    std::atomic<std::uint64_t> mDroppedOutput{0};
    std::mutex mOutputMutex;
    MidiStreamParser mParser;
};

} // namespace Quorvane
