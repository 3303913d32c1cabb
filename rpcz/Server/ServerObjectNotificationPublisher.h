#pragma once

#include <vector>

#include "Storage/ObjectListener.h"

namespace Quorvane {

class Context;

// Tells clients of every change of the objects they have looked up: the
// engine context's object publisher, which the object model calls after an
// object's own listeners for every published object (Object::MarkPublished).
// Each change becomes one ServerPublishMessage addressed to the changed
// object's id; the about-to-change operations publish nothing.
//
// Publishes nothing while the context has no server or once the server has
// stopped; the server's PublishMessage drops what arrives while it does not
// run. Every text is made valid UTF-8.
//
// Construction installs it in the context's object-publisher slot; the
// server empties the slot and waits for the calls through it to end before
// it deletes the publisher (destruction clears the slot when it still holds
// this publisher).
//
// Threads: the thread that changed the object, with no lock of the object
// model held; the caller holds the object-tree lock. A failed send
// (zmq::error_t) reaches the code that made the change.
class ServerObjectNotificationPublisher : public ObjectListener {
public:
    explicit ServerObjectNotificationPublisher(Context& context);
    ~ServerObjectNotificationPublisher() override;
    ServerObjectNotificationPublisher(const ServerObjectNotificationPublisher&) = delete;
    ServerObjectNotificationPublisher& operator=(const ServerObjectNotificationPublisher&) = delete;

    void ObjectDeleted(Object* object) override;
    void ObjectEnablementChanged(Object* object) override;
    void ObjectRenamed(Object* object) override;
    void ObjectValueAboutToChange(Object* object) override;
    void ObjectValueChanged(Object* object) override;
    void ObjectValueDescriptorReassigned(Object* object) override;
    void ObjectInfoChanged(Object* object) override;
    // The database identity: `uuid` and `row_id` when the object is a
    // database row, `copied_from_uuid` and `copied_from_row_id` when it was
    // copied from one; each pair unset when its row id is 0.
    void ObjectDatabaseIdChanged(Object* object) override;
    void ChildAboutToChange(Object* parent, int index, Object* child) override;
    void ChildChanged(Object* parent, int index, Object* child) override;
    void ChildAdded(Object* parent, int index, int count) override;
    void ChildRemoved(Object* parent, int index, int count) override;
    void ChildRearranged(Object* parent, const std::vector<int>& newPositions) override;

private:
    Context& mContext;
};

} // namespace Quorvane
