#pragma once

#include "MIDI/MidiDevice.h"
#include "MIDI/MidiStreamParser.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quorvane {

// The serial MIDI port: a serial line at 31250 baud ("/dev/ttyS0" on the
// instrument). The system path goes through SystemPaths, so on a development
// machine the mapped path may be any terminal, a pseudo-terminal for
// instance (whose speed does not matter).
//
// Input is read by the MIDI input thread (HandlePollEvents) and parsed with
// running status and real-time bytes. Output is queued by SendMessage and
// written by the device's own thread "SerialMidiDevice output", so senders
// never wait for the line.
class SerialMidiDevice : public MidiDevice {
public:
    static constexpr const char* kSystemPath = "/dev/ttyS0";
    static constexpr const char* kName = "Serial MIDI";
    static constexpr const char* kOutputThreadName = "SerialMidiDevice output";
    static constexpr unsigned kBaudRate = 31250;
    // Output beyond this many waiting bytes is refused.
    static constexpr std::size_t kMaxQueuedBytes = 65536;

    // Opens the terminal at `systemPath` (mapped through SystemPaths) in raw
    // mode at 31250 baud and starts the output thread. Null with `error` set
    // when it cannot be opened or is not a terminal. A terminal that does
    // not take 31250 baud keeps its speed (a warning is printed).
    static std::shared_ptr<SerialMidiDevice> Open(const std::string& systemPath, std::string& error,
                                                  const std::string& name = kName);

    // "serial:" followed by the system path.
    static std::string MakePortId(const std::string& systemPath);

    ~SerialMidiDevice() override;

    // Queues the message's bytes for the output thread. False when the queue
    // is full or the port has failed.
    bool SendMessage(const MidiMessage& message) override;

    int GetPollDescriptorCount() const override { return 1; }
    int FillPollDescriptors(struct pollfd* descriptors, int space) override;
    bool HandlePollEvents(struct pollfd* descriptors, int count) override;

    // The path really opened.
    const std::string& GetDevicePath() const { return mDevicePath; }
    // Whether the line runs at 31250 baud.
    bool HasMidiSpeed() const { return mMidiSpeed; }
    bool HasFailed() const { return mFailed.load(std::memory_order_acquire); }
    // Bytes waiting for the output thread.
    std::size_t GetQueuedByteCount() const;

private:
    class OutputThread;

    SerialMidiDevice(const std::string& systemPath, const std::string& name, int fd, std::string devicePath,
                     bool midiSpeed);
    void RunOutput(OutputThread& thread);
    void WakeOutput();

    const int mFd;
    const std::string mDevicePath;
    const bool mMidiSpeed;
    std::atomic<bool> mFailed{false};

    MidiStreamParser mParser;

    mutable std::mutex mOutputMutex;
    std::condition_variable mOutputReady;
    std::vector<std::uint8_t> mOutputQueue;
    bool mOutputStopping = false;

    std::unique_ptr<OutputThread> mOutputThread;
};

} // namespace Quorvane
