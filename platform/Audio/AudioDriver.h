#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane::TovikPi {

// The one block format of the instrument: stereo, 48000 Hz, 64 frames per
// period, 32-bit float samples interleaved left, right, left, right ...
struct AudioFormat {
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kFramesPerPeriod = 64;
    static constexpr int kSamplesPerPeriod = kFramesPerPeriod * kChannels;
    // One period lasts 64 / 48000 s = 4000000 / 3 ns; period n of a timeline
    // starts n * 4000000 / 3 ns (integer division) after its start.
    static constexpr std::int64_t kPeriodNanosecondsNumerator = 4000000;
    static constexpr std::int64_t kPeriodNanosecondsDenominator = 3;
    static constexpr std::int64_t kPeriodNanosecondsFloor = kPeriodNanosecondsNumerator / kPeriodNanosecondsDenominator;
};

// A sink for the blocks the "Main Audio" thread renders.
//
// Open and Close are called by the main thread while no audio thread runs.
// WaitForPeriod and WriteBlock are called by one audio thread only; they block
// in the kernel (that is the pacing of the whole engine) but never allocate
// and take no lock a control thread could hold. The counters may be read from
// any thread.
//
// A period's life: WaitForPeriod returns when the sink can take the next
// block; the engine renders it; WriteBlock hands it over.
class AudioDriver {
public:
    virtual ~AudioDriver() = default;

    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;

    // A short name for messages ("ALSA", "null", "WAV file").
    virtual const char* GetName() const = 0;

    // Opens the sink for the format above. On failure prints one line
    // beginning "ERROR: " and returns false; never waits for a busy or
    // missing device.
    virtual bool Open() = 0;
    // Ends the stream and releases the device or file. Safe to call twice.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Blocks until the sink takes the next block. False when the sink has
    // ended (closed, failed beyond recovery, or its block limit reached); the
    // caller then checks its quit flag and may call again after a pause.
    virtual bool WaitForPeriod() = 0;
    // Takes one block of AudioFormat::kSamplesPerPeriod interleaved floats.
    // False when the block could not be delivered.
    virtual bool WriteBlock(const float* interleaved) = 0;

    // Underruns (device) or missed deadlines (clock-paced sinks) so far.
    std::uint64_t GetXrunCount() const { return mXruns.load(std::memory_order_relaxed); }
    // Blocks taken by WriteBlock since the sink was created.
    std::uint64_t GetBlocksWritten() const { return mBlocksWritten.load(std::memory_order_relaxed); }

protected:
    AudioDriver() = default;

    void CountBlockWritten() { mBlocksWritten.fetch_add(1, std::memory_order_relaxed); }
    // Counts one xrun and prints a line "ERROR: <sink> <what> (<count> so
    // far)" with a single write to stderr, formatted on the stack: callable
    // on the audio thread. After the first 10 only every 1000th is printed.
    void ReportXrun(const char* what);
    // Counts one xrun without printing; returns the count so far.
    std::uint64_t CountXrun() { return mXruns.fetch_add(1, std::memory_order_relaxed) + 1; }

private:
    std::atomic<std::uint64_t> mXruns{0};
    std::atomic<std::uint64_t> mBlocksWritten{0};
};

} // namespace Quorvane::TovikPi
