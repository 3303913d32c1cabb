#pragma once

#include "platform/Audio/AudioDriver.h"
#include "platform/Audio/PeriodClock.h"

#include <cstdint>

namespace Quorvane::TovikPi {

// A sink without a device: blocks are discarded, and the periods are paced
// by CLOCK_MONOTONIC exactly as a sound card at 48 kHz would pace them (see
// PeriodClock), so the engine runs as on the instrument. A missed deadline
// counts as an xrun; they are reported at most once a second, as one line
// "ERROR: null sink missed <n> period deadlines (<total> so far)" with the
// deadlines missed since the last line, and once more when the sink closes
// with some left unreported. Unpaced, it takes blocks as fast as they come.
class NullAudioDriver : public AudioDriver {
public:
    struct Options {
        bool paced = true;
        // After this many blocks WaitForPeriod returns false (0: no limit).
        std::uint64_t blockLimit = 0;
        // Not owned; null uses the system clock.
        MonotonicTimeSource* timeSource = nullptr;
    };

    NullAudioDriver();
    explicit NullAudioDriver(const Options& options);
    ~NullAudioDriver() override;

    const char* GetName() const override { return "null sink"; }
    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return mOpen; }
    bool WaitForPeriod() override;
    bool WriteBlock(const float* interleaved) override;

    bool IsPaced() const { return mClock.IsPaced(); }

protected:
    // Hooks of sinks that do something with the blocks; called by Open,
    // Close and WriteBlock of this class.
    virtual bool OpenSink() { return true; }
    virtual void CloseSink() {}
    virtual bool ConsumeBlock(const float* interleaved) { return true; }

    static constexpr std::int64_t kReportIntervalNanoseconds = 1000000000;

private:
    // A missed deadline: counted, and a line when the last one is a second
    // or more ago (audio thread; a single write to stderr).
    void CountMissedDeadline();
    void PrintMissedDeadlines();

    PeriodClock mClock;
    std::int64_t mLastReport = 0;
    bool mReported = false;
    std::uint64_t mUnreported = 0;
    std::uint64_t mBlockLimit;
    bool mOpen = false;
};

} // namespace Quorvane::TovikPi
