/*
 * SendChangeMessage walks a copy of the listener list and releases mMutex around each callback, so
 * callbacks may add, remove or send themselves. Each running callback is noted in mRunning with
 * its thread, and mCallEnded is signalled when it ends; RemoveChangeListenerAndWait relies on
 * both.
 */
#include "System/ChangeBroadcaster.h"

#include <algorithm>

namespace Quorvane {

void ChangeBroadcaster::AddChangeListener(ChangeListener* listener)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (listener != nullptr && std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back(listener);
}

void ChangeBroadcaster::RemoveChangeListener(ChangeListener* listener)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

void ChangeBroadcaster::RemoveChangeListenerAndWait(ChangeListener* listener)
{
    std::unique_lock<std::mutex> lock(mMutex);
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
    const std::thread::id self = std::this_thread::get_id();
    // Calls on this thread are left out, since waiting for them from inside the callback would
    // never end.
    mCallEnded.wait(lock, [&] {
        return std::none_of(mRunning.begin(), mRunning.end(),
                            [&](const auto& call) { return call.first == listener && call.second != self; });
    });
}

void ChangeBroadcaster::RemoveAllChangeListeners()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mListeners.clear();
}

bool ChangeBroadcaster::HasChangeListener(const ChangeListener* listener) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end();
}

void ChangeBroadcaster::SendChangeMessage()
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (mListeners.empty())
        return;
    const std::vector<ChangeListener*> listeners = mListeners;
    const std::thread::id self = std::this_thread::get_id();
    for (ChangeListener* listener : listeners) {
        // The copy may be out of date after an unlocked callback, so the live list decides.
        if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
            continue;
        mRunning.emplace_back(listener, self);
        struct Running {
            ChangeBroadcaster& broadcaster;
            std::unique_lock<std::mutex>& lock;
            ChangeListener* listener;
            std::thread::id thread;
            ~Running()
            {
                // A callback that throws leaves the lock released, and mRunning may only be
                // changed under it.
                if (!lock.owns_lock())
                    lock.lock();
                auto& running = broadcaster.mRunning;
                // Searched from the back: when a callback sends again on the same thread, the
                // innermost call is the last entry. The next reverse iterator's base is the
                // forward iterator to the element found.
                const auto found = std::find(running.rbegin(), running.rend(), std::make_pair(listener, thread));
                if (found != running.rend())
                    running.erase(std::next(found).base());
                broadcaster.mCallEnded.notify_all();
            }
        } running{*this, lock, listener, self};
        lock.unlock();
        listener->ChangeListenerCallback(this);
        lock.lock();
    }
}

} // namespace Quorvane
