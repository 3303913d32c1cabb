/*
 * Runs a subclass's Run on a POSIX thread and ends it by request. Start creates the thread in
 * Entry, which applies the name and scheduling, calls the hooks around Run and finally clears
 * mRunning. Stopping sets a flag, waits on mStateChanged for mRunning to clear, then joins.
 * mControlMutex guards the handle and is held across that wait; mStateMutex covers the flag
 * changes and the waits, so the running thread can finish while a stopper holds the control mutex.
 */
#include "System/Thread.h"

#include "System/RealtimeScheduling.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits.h>
#include <thread>
#include <unistd.h>

namespace Quorvane {

namespace {

std::atomic<std::size_t> sDefaultStackSize{Thread::kDefaultStackSize};

std::string CutName(std::string name)
{
    if (name.size() > Thread::kMaxNameLength)
        name.resize(Thread::kMaxNameLength);
    return name;
}

// Raises the size to the system minimum first, then rounds up to whole pages, since
// pthread_attr_setstacksize may refuse other sizes. With 4096-byte pages, 100000 becomes 104095 /
// 4096 = 25 pages, or 102400.
std::size_t UsableStackSize(std::size_t bytes)
{
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    const std::size_t floor = minimum > 0 ? static_cast<std::size_t>(minimum) : static_cast<std::size_t>(PTHREAD_STACK_MIN);
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
    bytes = std::max(bytes, floor);
    return (bytes + pageSize - 1) / pageSize * pageSize;
}

} // namespace

Thread::Thread(std::string name)
    : mName(CutName(std::move(name)))
{
}

Thread::~Thread()
{
    if (IsCurrentThread()) {
        // Nothing can wait for the thread that is deleting its own object.
        std::fprintf(stderr, "ERROR: thread \"%s\" destroyed from its own thread\n", mName.c_str());
        std::lock_guard control(mControlMutex);
        if (mJoinable)
            pthread_detach(mHandle);
        mJoinable = false;
        return;
    }
    std::lock_guard control(mControlMutex);
    // A false result means a time-out, so the second, unlimited wait keeps the object alive for as
    // long as Entry uses it.
    if (!StopLocked(kDefaultStopTimeoutMs) && mJoinable) {
        std::fprintf(stderr, "ERROR: thread \"%s\" is being destroyed while it runs; waiting for it to end\n", mName.c_str());
        StopLocked(-1);
    }
}

std::size_t Thread::GetStackSize() const
{
    return mStackSize != 0 ? mStackSize : sDefaultStackSize.load();
}

void Thread::SetDefaultStackSize(std::size_t bytes)
{
    sDefaultStackSize.store(bytes != 0 ? bytes : kDefaultStackSize);
}

std::size_t Thread::GetDefaultStackSize()
{
    return sDefaultStackSize.load();
}

void Thread::SleepMilliseconds(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool Thread::IsRunning() const
{
    return mRunning.load(std::memory_order_acquire);
}

bool Thread::HasEnded()
{
    // Entry clears mRunning and notifies while holding this mutex, so a false flag read under it
    // means Entry is past that last block.
    std::lock_guard lock(mStateMutex);
    return !mRunning.load(std::memory_order_acquire);
}

bool Thread::IsCurrentThread() const
{
    const pid_t id = mThreadId.load(std::memory_order_acquire);
    // Entry resets the id to 0 at its end, so a later thread given the same kernel id does not
    // match.
    return id != 0 && id == gettid();
}

bool Thread::Start(int priority, int policy, int core)
{
    std::lock_guard control(mControlMutex);
    if (IsCurrentThread()) {
        std::fprintf(stderr, "ERROR: thread \"%s\" cannot restart itself\n", mName.c_str());
        return false;
    }
    if (!StopLocked(kDefaultStopTimeoutMs)) {
        std::fprintf(stderr, "ERROR: thread \"%s\" not started: the earlier run has not ended\n", mName.c_str());
        return false;
    }

    mPriority = priority;
    mPolicy = policy;
    mCore = core;
    mStopRequested.store(false, std::memory_order_release);
    // Set before pthread_create: set afterwards, it could overwrite the false that a very short
    // run has already stored, and StopLocked would wait for an end that is past.
    mRunning.store(true, std::memory_order_release);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, UsableStackSize(GetStackSize()));
    if (error == 0)
        error = pthread_create(&mHandle, &attributes, &Thread::Entry, this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        mRunning.store(false, std::memory_order_release);
        std::fprintf(stderr, "ERROR: thread \"%s\" could not be created: %s\n", mName.c_str(), std::strerror(error));
        return false;
    }
    mJoinable = true;
    return true;
}

void Thread::SignalStop()
{
    {
        // The lock closes the gap between a waiter's test of the flag and its sleep; without it
        // the notification could be lost.
        std::lock_guard lock(mStateMutex);
        mStopRequested.store(true, std::memory_order_release);
    }
    mStateChanged.notify_all();
    // Called with mStateMutex released. From the base destructor only Thread's own empty hook is
    // reached, as the subclass part is gone by then.
    OnStopRequested();
}

void Thread::Detach()
{
    std::lock_guard control(mControlMutex);
    if (!mJoinable)
        return;
    pthread_detach(mHandle);
    mJoinable = false;
}

bool Thread::Stop(int timeoutMs)
{
    // Must come before mControlMutex is taken: another thread may hold it in StopLocked while
    // waiting for this one to end.
    if (IsCurrentThread()) {
        SignalStop();
        return false;
    }
    std::lock_guard control(mControlMutex);
    return StopLocked(timeoutMs);
}

bool Thread::StopLocked(int timeoutMs)
{
    if (!mJoinable)
        return true;
    SignalStop();
    {
        std::unique_lock lock(mStateMutex);
        const auto ended = [this] { return !mRunning.load(std::memory_order_acquire); };
        if (timeoutMs < 0)
            mStateChanged.wait(lock, ended);
        else if (!mStateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)) {
            // mJoinable stays set, so a later Stop can wait for the same thread again and join it.
            std::fprintf(stderr, "ERROR: thread \"%s\" did not stop within %d ms; it is left running\n", mName.c_str(), timeoutMs);
            return false;
        }
    }
    pthread_join(mHandle, nullptr);
    mJoinable = false;
    return true;
}

