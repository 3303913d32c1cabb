#include "platform/Audio/NullAudioDriver.h"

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
    mClock.Restart();
    mOpen = true;
    return true;
}

void NullAudioDriver::Close()
{
    if (!mOpen)
        return;
    mOpen = false;
    CloseSink();
}

bool NullAudioDriver::WaitForPeriod()
{
    if (!mOpen)
        return false;
    if (mBlockLimit != 0 && GetBlocksWritten() >= mBlockLimit)
        return false;
    if (!mClock.WaitForNextPeriod())
        ReportXrun("missed a period deadline, timeline restarted");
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
