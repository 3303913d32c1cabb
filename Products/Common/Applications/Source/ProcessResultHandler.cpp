/*
 * Processes the replies of started DNS-SD references on one shared thread. Start lists a handler,
 * Stop blanks its slot, and the thread's passes poll the listed sockets and process what waits.
 * Handlers are reference counted; the last Release leaves the deletion to the thread while it
 * runs, because a pass may be using the handler. The list mutex guards the slots, and the callback
 * mutex is held while replies are delivered.
 */
#include "Products/Common/Applications/Source/ProcessResultHandler.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

#include "Products/Common/Applications/Source/DnsSdEntryPoints.h"

namespace Bonjour {

namespace {

std::mutex sInstanceMutex;
ProcessResultHandler::HandlerThread* sInstance = nullptr;

} // namespace

std::recursive_mutex& ProcessResultHandler::GetCallbackMutex()
{
    // Recursive, so a reply callback that runs under it can call ClearOwner on the same thread
    // without deadlock.
    static std::recursive_mutex mutex;
    return mutex;
}

ProcessResultHandler::HandlerThread& ProcessResultHandler::GetHandlerThread()
{
    std::lock_guard lock(sInstanceMutex);
    if (sInstance == nullptr) {
        sInstance = new HandlerThread();
        sInstance->Start(HandlerThread::kPriority, Quorvane::Thread::kPolicyOther, -1);
    }
    return *sInstance;
}

ProcessResultHandler::HandlerThread* ProcessResultHandler::FindHandlerThread()
{
    std::lock_guard lock(sInstanceMutex);
    return sInstance;
}

bool ProcessResultHandler::Start()
{
    const int socket = mServiceRef != nullptr ? Quorvane::Common::GetDnsSdApi().RefSockFD(mServiceRef) : -1;
    mSocket.store(socket);
    if (socket < 0) {
        std::fputs("mDNS service is not available.\n", stderr);
        return false;
    }
    mReleasePending.store(false);
    GetHandlerThread().Add(this);
    return true;
}

void ProcessResultHandler::Stop()
{
    if (HandlerThread* thread = FindHandlerThread())
        thread->Remove(this);
    mSocket.store(-1);
}

void ProcessResultHandler::Retain()
{
    mReferenceCount.fetch_add(1);
}

void ProcessResultHandler::Release()
{
    if (mReferenceCount.fetch_sub(1) != 1)
        return;
    HandlerThread* thread = FindHandlerThread();
    if (thread != nullptr && thread->QueueRelease(this))
        return;
    if (thread != nullptr)
        thread->Remove(this);
    delete this;
}

void ProcessResultHandler::ClearOwner()
{
    // Called from another thread, this waits for a reply being processed, so the owner is not
    // cleared in the middle of it.
    std::lock_guard lock(GetCallbackMutex());
    mOwner.store(nullptr);
}

ProcessResultHandler::HandlerThread::HandlerThread()
    : Quorvane::Thread(kThreadName)
{
}

ProcessResultHandler::HandlerThread::~HandlerThread()
{
    // The stop is signalled and the shared pointer cleared before the wait, so later releases are
    // refused by QueueRelease or find no thread, and Release then deletes the handler itself.
    SignalStop();
    {
        std::lock_guard lock(sInstanceMutex);
        if (sInstance == this)
            sInstance = nullptr;
    }
    Stop(kDefaultStopTimeoutMs);
    // What is still listed goes with the thread.
    std::vector<ProcessResultHandler*> left;
    {
        std::lock_guard lock(mListMutex);
        left.swap(mHandlers);
    }
    for (ProcessResultHandler* handler : left) {
        // Handlers without a pending release still have holders and are left to them.
        if (handler != nullptr && handler->mReleasePending.load())
            delete handler;
    }
}

void ProcessResultHandler::HandlerThread::OnStopRequested()
{
    mWake.set();
}

void ProcessResultHandler::HandlerThread::Add(ProcessResultHandler* handler)
{
    {
        std::lock_guard lock(mListMutex);
        if (std::find(mHandlers.begin(), mHandlers.end(), handler) == mHandlers.end())
            mHandlers.push_back(handler);
        handler->mReleasePending.store(false);
    }
    mWake.set();
}

bool ProcessResultHandler::HandlerThread::QueueRelease(ProcessResultHandler* handler)
{
    {
        std::lock_guard lock(mListMutex);
        if (!IsRunning() || ShouldStop())
            return false;
        handler->mReleasePending.store(true);
        if (std::find(mHandlers.begin(), mHandlers.end(), handler) == mHandlers.end())
            mHandlers.push_back(handler);
    }
    mWake.set();
    return true;
}

void ProcessResultHandler::HandlerThread::Remove(ProcessResultHandler* handler)
{
    {
        std::lock_guard lock(mListMutex);
        // The slot is blanked, not erased, because RunPass walks by index and lets the lock go on
        // the way. With A, B, C listed and the pass at B, erasing A would leave index 2 past the
        // end and C missed.
        std::replace(mHandlers.begin(), mHandlers.end(), handler, static_cast<ProcessResultHandler*>(nullptr));
    }
    mWake.set();
}

std::size_t ProcessResultHandler::HandlerThread::CountHandlers()
{
    std::lock_guard lock(mListMutex);
    return static_cast<std::size_t>(
        std::count_if(mHandlers.begin(), mHandlers.end(), [](ProcessResultHandler* h) { return h != nullptr; }));
}

bool ProcessResultHandler::HandlerThread::RunPass()
{
    bool processed = false;
    std::unique_lock lock(mListMutex);
    const std::size_t count = mHandlers.size();
    for (std::size_t i = 0; i < count; ++i) {
        ProcessResultHandler* handler = mHandlers[i];
        if (handler == nullptr)
            continue;
        if (handler->mReleasePending.load()) {
            mHandlers[i] = nullptr;
            lock.unlock();
            delete handler;
            lock.lock();
            continue;
        }
        int waiting = 0;
        // ProcessResult blocks when nothing has arrived, so it is called only with bytes waiting;
        // a stopped handler's socket of -1 fails here too.
        if (::ioctl(handler->mSocket.load(), FIONREAD, &waiting) != 0 || waiting <= 0)
            continue;
        // Unlocked so that reply callbacks can reach Add, Remove or QueueRelease, which take this
        // lock.
        lock.unlock();
        DNSServiceErrorType error;
        {
            std::lock_guard callback(GetCallbackMutex());
            error = Quorvane::Common::GetDnsSdApi().ProcessResult(handler->mServiceRef);
        }
        // Errors do not count, so a failing reference leads to the wait in Run and not to a busy
        // loop.
        processed = processed || error == kDNSServiceErr_NoError;
        lock.lock();
    }
    std::erase(mHandlers, nullptr);
    return processed;
}

void ProcessResultHandler::HandlerThread::Run()
{
    while (!ShouldStop()) {
        // A pass that processed replies looks again at once: more may wait.
        if (!RunPass())
            mWake.tryWait(kWaitMs);
    }
}

} // namespace Bonjour
