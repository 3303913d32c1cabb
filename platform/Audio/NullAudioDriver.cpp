/*
 * Takes rendered blocks and hands them to ConsumeBlock, paced by mClock instead of a sound card.
 * Open must come first; WaitForPeriod then sets the tempo and counts late periods, while
 * WriteBlock counts accepted blocks, and that count ends the stream at mBlockLimit.
 */
#include "platform/Audio/NullAudioDriver.h"

#include <unistd.h>

#include <cstdio>

namespace Quorvane::TovikPi {

NullAudioDriver::NullAudioDriver()
    : NullAudioDriver(Options{})
{
}

NullAudioDriver::NullAudioDriver(const Options& options)
    : mClock(options.paced, options.timeSource)
    , mBlockLimit(options.blockLimit)
{
}

NullAudioDriver::~NullAudioDriver()
{
    // A subclass closes itself in its own destructor; this only marks the
    // state of a plain null sink.
    mOpen = false;
}

bool NullAudioDriver::Open()
{
    if (mOpen)
        return true;
    if (!OpenSink())
        return false;
    // Restarted after OpenSink, so the timeline begins once the sink is ready.
    mClock.Restart();
    mOpen = true;
    return true;
}

void NullAudioDriver::Close()
{
    if (!mOpen)
        return;
    mOpen = false;
    // Misses held back since the last line would otherwise go unreported.
    if (mUnreported != 0)
        PrintMissedDeadlines();
    CloseSink();
}

void NullAudioDriver::CountMissedDeadline()
{
    CountXrun();
    ++mUnreported;
    const std::int64_t now = mClock.NowNanoseconds();
    // The first miss prints at once; later ones gather until the interval has passed. One miss,
    // four within the interval and one after it print 1, then 5 (6 so far).
    if (mReported && now - mLastReport < kReportIntervalNanoseconds)
        return;
    mReported = true;
    mLastReport = now;
    PrintMissedDeadlines();
}

void NullAudioDriver::PrintMissedDeadlines()
{
    char line[160];
    const int length = std::snprintf(line, sizeof line, "ERROR: %s missed %llu period deadline%s (%llu so far)\n",
                                     GetName(), static_cast<unsigned long long>(mUnreported),
                                     mUnreported == 1 ? "" : "s", static_cast<unsigned long long>(GetXrunCount()));
    mUnreported = 0;
    if (length > 0) {
        const ssize_t ignored =
            ::write(STDERR_FILENO, line, static_cast<std::size_t>(length) < sizeof line ? length : sizeof line - 1);
        (void)ignored;
    }
}

bool NullAudioDriver::WaitForPeriod()
{
    if (!mOpen)
        return false;
    // The count runs since creation, so reopening does not renew a used-up limit.
    if (mBlockLimit != 0 && GetBlocksWritten() >= mBlockLimit)
        return false;
    // A late period is counted but still gets its block.
    if (!mClock.WaitForNextPeriod())
        CountMissedDeadline();
    return true;
}

bool NullAudioDriver::WriteBlock(const float* interleaved)
{
    if (!mOpen || interleaved == nullptr)
        return false;
    if (!ConsumeBlock(interleaved))
        return false;
    CountBlockWritten();
    return true;
}

} // namespace Quorvane::TovikPi
