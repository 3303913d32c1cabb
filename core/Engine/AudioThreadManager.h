#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "Engine/AudioThreadSignal.h"

namespace Quorvane {

class Context;

// The work the synthesis and mixer threads do in one block; the engine's
// block schedule implements it. Called on the audio threads: must not
// allocate, lock or make a system call.
class AudioThreadWork {
public:
    virtual ~AudioThreadWork() = default;
    // Phase 0 .. kSynthesisPhaseCount - 1 of the block for the synthesis
    // list `list` (0 .. kSynthesisThreadCount - 1), on a synthesis thread.
    // Every list finishes a phase before any list begins the next.
    virtual void RunSynthesisPhase(int phase, int list) = 0;
    // The mixer thread, once every synthesis thread has finished the block.
    virtual void RunMixer() = 0;
};

// The engine's "Synthesis" threads and its "Mixer" thread, and the hand-over
// of every block between them and the main audio thread.
//
// Per block the main audio thread calls RunBlock, which releases the three
// synthesis threads; they run the three phases of the block with a barrier
// between phases; when the last phase of every list has finished, the mixer
// thread runs the mixer; RunBlock returns when the mixer has finished. Every
// hand-over is an AudioThreadSignal: no lock and no allocation; a waiter
// spins (with a core for every audio thread) or yields its core (when the
// five audio threads outnumber the cores) for up to 50 us and then sleeps on
// a futex. With spare cores, then, only a hand-over that takes longer than
// that (the release of a period after an idle wait) makes a system call.
// Where the main audio thread and each synthesis thread have a core, the
// main audio thread wakes the workers (PrepareBlock) before its sub-rate
// pass: the idle wait ends there, and the waits for the release and (the
// mixer's) for the last phase are short ones, caught spinning or yielding.
//
// Lists and threads: there is one synthesis list per synthesis thread, and
// thread k runs list k. A thread that has finished its own list of a phase
// takes on a list whose thread has not begun it yet (each list of a phase is
// claimed exactly once), so a thread the system has not scheduled in time
// does not hold the others at the barrier; it finds its list done and
// catches up. Either way a list's phases run in order, one thread at a time,
// and the phase barrier orders their memory.
//
// With a single core for the process, the hand-over would only add thread
// switches (every worker waits its turn on the same core): RunBlock then
// runs the phases (each phase of every list, list 0 first, before the next
// phase) and the mixer itself, in the order the threads would, and the
// workers stay asleep until Stop.
//
// Each audio thread sets flush-to-zero (with denormals-are-zero on x86-64)
// and default-NaN (AArch64 only: x86-64 has no such mode) when it starts, and
// has the engine context installed as its Context::sContext.
//
// Start and Stop are for one control thread; RunBlock for one main audio
// thread, never at the same time as Start or Stop.
class AudioThreadManager {
public:
    static constexpr int kSynthesisThreadCount = 3;
    static constexpr int kSynthesisPhaseCount = 3;
    // Synthesis threads and the mixer thread.
    static constexpr int kWorkerThreadCount = kSynthesisThreadCount + 1;
    static constexpr int kMixerThreadIndex = kSynthesisThreadCount;

    // Scheduling of the worker threads (see Thread::Start): index 0 .. 2 the
    // synthesis threads, 3 the mixer. Without real-time privilege the threads
    // fall back to normal scheduling (one warning per process). The default
    // is normal scheduling on any core (tests and benchmarks that run many
    // engines side by side).
    struct Options {
        int priority = 5;
        int policy = 2;  // Thread::kPolicyOther
        std::array<int, kWorkerThreadCount> cores{-1, -1, -1, -1};