bool Thread::WaitForStopRequest(int milliseconds)
{
    std::unique_lock lock(mStateMutex);
    const auto requested = [this] { return mStopRequested.load(std::memory_order_acquire); };
    if (milliseconds < 0)
        mStateChanged.wait(lock, requested);
    else
        mStateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), requested);
    return requested();
}

void* Thread::Entry(void* self)
{
    Thread& thread = *static_cast<Thread*>(self);
    pthread_setname_np(pthread_self(), thread.mName.c_str());
    thread.mThreadId.store(gettid(), std::memory_order_release);
    RealtimeScheduling::ApplyToCurrentThread(thread.mPriority, thread.mPolicy, thread.mCore, thread.mName);

    // An exception from OnThreadStart skips Run and OnThreadExit, one from Run skips OnThreadExit;
    // either way the code below still marks the thread as ended.
    try {
        thread.OnThreadStart();
        thread.Run();
        thread.OnThreadExit();
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: thread \"%s\" ended by an exception: %s\n", thread.mName.c_str(), exception.what());
    } catch (...) {
        std::fprintf(stderr, "ERROR: thread \"%s\" ended by an unknown exception\n", thread.mName.c_str());
    }

    thread.mThreadId.store(0, std::memory_order_release);
    {
        std::lock_guard lock(thread.mStateMutex);
        thread.mRunning.store(false, std::memory_order_release);
        // Notify under the lock: once it is released the stopping thread may
        // join and destroy this object.
        thread.mStateChanged.notify_all();
    }
    return nullptr;
}

} // namespace Quorvane
