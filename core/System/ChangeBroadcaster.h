#pragma once

#include "System/ChangeListener.h"

#include <vector>

namespace Quorvane {

// Holds a list of ChangeListeners and tells them, in the order they were
// added, when something changed. There is no lock: adding, removing and
// sending must happen on one thread at a time (the owner's).
class ChangeBroadcaster {
public:
    ChangeBroadcaster() = default;
    virtual ~ChangeBroadcaster() = default;

    ChangeBroadcaster(const ChangeBroadcaster&) = delete;
    ChangeBroadcaster& operator=(const ChangeBroadcaster&) = delete;

    // Appends the listener unless it is already in the list.
    void AddChangeListener(ChangeListener* listener);
    void RemoveChangeListener(ChangeListener* listener);
    void RemoveAllChangeListeners();
    bool HasChangeListener(const ChangeListener* listener) const;

    // Calls every listener's ChangeListenerCallback with this broadcaster,
    // synchronously, in list order. A listener removed by an earlier callback
    // of the same message is not called; one added is called from the next
    // message on.
    void SendChangeMessage();

private:
    std::vector<ChangeListener*> mListeners;
};

} // namespace Quorvane
