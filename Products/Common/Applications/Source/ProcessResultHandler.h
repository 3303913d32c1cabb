#pragma once

#include <dns_sd.h>

#include <Poco/Event.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "System/DeletedAtShutdown.h"
#include "System/Thread.h"

namespace Bonjour {

// The base of every object that owns a DNS-SD reference (a browse, a resolve
// or a registration). One shared thread, "Bonjour", waits for the replies of
// every registered handler and runs their callbacks.
//
// A handler is counted by its owners (Retain, Release); when the last owner
// releases it, the handler thread deletes it, or the releasing thread does
// when the handler thread is not running, so that a reference is never
// deallocated while its reply is being processed. The counts are atomic:
// resolves are retained on the handler thread and released on the message
// thread.
//
// The owner is the browser or service that the replies report to. Clearing
// it waits for a callback in progress, so that once ClearOwner returns no
// reply reaches the owner any more.
class ProcessResultHandler {
public:
    class HandlerThread;

    ProcessResultHandler() = default;
    virtual ~ProcessResultHandler() = default;
    ProcessResultHandler(const ProcessResultHandler&) = delete;
    ProcessResultHandler& operator=(const ProcessResultHandler&) = delete;

    // Registers with the handler thread once the DNS-SD call has filled the
    // reference. False, with "mDNS service is not available." on standard
    // error, when the reference has no socket: its replies never come.
    bool Start();
    // Unregisters (the handler's replies are no longer read).
    void Stop();
    void Retain();
    void Release();

    DNSServiceRef* GetServiceRefAddress() { return &mServiceRef; }
    DNSServiceRef GetServiceRef() const { return mServiceRef; }
    int GetSocket() const { return mSocket.load(); }
    int GetReferenceCount() const { return mReferenceCount.load(); }

    void SetOwner(void* owner) { mOwner.store(owner); }
    void* GetOwner() const { return mOwner.load(); }
    void ClearOwner();

    // The one handler thread, made and started on first use.
    static HandlerThread& GetHandlerThread();
    // The handler thread when it exists; null otherwise.
    static HandlerThread* FindHandlerThread();
    // Held while a reply's callback runs.
    static std::recursive_mutex& GetCallbackMutex();

private:
    friend class HandlerThread;

    DNSServiceRef mServiceRef = nullptr;
    std::atomic<int> mSocket{-1};
    std::atomic<bool> mReleasePending{false};
    std::atomic<int> mReferenceCount{0};
    std::atomic<void*> mOwner{nullptr};
};

// The thread "Bonjour": it asks each registered handler's socket how many
// bytes wait and processes the replies of those that have some; handlers
// whose last owner went are deleted here. It waits up to 1000 ms on its
// event between passes that found nothing to do; adding or releasing a
// handler wakes it. Deleted in the ordered deletion at shutdown.
class ProcessResultHandler::HandlerThread : public Quorvane::Thread, public Quorvane::DeletedAtShutdown {
public:
    static constexpr const char* kThreadName = "Bonjour";
    static constexpr int kPriority = 5;
    static constexpr long kWaitMs = 1000;

    HandlerThread();
    ~HandlerThread() override;

    // Lists `handler` (unless listed) and wakes the thread.
    void Add(ProcessResultHandler* handler);
    // Lists `handler` for deletion; false when the thread does not run (the
    // caller then deletes it).
    bool QueueRelease(ProcessResultHandler* handler);
    // Takes `handler` out of the list.
    void Remove(ProcessResultHandler* handler);

    // The number of listed handlers (for tests).
    std::size_t CountHandlers();

protected:
    void Run() override;
    void OnStopRequested() override;

private:
    // Processes what waits; true when a reply was processed without error.
    bool RunPass();

    std::mutex mListMutex;
    std::vector<ProcessResultHandler*> mHandlers;
    Poco::Event mWake{Poco::Event::EVENT_AUTORESET};
};

} // namespace Bonjour
