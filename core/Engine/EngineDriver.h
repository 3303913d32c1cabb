#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "Engine/AudioBlock.h"
#include "Engine/AudioThreadManager.h"

namespace Quorvane {

class EngineBlockSchedule;

// What the "Main Audio" thread needs of an audio device: pacing and a place
// for each block. The platform layer implements it over its audio drivers
// (ALSA, the null and file sinks); core never includes platform code.
//
// WaitForPeriod and WriteBlock (and ReadBlock) are called by the one main
// audio thread only. They may block in the kernel (that is the pacing of the
// whole engine) but must not allocate or take a lock that a control thread
// could hold.
class AudioBlockDevice {
public:
    virtual ~AudioBlockDevice() = default;
    // Blocks until the device takes the next block. False when the device
    // has ended or failed; the main audio thread then pauses for a
    // millisecond and asks again until it is stopped.
    virtual bool WaitForPeriod() = 0;
    // Takes one block of AudioBlock::kSamples interleaved floats.
    virtual bool WriteBlock(const float* interleaved) = 0;
    // Fills one input block; false when the device has no input (the engine
    // then uses silence). The default has none.
    virtual bool ReadBlock(float* interleaved) { return false; }
};

// Runs periods of the engine's block schedule on the calling thread, one
// after the other as fast as they go, with no audio device: for tests and
// benchmarks. The worker threads run between Start and Stop; the calling
// thread becomes the engine's main audio thread while it runs periods.
//
// While started the sub-rate transaction fifo is not bypassed, so a control
// thread's ExecuteAndWait returns only once a period has run it.
class UnpacedEngineDriver {
public:
    explicit UnpacedEngineDriver(EngineBlockSchedule& schedule);
    ~UnpacedEngineDriver();
    UnpacedEngineDriver(const UnpacedEngineDriver&) = delete;
    UnpacedEngineDriver& operator=(const UnpacedEngineDriver&) = delete;

    bool Start(const AudioThreadManager::Options& options = AudioThreadManager::Options());
    void Stop();
    bool IsRunning() const;

    // Runs `count` periods with a silent input. Does nothing while stopped.
    void RunPeriods(std::uint32_t count);

    // The output of the last period.
    const float* GetOutput() const { return mOutput; }

private:
    EngineBlockSchedule& mSchedule;
    alignas(16) float mInput[AudioBlock::kSamples] = {};
    alignas(16) float mOutput[AudioBlock::kSamples] = {};
};

// The real-time driver: the "Main Audio" thread, paced by an audio device.
// Each period it waits for the device, reads the input block when the
// device has one, runs the period and writes the block.
class RealtimeEngineDriver {
public:
    struct Options {
        // The "Main Audio" thread: FIFO scheduling, priority 9, core 0 on
        // the instrument (falls back to normal scheduling without the
        // privilege).
        int priority = 9;
        int policy = 4;  // Thread::kPolicyFifo
        int core = 0;
        // The "Synthesis" and "Mixer" threads: FIFO one priority below, a
        // core each where the machine has enough (see
        // AudioThreadManager::Options::ForRealtime).
        AudioThreadManager::Options workers =
            AudioThreadManager::Options::ForRealtime(static_cast<int>(std::thread::hardware_concurrency()), 9);
    };

    RealtimeEngineDriver(EngineBlockSchedule& schedule, AudioBlockDevice& device);
    ~RealtimeEngineDriver();
    RealtimeEngineDriver(const RealtimeEngineDriver&) = delete;
    RealtimeEngineDriver& operator=(const RealtimeEngineDriver&) = delete;

    // Starts the worker threads, then the "Main Audio" thread.
    bool Start(const Options& options);
    bool Start() { return Start(Options()); }
    // Ends the "Main Audio" thread (it finishes its current period), then
    // the workers. Waits up to 5000 ms for the device to return.
    void Stop();
    bool IsRunning() const;

    // Periods run and blocks the device refused, since construction.
    std::uint64_t GetPeriodCount() const { return mPeriods.load(std::memory_order_relaxed); }
    std::uint64_t GetWriteFailureCount() const { return mWriteFailures.load(std::memory_order_relaxed); }

private:
    class MainAudioThread;
    friend class MainAudioThread;
    void RunMainAudio(MainAudioThread& thread);

    EngineBlockSchedule& mSchedule;
    AudioBlockDevice& mDevice;
    std::unique_ptr<MainAudioThread> mThread;
    alignas(16) float mInput[AudioBlock::kSamples] = {};
    alignas(16) float mOutput[AudioBlock::kSamples] = {};
    std::atomic<std::uint64_t> mPeriods{0};
    std::atomic<std::uint64_t> mWriteFailures{0};
};

} // namespace Quorvane
