#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "Engine/Context/ThreadWithContext.h"

namespace Quorvane {

class Context;

// The panel's thread, "PanelRcvdMsgProcess": every panel input, the work of
// every panel timer that touches panel state, objects, LEDs or the screen,
// and the MIDI that the router hands to the panel run here, one after the
// other, under the engine context's object-tree write lock (taken by the
// panel's entries, or here around the work of signals and posted tasks). It
// posts into the sub-rate task queue through a ring of its own.
//
// Work reaches it in four ways, served in this order on every turn:
//  - sources (the link's decoded inputs, the router's MIDI): rings that a
//    source drains itself; added and removed only while the thread does not
//    run;
//  - signals: a Signal is raised from any thread, an audio thread included
//    (a flag is set and nothing else), and its work runs here once, however
//    often it was raised since; a timer raises its signal and does nothing
//    else, so no timer thread ever takes the tree lock for the panel. The
//    signals made to read (TreeHold::kRead) run first, under the tree
//    lock's read side only: work that reads the tree and waits (for the
//    sub-rate pass) while the RPC readers go on; the others after them;
//  - posted tasks (control threads only: the queue takes a mutex).
// The thread wakes when woken, and every kPollIntervalMs in any case, which
// is how a raise from an audio thread (which may not make a system call) is
// seen.
//
// Stopping: work taken after the stop was asked for is dropped. Stopping
// from a thread that holds the tree lock only asks: waiting there could wait
// for work that waits for that very lock.
class PanelThread : public ThreadWithContext {
public:
    static constexpr const char* kName = "PanelRcvdMsgProcess";
    static constexpr int kPollIntervalMs = 2;

    // A ring drained on the panel's thread.
    class Source {
    public:
        virtual ~Source() = default;
        // Drains what the source holds, on the panel's thread (or on the
        // caller of ServiceOnce), without the tree lock held. True when
        // anything was done.
        virtual bool Service() = 0;
    };

    // What a signal's work runs under: the tree's write lock (panel state,
    // objects, LEDs, the screen), or its read side only. A read signal's
    // work touches no panel state, never asks for the write side (nor
    // destroys a signal) and leaves what follows to a write signal that it
    // raises: that one runs in the same turn, after the read signals.
    enum class TreeHold { kWrite, kRead };

    // Work that runs on the panel's thread, with the tree lock held, once
    // per raise (raises in between are folded into one run).
    class Signal {
    public:
        Signal(PanelThread& thread, std::function<void()> work, TreeHold hold = TreeHold::kWrite);
        // Takes the tree's write lock to leave the thread's list, so it
        // never goes while its work runs (under either side); a raise still
        // pending is dropped.
        ~Signal();
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;

        // Any thread; from an audio thread nothing but two atomic stores.
        void Raise();
        bool IsPending() const { return mPending.load(std::memory_order_acquire); }

    private:
        friend class PanelThread;
        PanelThread& mThread;
        std::function<void()> mWork;
        const TreeHold mHold;
        std::atomic<bool> mPending{false};
        // Its place in the thread's order of signals (guarded by the
        // thread's mSignalsMutex).
        Signal* mPrevious = nullptr;
        Signal* mNext = nullptr;
    };

    explicit PanelThread(Context& context);
    // Stops the thread.
    ~PanelThread() override;

    // While the thread does not run.
    void AddSource(Source* source);
    void RemoveSource(Source* source);

    // Queues `work` to run on the panel's thread under the tree lock. False
    // once a stop was asked for. Control threads.
    bool Post(std::function<void()> work);
    // Wakes the thread (control threads; a no-op on an audio thread).
    void Wake();

    // One turn: sources, signals, posted tasks. The thread's own step; tests
    // and callers without the running thread call it instead (never while
    // the thread runs).
    void ServiceOnce();

    // Starts the thread (the engine context's, priority 5).
    bool StartThread();
    // Stops the thread: waits for it to end unless the caller holds the
    // tree lock, in which case it only asks (see the class comment). True
    // when the thread has ended.
    bool StopThread();

    bool IsPanelThread() const { return IsCurrentThread(); }
    // Work dropped because a stop was asked for.
    std::uint64_t GetDroppedWorkCount() const { return mDropped.load(std::memory_order_relaxed); }

protected:
    void OnThreadStart() override;
    void Run() override;
    void OnThreadExit() override;
    void OnStopRequested() override;

private:
    void RunSignals();
    // The raised signals of one kind, in their order, under the lock side
    // the caller holds.
    void RunRaised(TreeHold hold);
    void RunPosted();
    bool IsStopAsked() const { return mStopAsked.load(std::memory_order_acquire); }

    Context& mEngineContext;
    std::vector<Source*> mSources;

    // The raised signals a run of RunSignals takes in turn (and the run it
    // is nested in); a signal destroyed meanwhile is taken out.
    struct SignalRun {
        std::vector<Signal*> raised;
        SignalRun* outer = nullptr;
    };

    // The signals in the order they were made, linked through themselves
    // (a signal leaves its place in constant time).
    std::mutex mSignalsMutex;
    Signal* mFirstSignal = nullptr;  // guarded by mSignalsMutex
    Signal* mLastSignal = nullptr;   // guarded by mSignalsMutex
    // Changed by this thread under either side of the tree lock, by
    // ~Signal under the write side.
    SignalRun* mSignalRun = nullptr;
    std::atomic<bool> mAnyRaised{false};      // a write signal was raised
    std::atomic<bool> mAnyReadRaised{false};  // a read signal was raised

    std::mutex mPostedMutex;
    std::deque<std::function<void()>> mPosted;  // guarded by mPostedMutex

    std::mutex mWakeMutex;
    std::condition_variable mWakeCondition;
    bool mWoken = false;  // guarded by mWakeMutex

    std::atomic<bool> mStopAsked{false};
    std::atomic<std::uint64_t> mDropped{0};
};

} // namespace Quorvane
