#pragma once

namespace Quorvane {

class ChangeBroadcaster;

// Receives the change messages of the ChangeBroadcasters it is added to.
class ChangeListener {
public:
    virtual ~ChangeListener() = default;

    // Called synchronously on the thread that sent the change message.
    virtual void ChangeListenerCallback(ChangeBroadcaster* source) = 0;
};

} // namespace Quorvane
