#pragma once

#include "System/ChangeListener.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Quorvane {

// Holds a list of ChangeListeners and tells them, in the order they were
// added, when something changed. The list has a lock of its own, which is
// never held while a listener runs: any thread may add and remove listeners
// while another sends (a remote undo manager tells its listeners on the
// desktop client's thread).
class ChangeBroadcaster {
public:
    ChangeBroadcaster() = default;
    virtual ~ChangeBroadcaster() = default;

    ChangeBroadcaster(const ChangeBroadcaster&) = delete;
    ChangeBroadcaster& operator=(const ChangeBroadcaster&) = delete;

    // Appends the listener unless it is already in the list.
    void AddChangeListener(ChangeListener* listener);
    // Returns at once, also while another thread is inside the listener's
    // callback.
    void RemoveChangeListener(ChangeListener* listener);
    // Removes the listener and, called on another thread than one now inside
    // its callback, returns only once that callback has returned (from
    // inside the callback it does not wait). The caller must hold no lock
    // the callback takes.
    void RemoveChangeListenerAndWait(ChangeListener* listener);
    void RemoveAllChangeListeners();
    bool HasChangeListener(const ChangeListener* listener) const;

    // Calls every listener's ChangeListenerCallback with this broadcaster,
    // synchronously, in list order. A listener removed by an earlier callback
    // of the same message (or by another thread meanwhile) is not called;
    // one added is called from the next message on.
    void SendChangeMessage();

private:
    mutable std::mutex mMutex;
    std::condition_variable mCallEnded;
    std::vector<ChangeListener*> mListeners;
    // The callbacks running now and their threads.
    std::vector<std::pair<ChangeListener*, std::thread::id>> mRunning;
};

} // namespace Quorvane
