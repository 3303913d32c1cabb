#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Quorvane {

// A list of listener pointers whose notifications run with the list's mutex
// released, so a listener may add or remove listeners (of this list or any
// other) and may cause a nested notification of the same list.
//
// A listener removed while a notification runs is nulled in place and no
// longer called; the outermost notification compacts the list when it ends.
// A listener added while a notification runs is first called by the next
// one. The mutex is plain (not recursive): call nothing of the list from
// inside its own locked sections.
//
// Remove returns at once, also while another thread is inside a call of the
// removed listener. RemoveAndWait is the waiting removal for lists notified
// on another thread than the one that owns the listener: from another
// thread it returns only when no call of that listener is running; from
// inside the listener's own call it does not wait. Its caller must not hold
// a lock that the listener's call takes.
template <class Listener>
class LockedListenerList {
public:
    LockedListenerList() = default;
    LockedListenerList(const LockedListenerList&) = delete;
    LockedListenerList& operator=(const LockedListenerList&) = delete;

    // Appends the listener unless it is already present. Null is ignored.
    void Add(Listener* listener)
    {
        if (listener == nullptr)
            return;
        std::lock_guard<std::mutex> lock(mMutex);
        if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
            mListeners.push_back(listener);
    }

    void Remove(Listener* listener)
    {
        if (listener == nullptr)
            return;
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = std::find(mListeners.begin(), mListeners.end(), listener);
        if (it == mListeners.end())
            return;
        if (mDepth == 0) {
            mListeners.erase(it);
        } else {
            *it = nullptr;
            mRemovalPending = true;
        }
    }

    // Remove, then waits until no call of the listener runs on another
    // thread; once it returns the listener may be destroyed.
    void RemoveAndWait(Listener* listener)
    {
        if (listener == nullptr)
            return;
        std::unique_lock<std::mutex> lock(mMutex);
        auto it = std::find(mListeners.begin(), mListeners.end(), listener);
        if (it != mListeners.end()) {
            if (mDepth == 0) {
                mListeners.erase(it);
            } else {
                *it = nullptr;
                mRemovalPending = true;
            }
        }
        const std::thread::id self = std::this_thread::get_id();
        mCallEnded.wait(lock, [&] {
            return std::none_of(mRunning.begin(), mRunning.end(), [&](const RunningCall& call) {
                return call.listener == listener && call.thread != self;
            });
        });
    }

    // Calls (listener->*member)(args...) on every listener present when the
    // call begins, in list order, the mutex released around each call. An
    // exception thrown by a listener leaves the list consistent and reaches
    // the caller.
    template <class... Params, class... Args>
    void Call(void (Listener::*member)(Params...), Args&&... args)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mDepth;
        struct DepthGuard {
            LockedListenerList& list;
            std::unique_lock<std::mutex>& lock;
            ~DepthGuard()
            {
                if (!lock.owns_lock())
                    lock.lock();
                if (--list.mDepth == 0 && list.mRemovalPending) {
                    list.mListeners.erase(std::remove(list.mListeners.begin(), list.mListeners.end(), nullptr),
                                          list.mListeners.end());
                    list.mRemovalPending = false;
                }
            }
        } guard{*this, lock};

        const std::size_t count = mListeners.size();
        for (std::size_t i = 0; i < count && i < mListeners.size(); ++i) {
            Listener* listener = mListeners[i];
            if (listener == nullptr)
                continue;
            mRunning.push_back({listener, std::this_thread::get_id()});
            struct RunningGuard {
                LockedListenerList& list;
                std::unique_lock<std::mutex>& lock;
                Listener* listener;
                ~RunningGuard()
                {
                    if (!lock.owns_lock())
                        lock.lock();
                    const std::thread::id self = std::this_thread::get_id();
                    for (auto it = list.mRunning.end(); it != list.mRunning.begin();) {
                        --it;
                        if (it->listener == listener && it->thread == self) {
                            list.mRunning.erase(it);
                            break;
                        }
                    }
                    list.mCallEnded.notify_all();
                }
            } running{*this, lock, listener};
            lock.unlock();
            (listener->*member)(args...);
            lock.lock();
        }
    }

    // Listeners present now (nulled entries excluded).
    std::vector<Listener*> GetListeners() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<Listener*> result;
        for (Listener* listener : mListeners)
            if (listener != nullptr)
                result.push_back(listener);
        return result;
    }

    bool IsEmpty() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::none_of(mListeners.begin(), mListeners.end(), [](Listener* l) { return l != nullptr; });
    }

private:
    struct RunningCall {
        Listener* listener;
        std::thread::id thread;
    };

    std::vector<Listener*> mListeners;
    // The listener calls running now, on any thread.
    std::vector<RunningCall> mRunning;
    std::condition_variable mCallEnded;
    std::int32_t mDepth = 0;
    bool mRemovalPending = false;
    mutable std::mutex mMutex;
};

} // namespace Quorvane
