#pragma once

#include "System/ChangeListener.h"

namespace Quorvane {

class MessagePublisher;

// Tells clients of every change of an undo manager's history: publishes an
// `undo_status_changed` notification addressed to the manager's handle (its
// registry id; 0 for the default manager) with the manager's status.
//
// One instance exists for the whole process. It is made the undo managers'
// status publisher (UndoManager::SetStatusPublisher) during static
// initialisation, before any other thread edits, and taken away again at
// exit. It sends nothing until the server hands it its publisher.
//
// Threads: the change callback runs on the editing thread, with the
// object-tree lock held by it, and takes no lock of the tree.
class UndoNotificationPublisher : public ChangeListener {
public:
    // The process-wide publisher.
    static UndoNotificationPublisher& GetInstance();

    // The server's publisher, or null to stop publishing. Clearing it
    // returns only after every notification being sent through the old one
    // has been handed over, so the server may then delete it; call it
    // without holding the publisher's own send lock.
    static void SetMessagePublisher(MessagePublisher* publisher);

    void ChangeListenerCallback(ChangeBroadcaster* source) override;

    UndoNotificationPublisher(const UndoNotificationPublisher&) = delete;
    UndoNotificationPublisher& operator=(const UndoNotificationPublisher&) = delete;

private:
    UndoNotificationPublisher();
    ~UndoNotificationPublisher() override;

    friend struct UndoNotificationPublisherInstance;
};

} // namespace Quorvane