        // What the instrument's audio loop runs with, on a machine of
        // `cpuCount` cores: FIFO scheduling one priority below the "Main
        // Audio" thread's (`mainPriority`), so that no busy process (an
        // import, the RPC server, streaming) delays a period. With a core for
        // every audio thread besides the main one on core 0 (5 or more), each
        // worker is pinned to its own core 1 .. 4; with 4 the synthesis
        // threads take cores 1 .. 3 and the mixer, which runs once they have
        // finished, stays free to run on whichever is idle; with fewer nothing
        // is pinned.
        static Options ForRealtime(int cpuCount, int mainPriority);
    };

    AudioThreadManager(Context& context, AudioThreadWork& work);
    ~AudioThreadManager();
    AudioThreadManager(const AudioThreadManager&) = delete;
    AudioThreadManager& operator=(const AudioThreadManager&) = delete;

    // Starts the four threads, records their identities in the context's
    // audio-thread registry and sets its running flag. True when running
    // (also when already running).
    bool Start(const Options& options);
    bool Start() { return Start(Options()); }
    // Clears the running flag and ends the threads. Call only while no block
    // is in flight.
    void Stop();
    bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }

    // Main audio thread, at the start of a period (before its sub-rate
    // pass): where every worker has a core to wait on, wakes the workers
    // that sleep, so that they wait spinning (or yielding) by the time
    // RunBlock releases the block and the mixer's wait for the last phase
    // is short: a worker's wake-up from the kernel (long on an idle core)
    // then overlaps the sub-rate pass instead of delaying the block. Does
    // nothing while not running or with fewer cores (there a woken worker
    // would only take the core from the main audio thread).
    void PrepareBlock();
    // Main audio thread: runs one block on the worker threads and returns
    // when the mixer has finished it. Does nothing while not running.
    void RunBlock();

    // Blocks run by RunBlock since the last Start.
    std::uint32_t GetBlocksRun() const { return mBlock; }
    // True on a synthesis or mixer thread of this manager.
    bool IsWorkerThread() const;

    // Futex sleeps of all hand-overs (for reports: 0 means every hand-over
    // was caught spinning).
    std::uint64_t GetSleepCount() const;

    const AudioSpinPolicy& GetSpinPolicy() const { return mSpin; }

private:
    class WorkerThread;
    friend class WorkerThread;

    void RunSynthesisLoop(int threadIndex);
    void RunMixerLoop();
    void OnWorkerStarted(int index);
    // True when `list` of `phase` was not yet taken for `block`; takes it.
    bool ClaimList(int phase, int list, std::uint32_t block);

    Context& mContext;
    AudioThreadWork& mWork;
    AudioSpinPolicy mSpin;

    std::array<std::unique_ptr<WorkerThread>, kWorkerThreadCount> mThreads;
    std::array<std::atomic<std::thread::id>, kWorkerThreadCount> mThreadIds{};
    AudioThreadSignal mStarted;

    // Whether PrepareBlock wakes the workers (a core for the main audio
    // thread and each synthesis thread); set by Start.
    bool mWakeEarly = false;
    // One usable core at Start: RunBlock does the block's work itself.
    bool mRunInline = false;
    // Hand-overs of a block: main -> workers (prepare: the number of the
    // block about to be released, with mWakeEarly only),
    // main -> synthesis (release: the block number),
    // synthesis -> synthesis (lists finished per phase, 3 per block; the
    // last phase's count releases the mixer), mixer -> main (the finished
    // block number). All are 0 at Start.
    AudioThreadSignal mPrepare;
    AudioThreadSignal mRelease;
    std::array<AudioThreadSignal, kSynthesisPhaseCount> mPhaseDone;
    struct alignas(64) Claims {
        std::array<std::atomic<std::uint32_t>, kSynthesisThreadCount> lists{};
    };
    // The block each list of each phase was last taken for.
    std::array<Claims, kSynthesisPhaseCount> mClaims;
    AudioThreadSignal mMixerDone;
    std::uint32_t mBlock = 0;  // main audio thread only (and Start/Stop)

    std::atomic<bool> mStopping{false};
    std::atomic<bool> mRunning{false};
};

} // namespace Quorvane
