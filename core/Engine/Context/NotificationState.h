#pragma once

#include <atomic>
#include <mutex>
#include <set>

namespace Quorvane {

class Object;
class ObjectListener;
class ParameterDescriptorListener;
class Server;

// Per-context state of object notifications.
//
// The listener mutex (plain, not recursive) guards every object's listener
// list, the notification depth and the listener cleanup set; the object model
// takes it and releases it around each listener call.
//
// The publisher slots are filled by the RPC server when it installs its
// publishers and cleared when they go; they are null before that. The object
// publisher is called through the object model's listener interface and the
// descriptor publisher through the descriptors' listener interface. Both are
// named here at namespace scope (`ObjectListener`,
// `ParameterDescriptorListener`) so that this layer needs neither the object
// model nor the parameter layer: those layers define the classes (their
// `Object::Listener` and `ParameterDescriptor::Listener` are these classes
// under their nested names).
class NotificationState {
public:
    NotificationState() = default;
    NotificationState(const NotificationState&) = delete;
    NotificationState& operator=(const NotificationState&) = delete;

    std::mutex& GetMutex() { return mListenerMutex; }

    // Number of deliveries running, over all objects of the context. Call
    // with the listener mutex held.
    int AdjustNotificationDepth(int delta) { return mDepth += delta; }
    int GetNotificationDepth() const { return mDepth; }

    // Objects whose listener lists hold entries nulled during a delivery.
    // Use with the listener mutex held.
    std::set<Object*>& GetListenerCleanupSet() { return mCleanupSet; }

    ObjectListener* GetNotificationPublisher() const { return mObjectPublisher.load(std::memory_order_acquire); }
    void SetNotificationPublisher(ObjectListener* publisher) { mObjectPublisher.store(publisher, std::memory_order_release); }

    ParameterDescriptorListener* GetParameterDescriptorPublisher() const
    {
        return mDescriptorPublisher.load(std::memory_order_acquire);
    }
    void SetParameterDescriptorPublisher(ParameterDescriptorListener* publisher)
    {
        mDescriptorPublisher.store(publisher, std::memory_order_release);
    }

    Server* GetServer() const { return mServer.load(std::memory_order_acquire); }
    void SetServer(Server* server) { mServer.store(server, std::memory_order_release); }

private:
    std::mutex mListenerMutex;
    int mDepth = 0;
    std::set<Object*> mCleanupSet;
    std::atomic<ObjectListener*> mObjectPublisher{nullptr};
    std::atomic<ParameterDescriptorListener*> mDescriptorPublisher{nullptr};
    std::atomic<Server*> mServer{nullptr};
};

} // namespace Quorvane
