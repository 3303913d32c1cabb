/*
 * Runs the block schedule's periods, either on the calling thread without pacing or on a thread of
 * its own that an audio device paces. In both cases the schedule's audio loop starts before the
 * first period and stops after the last. The real-time thread passes each block through the
 * driver's own input and output buffers.
 */
#include "Engine/EngineDriver.h"

#include <cstdio>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Parameter/FloatingPointMode.h"
#include "Engine/Context/ThreadWithContext.h"

namespace Quorvane {

UnpacedEngineDriver::UnpacedEngineDriver(EngineBlockSchedule& schedule)
    : mSchedule(schedule)
{
}

UnpacedEngineDriver::~UnpacedEngineDriver()
{
    Stop();
}

bool UnpacedEngineDriver::Start(const AudioThreadManager::Options& options)
{
    return mSchedule.StartAudioLoop(options);
}

void UnpacedEngineDriver::Stop()
{
    mSchedule.StopAudioLoop();
}

bool UnpacedEngineDriver::IsRunning() const
{
    return mSchedule.IsAudioLoopRunning();
}

void UnpacedEngineDriver::RunPeriods(std::uint32_t count)
{
    if (!IsRunning())
        return;
    // mInput is never written after its zero initialisation, so each period hears silence; mOutput
    // keeps just the last block.
    for (std::uint32_t i = 0; i < count; ++i)
        mSchedule.ProcessPeriod(mInput, mOutput);
}

class RealtimeEngineDriver::MainAudioThread : public ThreadWithContext {
public:
    MainAudioThread(RealtimeEngineDriver& driver, Context* context)
        : ThreadWithContext("Main Audio", context)
        , mDriver(driver)
    {
    }
    // Stops here because Run is this class's override and must not outlive the derived part.
    ~MainAudioThread() override { Stop(kDefaultStopTimeoutMs); }

    using Thread::ShouldStop;

protected:
    void OnThreadStart() override
    {
        ThreadWithContext::OnThreadStart();
        SetFloatingPointMode(true);
    }
    void Run() override { mDriver.RunMainAudio(*this); }

private:
    RealtimeEngineDriver& mDriver;
};

RealtimeEngineDriver::RealtimeEngineDriver(EngineBlockSchedule& schedule, AudioBlockDevice& device)
    : mSchedule(schedule)
    , mDevice(device)
{
}

RealtimeEngineDriver::~RealtimeEngineDriver()
{
    Stop();
}

bool RealtimeEngineDriver::Start(const Options& options)
{
    // A second start leaves the running loop as it is and ignores the new options.
    if (IsRunning())
        return true;
    // The workers come first, since the main thread's first period already hands work to them.
    if (!mSchedule.StartAudioLoop(options.workers))
        return false;
    mThread = std::make_unique<MainAudioThread>(*this, &mSchedule.GetContext());
    if (!mThread->Start(options.priority, options.policy, options.core)) {
        std::fprintf(stderr, "ERROR: RealtimeEngineDriver: could not start the Main Audio thread\n");
        mThread.reset();
        mSchedule.StopAudioLoop();
        return false;
    }
    return true;
}

void RealtimeEngineDriver::Stop()
{
    // The main thread ends before the audio loop: the schedule may stop only after the last
    // ProcessPeriod has returned.
    if (mThread) {
        mThread->Stop(Thread::kDefaultStopTimeoutMs);
        mThread.reset();
    }
    mSchedule.StopAudioLoop();
}

bool RealtimeEngineDriver::IsRunning() const
{
    return mThread && mThread->IsRunning();
}

void RealtimeEngineDriver::RunMainAudio(MainAudioThread& thread)
{
    while (!thread.ShouldStop()) {
        // The pause keeps a failed device from spinning this thread, and continue checks
        // ShouldStop again.
        if (!mDevice.WaitForPeriod()) {
            Thread::SleepMilliseconds(1);
            continue;
        }
        const bool haveInput = mDevice.ReadBlock(mInput);
        mSchedule.ProcessPeriod(haveInput ? mInput : nullptr, mOutput);
        // Counted before the write, so a refused block raises both counters.
        mPeriods.fetch_add(1, std::memory_order_relaxed);
        if (!mDevice.WriteBlock(mOutput))
            mWriteFailures.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace Quorvane
