/*
 * Runs each audio block on three synthesis threads and a mixer thread, handing over through
 * counters tied to the block number. RunBlock stores the number in mRelease; the synthesis threads
 * claim lists, run them and count them in mPhaseDone; the last phase's count lets the mixer run,
 * and mMixerDone ends RunBlock's wait. Start resets the counters before it creates a thread and
 * waits until each worker has read its starting point. Stop raises the same counters so that
 * waiting workers wake and see mStopping.
 */
#include "Engine/AudioThreadManager.h"

#include <cstdio>

#include "Engine/Context/Context.h"
#include "Parameter/FloatingPointMode.h"
#include "Engine/Context/ThreadWithContext.h"

namespace Quorvane {

class AudioThreadManager::WorkerThread : public ThreadWithContext {
public:
    WorkerThread(AudioThreadManager& manager, int index)
        : ThreadWithContext(index == kMixerThreadIndex ? "Mixer" : "Synthesis", &manager.mContext)
        , mManager(manager)
        , mIndex(index)
    {
    }
    // Stops the thread while this class's members and overrides still exist; in the base
    // destructor both would be gone already.
    ~WorkerThread() override { Stop(kDefaultStopTimeoutMs); }

protected:
    void OnThreadStart() override
    {
        ThreadWithContext::OnThreadStart();
        SetFloatingPointMode(true);
        mManager.OnWorkerStarted(mIndex);
    }

