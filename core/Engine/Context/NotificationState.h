#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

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
//
// Calls through the slots are counted while they run, so that the server can
// delete a publisher safely: a caller acquires the publisher (the count goes
// up before the slot is read) and releases it after the call; the server
// clears the slot, waits with WaitForPublisherCalls until the count is back
// at zero, and only then deletes the publisher. The count and the slots are
// sequentially consistent, so a caller that still read the old publisher is
// always waited for.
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

    ObjectListener* GetNotificationPublisher() const { return mObjectPublisher.load(); }
    void SetNotificationPublisher(ObjectListener* publisher) { mObjectPublisher.store(publisher); }

    ParameterDescriptorListener* GetParameterDescriptorPublisher() const { return mDescriptorPublisher.load(); }
    void SetParameterDescriptorPublisher(ParameterDescriptorListener* publisher)
    {
        mDescriptorPublisher.store(publisher);
    }

    // The publisher of a slot for one call, counted as running until
    // ReleasePublisherCall; null when the slot is empty (nothing to release
    // then). Any thread.
    ObjectListener* AcquireNotificationPublisher() { return Acquire(mObjectPublisher); }
    ParameterDescriptorListener* AcquireParameterDescriptorPublisher() { return Acquire(mDescriptorPublisher); }
    void ReleasePublisherCall() { mPublisherCalls.fetch_sub(1); }

    // Returns once no call through a slot is running. Clear the slots first;
    // never call it from inside such a call (it would wait for itself).
    void WaitForPublisherCalls() const
    {
        while (mPublisherCalls.load() != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    Server* GetServer() const { return mServer.load(std::memory_order_acquire); }
    void SetServer(Server* server) { mServer.store(server, std::memory_order_release); }

private:
    template <class T>
    T* Acquire(const std::atomic<T*>& slot)
    {
        mPublisherCalls.fetch_add(1);
        T* publisher = slot.load();
        if (publisher == nullptr)
            mPublisherCalls.fetch_sub(1);
        return publisher;
    }

    std::mutex mListenerMutex;
    int mDepth = 0;
    std::set<Object*> mCleanupSet;
    std::atomic<ObjectListener*> mObjectPublisher{nullptr};
    std::atomic<ParameterDescriptorListener*> mDescriptorPublisher{nullptr};
    std::atomic<Server*> mServer{nullptr};
    std::atomic<int> mPublisherCalls{0};
};

} // namespace Quorvane
