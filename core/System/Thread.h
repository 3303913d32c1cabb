#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/types.h>

namespace Quorvane {

// A named POSIX thread with cooperative stopping.
//
// A subclass implements Run, which must poll ShouldStop (or wait with
// WaitForStopRequest) and return when it is set. In the new thread the entry
// routine names the thread, applies the scheduling asked for in Start, calls
// OnThreadStart, Run and OnThreadExit (hooks that run on the new thread, empty
// by default; a subclass may install thread-locals in OnThreadStart), and then
// marks the thread as no longer running.
//
// A thread is never cancelled: when it does not return from Run in time, Stop
// reports it on stderr ("ERROR: ...") and leaves it running and joinable.
//
// A subclass whose Run uses its own members must call Stop in its own
// destructor; the base destructor stops the thread too, but by then the
// subclass's members are gone. If a thread still runs after the destructor's
// 5000 ms, the destructor waits for it without limit rather than free memory
// the thread is using. A thread must not destroy its own Thread object.
class Thread {
public:
    // Policy indices of Start (see RealtimeScheduling).
    enum Policy : int {
        kPolicyIdle = 0,
        kPolicyBatch = 1,
        kPolicyOther = 2,
        kPolicyRoundRobin = 3,
        kPolicyFifo = 4,
    };

    static constexpr std::size_t kMaxNameLength = 15;          // what the OS shows
    static constexpr std::size_t kDefaultStackSize = 0x40000;  // bytes
    static constexpr int kDefaultStopTimeoutMs = 5000;

    // `name` is cut to its first 15 characters.
    explicit Thread(std::string name);
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread: priority 0..10, policy index 0..4 (idle, batch,
    // other, round-robin, FIFO), core or -1 for any. A thread still running
    // from an earlier Start is stopped first (5000 ms). Returns false when the
    // thread could not be created or the earlier one did not stop.
    bool Start(int priority = 5, int policy = kPolicyOther, int core = -1);

    // Sets the stop flag and waits up to `timeoutMs` (negative: without
    // limit) for Run to return, then joins the thread. Returns true when the
    // thread has ended (or never ran). On time-out it prints "ERROR: " with
    // the thread's name, leaves the thread running and returns false. Called
    // from the thread itself it only sets the flag and returns false.
    bool Stop(int timeoutMs);

    // Sets the stop flag and wakes WaitForStopRequest without waiting.
    void SignalStop();
    // Gives the running thread up: it ends on its own and nobody joins it
    // (its resources go when it ends). Stop and the destructor then return
    // at once.
    void Detach();

    // True from Start until Run has returned and the exit hook has run.
    bool IsRunning() const;
    // True once the thread has ended and left its object for good (its last
    // step, under the state mutex, is over): then the object may go even
    // though nobody joins the thread (after Detach).
    bool HasEnded();
    // True when called on this thread.
    bool IsCurrentThread() const;
    // The stop flag that Run polls.
    bool ShouldStop() const { return mStopRequested.load(std::memory_order_acquire); }

    // The name as the OS shows it (at most 15 characters).
    const std::string& GetName() const { return mName; }
    // The kernel's id of the running thread; 0 when not running.
    pid_t GetThreadId() const { return mThreadId.load(std::memory_order_acquire); }

    // Stack size of this thread's next Start (0: the process default).
    void SetStackSize(std::size_t bytes) { mStackSize = bytes; }
    std::size_t GetStackSize() const;

    // The stack size that threads get by default (0x40000 unless changed).
    static void SetDefaultStackSize(std::size_t bytes);
    static std::size_t GetDefaultStackSize();

    // Blocks the calling thread for `milliseconds` (nothing for 0 or less).
    static void SleepMilliseconds(int milliseconds);

protected:
    // Run on the new thread before Run.
    virtual void OnThreadStart() {}
    virtual void Run() = 0;
    // Run on the new thread after Run has returned.
    virtual void OnThreadExit() {}
    // Called on the stopping thread right after the stop flag is set; a
    // subclass that sleeps on its own condition wakes itself here.
    virtual void OnStopRequested() {}

    // Sleeps until the stop flag is set or `milliseconds` have passed
    // (negative: without limit). Returns the stop flag.
    bool WaitForStopRequest(int milliseconds);

private:
    static void* Entry(void* self);
    bool StopLocked(int timeoutMs);

    const std::string mName;
    std::size_t mStackSize = 0;
    int mPriority = 5;
    int mPolicy = kPolicyOther;
    int mCore = -1;

    std::mutex mControlMutex;  // serialises Start and Stop
    pthread_t mHandle{};
    bool mJoinable = false;    // guarded by mControlMutex

    mutable std::mutex mStateMutex;
    std::condition_variable mStateChanged;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStopRequested{false};
    std::atomic<pid_t> mThreadId{0};
};

} // namespace Quorvane