    void Run() override
    {
        if (mIndex == kMixerThreadIndex)
            mManager.RunMixerLoop();
        else
            mManager.RunSynthesisLoop(mIndex);
    }

private:
    AudioThreadManager& mManager;
    const int mIndex;
};

AudioThreadManager::AudioThreadManager(Context& context, AudioThreadWork& work)
    : mContext(context)
    , mWork(work)
    , mSpin(AudioSpinPolicy::ForThreadCount(kWorkerThreadCount + 1))
{
}

AudioThreadManager::~AudioThreadManager()
{
    Stop();
}

void AudioThreadManager::OnWorkerStarted(int index)
{
    mThreadIds[index].store(std::this_thread::get_id(), std::memory_order_release);
}

AudioThreadManager::Options AudioThreadManager::Options::ForRealtime(int cpuCount, int mainPriority)
{
    Options options;
    options.policy = 4;  // Thread::kPolicyFifo
    // A main priority of 80 gives 79, while 1 stays 1 instead of dropping to 0.
    options.priority = mainPriority > 1 ? mainPriority - 1 : mainPriority;
    if (cpuCount >= kWorkerThreadCount + 1) {
        for (int i = 0; i < kWorkerThreadCount; ++i)
            options.cores[i] = i + 1;
    } else if (cpuCount >= kSynthesisThreadCount + 1) {
        for (int i = 0; i < kSynthesisThreadCount; ++i)
            options.cores[i] = i + 1;
    }
    return options;
}

bool AudioThreadManager::Start(const Options& options)
{
    // On a second call the threads keep the options they were started with; the new ones are not
    // applied.
    if (IsRunning())
        return true;
    // Stop leaves this flag set, and new workers would return at once if it stayed so.
    mStopping.store(false, std::memory_order_release);
    // The main audio thread and the four workers.
    mSpin = AudioSpinPolicy::ForThreadCount(kWorkerThreadCount + 1);
    mWakeEarly = AudioSpinPolicy::GetUsableCoreCount() >= kSynthesisThreadCount + 1;
    mRunInline = AudioSpinPolicy::GetUsableCoreCount() == 1;

    // No worker runs: every hand-over starts again from block 0.
    mBlock = 0;
    // Stop also leaves the counters raised, and they would no longer match block numbers that
    // start again at 1.
    mPrepare.Store(0);
    mRelease.Store(0);
    for (auto& done : mPhaseDone)
        done.Store(0);
    // Block numbers left from an earlier run would make ClaimList refuse the first blocks of this
    // one.
    for (auto& phase : mClaims)
        for (auto& claim : phase.lists)
            claim.store(0, std::memory_order_relaxed);
    mMixerDone.Store(0);

    // mStarted is not reset between runs, so the wait below counts from its present value: if it
    // stands at 4, Start waits for 8.
    const std::uint32_t started = mStarted.Load();
    for (int i = 0; i < kWorkerThreadCount; ++i) {
        mThreadIds[i].store(std::thread::id(), std::memory_order_relaxed);
        mThreads[i] = std::make_unique<WorkerThread>(*this, i);
        if (!mThreads[i]->Start(options.priority, options.policy, options.cores[i])) {
            std::fprintf(stderr, "ERROR: AudioThreadManager: could not start the %s thread\n",
                         mThreads[i]->GetName().c_str());
            // Workers started before the failure may be waiting already. The flag is set before
            // the counters rise, so a woken worker finds it. No block has run, so adding 3 to the
            // last phase's count reaches what the mixer awaits for block 1.
            mStopping.store(true, std::memory_order_release);
            mPrepare.Add(1);
            mRelease.Add(1);
            mPhaseDone[kSynthesisPhaseCount - 1].Add(kSynthesisThreadCount);
            for (auto& thread : mThreads)
                thread.reset();
            return false;
        }
    }
    // Every worker has read the hand-over counters it starts from.
    mStarted.WaitUntilReached(started + kWorkerThreadCount, AudioSpinPolicy{});

    std::thread::id ids[kWorkerThreadCount];
    for (int i = 0; i < kWorkerThreadCount; ++i)
        ids[i] = mThreadIds[i].load(std::memory_order_acquire);
    AudioThreadRegistry& registry = mContext.GetAudioThreadRegistry();
    // The identities go in before the flags, so running is not announced while the registry still
    // holds those of an earlier run.
    registry.SetAudioThreads(ids, kWorkerThreadCount);
    registry.SetRunning(true);
    mRunning.store(true, std::memory_order_release);
    return true;
}

void AudioThreadManager::Stop()
{
    // The threads exist as a group, since a failed Start resets them all, so looking at the first
    // is enough.
    if (!mThreads[0])
        return;
    mRunning.store(false, std::memory_order_release);
    mContext.GetAudioThreadRegistry().SetRunning(false);
    mStopping.store(true, std::memory_order_release);
    // The flag above must be set first, or a woken worker could take the raised counters for a
    // real block. After 10 blocks on the workers, the last phase's count goes from 30 to 33, which
    // is what the mixer awaits for block 11.
    mPrepare.Add(1);
    mRelease.Add(1);
    mPhaseDone[kSynthesisPhaseCount - 1].Add(kSynthesisThreadCount);
    for (auto& thread : mThreads) {
        thread->Stop(Thread::kDefaultStopTimeoutMs);
        thread.reset();
    }
}

void AudioThreadManager::PrepareBlock()
{
    // Stores the number of the coming block instead of adding 1, so calling this twice before one
    // RunBlock changes nothing.
    if (mWakeEarly && IsRunning())
        mPrepare.Store(mBlock + 1);
}

void AudioThreadManager::RunBlock()
{
    if (!IsRunning())
        return;
    const std::uint32_t block = ++mBlock;
    if (mRunInline) {
        for (int phase = 0; phase < kSynthesisPhaseCount; ++phase)
            for (int list = 0; list < kSynthesisThreadCount; ++list)
                mWork.RunSynthesisPhase(phase, list);
        mWork.RunMixer();
        return;
    }
    // Without a PrepareBlock before (a caller that does not announce its
    // blocks) the workers wait for the prepare signal all the same.
    if (mWakeEarly && mPrepare.Load() != block)
        mPrepare.Store(block);
    mRelease.Store(block);
    mMixerDone.WaitUntilReached(block, mSpin);
}

bool AudioThreadManager::IsWorkerThread() const
{
    const std::thread::id self = std::this_thread::get_id();
    // Slots without a thread hold the default id, which equals no running thread's id.
    for (const auto& id : mThreadIds)
        if (id.load(std::memory_order_acquire) == self)
            return true;
    return false;
}

std::uint64_t AudioThreadManager::GetSleepCount() const
{
    // mStarted is left out, as it serves start-up and not the hand-over of blocks.
    std::uint64_t sleeps = mPrepare.GetSleepCount() + mRelease.GetSleepCount() + mMixerDone.GetSleepCount();
    for (const auto& done : mPhaseDone)
        sleeps += done.GetSleepCount();
    return sleeps;
}

bool AudioThreadManager::ClaimList(int phase, int list, std::uint32_t block)
{
    std::atomic<std::uint32_t>& claim = mClaims[static_cast<std::size_t>(phase)].lists[static_cast<std::size_t>(list)];
    std::uint32_t seen = claim.load(std::memory_order_relaxed);
    // Taken already for this block (or, for a thread that woke late, for a
    // later one): not ours.
    if (AudioThreadSignal::HasReached(seen, block))
        return false;
    // Settles a race between threads that both saw the old number: with 6 seen for block 7, one
    // writes 7 and the other fails and goes on to the next list.
    return claim.compare_exchange_strong(seen, block, std::memory_order_acq_rel, std::memory_order_relaxed);
}

void AudioThreadManager::RunSynthesisLoop(int threadIndex)
{
    // Must be read before mStarted is raised. Once Start has counted the workers, block 1 may be
    // released, and a thread reading the counter after that would take 1 as its starting point and
    // miss the block.
    std::uint32_t released = mRelease.Load();
    mStarted.Add(1);
    for (;;) {
        // Checked before each wait as well: a stop may have come before this
        // thread read the release counter.
        if (mStopping.load(std::memory_order_acquire))
            return;
        // The long wait between blocks ends with the prepare signal, the
        // short one until the release follows while the sub-rate pass runs.
        if (mWakeEarly) {
            mPrepare.WaitUntilReached(released + 1, mSpin);
            if (mStopping.load(std::memory_order_acquire))
                return;
        }
        released = mRelease.WaitUntilChanged(released, mSpin);
        if (mStopping.load(std::memory_order_acquire))
            return;
        const std::uint32_t block = released;
        for (int phase = 0; phase < kSynthesisPhaseCount; ++phase) {
            // Its own list first, then any list not begun yet.
            for (int n = 0; n < kSynthesisThreadCount; ++n) {
                // Thread 1 tries lists 1, 2 and 0 in that order, so threads that are on time begin
                // with different lists.
                const int list = (threadIndex + n) % kSynthesisThreadCount;
                if (!ClaimList(phase, list, block))
                    continue;
                mWork.RunSynthesisPhase(phase, list);
                // Counts finished lists, not threads, so the barrier opens after three lists even
                // if one thread ran two of them.
                mPhaseDone[static_cast<std::size_t>(phase)].Add(1);
            }
            // The count runs on across blocks: block 5 needs 15. There is no barrier after the
            // last phase, because the mixer waits for that count itself.
            if (phase + 1 < kSynthesisPhaseCount)
                mPhaseDone[static_cast<std::size_t>(phase)].WaitUntilReached(block * kSynthesisThreadCount, mSpin);
        }
    }
}

void AudioThreadManager::RunMixerLoop()
{
    // mBlock is not atomic, so it is read before mStarted is raised, while Start still waits and
    // no RunBlock can change it.
    std::uint32_t block = mBlock;
    mStarted.Add(1);
    for (;;) {
        ++block;
        // As the synthesis threads: awake by the release, so that only the
        // synthesis phases are left to wait for.
        if (mWakeEarly) {
            mPrepare.WaitUntilReached(block, mSpin);
            mRelease.WaitUntilReached(block, mSpin);
        }
        mPhaseDone[kSynthesisPhaseCount - 1].WaitUntilReached(block * kSynthesisThreadCount, mSpin);
        // One check after the waits is enough, because Stop raises each signal this loop waits
        // for.
        if (mStopping.load(std::memory_order_acquire))
            return;
        mWork.RunMixer();
        // Stored only after the mixer has returned, since this value lets RunBlock return to its
        // caller.
        mMixerDone.Store(block);
    }
}

} // namespace Quorvane
