// The client's notification stream: the client thread's passes, the dispatch
// by addressee, the checkpoint and the deferred deletion of proxies.

#include "API/Client/Client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>

#include <google/protobuf/arena.h>
#include <zmq.hpp>

#include "API/Client/PendingClientCalls.h"
#include "API/Message/ClientMessages.stub.h"
#include "API/Message/ServerMessages.pb.h"
#include "Storage/Object.h"
#include "rpcz/zmq_utils.h"

namespace Quorvane {

using ZarnProtocolMessage::ServerPublishMessage;

// One Checkpoint waiting for its notification.
struct Client::PendingCheckpoint {
    explicit PendingCheckpoint(std::uint32_t checkpointId) : id(checkpointId) {}

    const std::uint32_t id;
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
    // The teardown ended the wait.
    bool closed = false;

    void Signal()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            signalled = true;
        }
        condition.notify_all();
    }
    void Close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        condition.notify_all();
    }
};

namespace {

// The stack block of a notification's arena: room for every case's fields of
// the usual sizes; a larger notification continues in blocks from the heap.
constexpr std::size_t kNotificationArenaBlockBytes = 1024;

// The arena that a thread reading the stream parses notifications into: a
// notification's sub-messages and texts cost no allocation and no deletion
// of their own. What the notifications took goes at once, when the thread
// starts on the next one outside every handling (a listener's checkpoint on
// this thread handles further notifications while one is still being told)
// and they have taken more than half the first block; that block is kept.
struct NotificationArena {
    static constexpr std::size_t kBlockBytes = 16384;

    static NotificationArena& OfThisThread()
    {
        thread_local NotificationArena arena;
        return arena;
    }

    // One notification's handling, nested or not.
    struct Use {
        explicit Use(NotificationArena& used) : parsing(used)
        {
            // Looked at every 16th time only: a notification of the usual
            // sizes takes well under a 16th of the block.
            if (parsing.depth++ == 0 && (++parsing.uses & 15) == 0 && parsing.arena.SpaceUsed() > kBlockBytes / 2) {
                parsing.arena.Reset();
                parsing.outermost = nullptr;
            }
        }
        ~Use() { --parsing.depth; }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        NotificationArena& parsing;
    };

    alignas(std::max_align_t) char block[kBlockBytes];
    google::protobuf::Arena arena{block, sizeof block};
    int depth = 0;
    unsigned uses = 0;
    // The message that notifications outside every handling are parsed
    // into, again and again until the next reset (parsing clears it, and
    // what its cases took stays in the arena).
    ZarnProtocolMessage::ServerPublishMessage* outermost = nullptr;
};

void ReportListenerFailure(const char* what)
{
    std::fprintf(stderr, "ERROR: Client: a notification listener failed: %s\n", what);
}

} // namespace

void Client::TellConnectionListeners(void (ConnectionListener::*call)(Client&))
{
    try {
        mConnectionListeners.Call(call, *this);
    } catch (const std::exception& e) {
        ReportListenerFailure(e.what());
    } catch (...) {
        ReportListenerFailure("an exception of unknown type");
    }
}

void Client::Run()
{
    while (!ShouldStop()) {
        if (StreamPass(0, false) == PassOutcome::kEnded)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(mFinishedMutex);
        mFinished = true;
    }
    mFinishedCondition.notify_all();
}

bool Client::RunSubscriber(std::uint32_t checkpointId, bool waitForCheckpoint)
{
    switch (StreamPass(checkpointId, waitForCheckpoint)) {
    case PassOutcome::kCheckpointSeen:
        return true;
    case PassOutcome::kContinue:
        return !waitForCheckpoint;
    case PassOutcome::kEnded:
        break;
    }
    return false;
}

bool Client::NotificationConnectionDropped()
{
    bool dropped = false;
    if (!mNotificationEvents)
        return false;
    for (;;) {
        zmq::message_t event;
        if (!mNotificationEvents->recv(event, zmq::recv_flags::dontwait))
            break;
        std::uint16_t number = 0;
        if (event.size() >= sizeof number)
            std::memcpy(&number, event.data(), sizeof number);
        while (event.more()) {
            zmq::message_t rest;
            if (!mNotificationEvents->recv(rest, zmq::recv_flags::dontwait) || !rest.more())
                break;
        }
        // Only a connection that completed its handshake was made: one
        // dropped before (accepted and closed at once by a forwarder with
        // nothing behind it) is made again by ZeroMQ, and nothing was lost.
        if (number == ZMQ_EVENT_HANDSHAKE_SUCCEEDED) {
            mNotificationHandshakeDone = true;
        } else if (number == ZMQ_EVENT_DISCONNECTED && mNotificationHandshakeDone) {
            mNotificationHandshakeDone = false;
            dropped = true;
        }
    }
    return dropped;
}

Client::PassOutcome Client::StreamPass(std::uint32_t checkpointId, bool waitForCheckpoint)
{
    if (!mNotificationSocket || !mWakeSocket)
        return PassOutcome::kEnded;
    zmq::pollitem_t items[] = {
        {mNotificationSocket->handle(), 0, ZMQ_POLLIN, 0},
        {mWakeSocket->handle(), 0, ZMQ_POLLIN, 0},
        {mNotificationEvents ? mNotificationEvents->handle() : nullptr, 0, ZMQ_POLLIN, 0},
    };
    const int itemCount = mNotificationEvents ? 3 : 2;
    const int polled = zmq_poll(items, itemCount, GetPollInterval());
    if (polled < 0 && zmq_errno() != EINTR) {
        TearDownConnection(true);
        return PassOutcome::kEnded;
    }
    if (polled < 0)
        return PassOutcome::kContinue;
    if ((items[1].revents & ZMQ_POLLIN) != 0)
        return PassOutcome::kEnded;

    // A drop of either connection is a lost server: ZeroMQ would make a new
    // connection, which the server sees as a peer that never joined.
    const bool notificationDropped = itemCount == 3 && (items[2].revents & ZMQ_POLLIN) != 0
        && NotificationConnectionDropped();
    if (notificationDropped || mJoinDrops->load(std::memory_order_acquire) != mDropsAtJoin) {
        TearDownConnection(true);
        return PassOutcome::kEnded;
    }

    bool checkpointSeen = false;
    if ((items[0].revents & ZMQ_POLLIN) != 0) {
        bool received = false;
        const int size = zmq_msg_recv(mReceiveMessage->handle(), mNotificationSocket->handle(), ZMQ_DONTWAIT);
        if (size >= 0) {
            received = true;
            // The server's publisher handed these bytes over (see
            // rpcz::handoff_release_frame).
            rpcz::handoff_acquire_frame(mReceiveMessage->data(), mReceiveMessage->size());
        } else {
            const int error = zmq_errno();
            if (error != EAGAIN && error != EINTR) {
                TearDownConnection(true);
                return PassOutcome::kEnded;
            }
        }
        mMissedPolls = 0;
        if ((mClock->NowMilliseconds() - mLastPingTime) * 0.001 > kMaxPingAgeSeconds) {
            TearDownConnection(true);
            return PassOutcome::kEnded;
        }
        if (received
            && !HandleNotificationBytes(mReceiveMessage->data(), mReceiveMessage->size(), checkpointId,
                                        waitForCheckpoint, checkpointSeen))
            return PassOutcome::kEnded;
        if (checkpointSeen)
            return PassOutcome::kCheckpointSeen;
    } else {
        ++mMissedPolls;
        if (mMissedPolls >= kMaxMissedPolls) {
            TearDownConnection(true);
            return PassOutcome::kEnded;
        }
    }
    DeleteScheduledObjects();
    return PassOutcome::kContinue;
}

bool Client::HandleNotificationBytes(const void* bytes, std::size_t size, std::uint32_t checkpointId,
                                     bool waitForCheckpoint, bool& checkpointSeen)
{
    checkpointSeen = false;
    NotificationArena& parsing = NotificationArena::OfThisThread();
    const NotificationArena::Use use(parsing);
    ServerPublishMessage* parsed = parsing.depth == 1 ? parsing.outermost : nullptr;
    if (parsed == nullptr) {
        parsed = google::protobuf::Arena::CreateMessage<ServerPublishMessage>(&parsing.arena);
        if (parsing.depth == 1)
            parsing.outermost = parsed;
    }
    ServerPublishMessage& message = *parsed;
    if (size > static_cast<std::size_t>(INT32_MAX) || !message.ParseFromArray(bytes, static_cast<int>(size)))
        return true;
    switch (message.server_message_type_case()) {
    case ServerPublishMessage::kServerQuitting:
        TearDownConnection(true);
        return false;
    case ServerPublishMessage::kServerPing:
        mLastPingTime = mClock->NowMilliseconds();
        return true;
    case ServerPublishMessage::kObjectRenamed:
        RewriteRenamedObject(message.object_id(), message.object_renamed().name());
        DispatchServerMessage(message);
        return true;
    case ServerPublishMessage::kObjectChildChanged:
        ForgetDescendants(message.object_child_changed().old_child_object_id());
        DispatchServerMessage(message);
        return true;
    case ServerPublishMessage::kCheckpoint: {
        const std::uint32_t id = message.checkpoint().checkpoint_id();
        {
            std::lock_guard<std::mutex> lock(mCheckpointMutex);
            for (const std::shared_ptr<PendingCheckpoint>& pending : mPendingCheckpoints)
                if (pending->id == id)
                    pending->Signal();
        }
        if (waitForCheckpoint && id == checkpointId)
            checkpointSeen = true;
        return true;
    }
    case ServerPublishMessage::kSynthRunningChanged:
        mSynthRunning.store(message.synth_running_changed().running(), std::memory_order_release);
        TellConnectionListeners(&ConnectionListener::SynthRunningChanged);
        return true;
    default:
        DispatchServerMessage(message);
        return true;
    }
}

void Client::DispatchServerMessage(const ServerPublishMessage& message)
{
    const std::int64_t id = message.object_id();
    if (message.server_message_type_case() == ServerPublishMessage::kObjectDeleted) {
        std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
        mIdCache.erase(id);
    }
    std::unique_lock<std::mutex> lock(mListenerMutex);
    auto found = mNotificationListeners.find(id);
    if (found == mNotificationListeners.end())
        return;
    ++mDispatchDepth;
    // While a dispatch runs, an id's list only grows or has slots nulled, so
    // the list found stays; only a teardown's clearing of the registry
    // (counted) makes the loop look the id up again, each time.
    const std::uint64_t clears = mListenerRegistryClears;
    std::vector<ServerMessageListener*>* list = &found->second;
    const std::size_t count = list->size();
    for (std::size_t i = 0; i < count; ++i) {
        // Read by position each time: the list may have grown meanwhile.
        if (mListenerRegistryClears != clears) {
            found = mNotificationListeners.find(id);
            if (found == mNotificationListeners.end())
                break;
            list = &found->second;
        }
        if (i >= list->size())
            break;
        ServerMessageListener* listener = (*list)[i];
        if (listener == nullptr)
            continue;
        const std::pair<ServerMessageListener*, std::thread::id> running{listener, std::this_thread::get_id()};
        mRunningListenerCalls.push_back(running);
        lock.unlock();
        try {
            listener->HandleServerMessage(message);
        } catch (const std::exception& e) {
            ReportListenerFailure(e.what());
        } catch (...) {
            ReportListenerFailure("an exception of unknown type");
        }
        lock.lock();
        const auto ended = std::find(mRunningListenerCalls.rbegin(), mRunningListenerCalls.rend(), running);
        if (ended != mRunningListenerCalls.rend())
            mRunningListenerCalls.erase(std::next(ended).base());
        if (mListenerRemovalWaiters > 0)
            mListenerCallEnded.notify_all();
    }
    if (mDispatchDepth > 0)
        --mDispatchDepth;
    if (mDispatchDepth == 0 && !mIdsToCompact.empty()) {
        for (const std::int64_t compacted : mIdsToCompact)
            CompactServerMessageListeners(compacted);
        mIdsToCompact.clear();
    }
}

void Client::CompactServerMessageListeners(std::int64_t id)
{
    const auto found = mNotificationListeners.find(id);
    if (found == mNotificationListeners.end())
        return;
    auto& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    if (list.empty())
        mNotificationListeners.erase(found);
}

void Client::AddServerMessageListener(std::int64_t id, ServerMessageListener* listener)
{
    if (listener == nullptr || !IsConnected())
        return;
    std::lock_guard<std::mutex> lock(mListenerMutex);
    auto& list = mNotificationListeners[id];
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

void Client::RemoveServerMessageListener(std::int64_t id, ServerMessageListener* listener)
{
    if (listener == nullptr)
        return;
    std::unique_lock<std::mutex> lock(mListenerMutex);
    RemoveListenerEntry(id, listener);
    const std::thread::id self = std::this_thread::get_id();
    ++mListenerRemovalWaiters;
    mListenerCallEnded.wait(lock, [&] {
        return std::none_of(mRunningListenerCalls.begin(), mRunningListenerCalls.end(),
                            [&](const auto& call) { return call.first == listener && call.second != self; });
    });
    --mListenerRemovalWaiters;
}

void Client::RemoveProxyListener(std::int64_t id, ServerMessageListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mListenerMutex);
    RemoveListenerEntry(id, listener);
}

void Client::RemoveListenerEntry(std::int64_t id, ServerMessageListener* listener)
{
    const auto found = mNotificationListeners.find(id);
    if (found == mNotificationListeners.end())
        return;
    auto& list = found->second;
    const auto slot = std::find(list.begin(), list.end(), listener);
    if (slot == list.end())
        return;
    if (mDispatchDepth <= 0) {
        list.erase(slot);
        if (list.empty())
            mNotificationListeners.erase(found);
    } else {
        *slot = nullptr;
        mIdsToCompact.insert(id);
    }
}

// ----- Checkpoints. -----

bool Client::Checkpoint(int timeoutMs)
{
    // After a teardown the stream is no longer read: no checkpoint could
    // come back.
    const std::shared_ptr<Stubs> stubs = GetStubs();
    if (!stubs || !IsConnected())
        return false;
    // The server may handle a connection's requests on several workers: the
    // edits sent before (without waiting for their answers) are answered
    // first, so that the checkpoint comes after what they publish.
    mPendingCalls->WaitForEarlierEdits(GetRequestTimeout());
    std::shared_ptr<PendingCheckpoint> entry;
    {
        // Held during the request: the checkpoint's notification may come
        // before the answer, and its handling waits for the entry.
        std::lock_guard<std::mutex> lock(mCheckpointMutex);
        ZarnProtocolMessage::CheckpointResponse response;
        try {
            stubs->client->Checkpoint(ZarnProtocolMessage::CheckpointRequest(), &response, GetRequestTimeout());
        } catch (const std::exception&) {
            return false;
        }
        if (response.result() != ZarnProtocolMessage::RESULT_OK)
            return false;
        entry = std::make_shared<PendingCheckpoint>(response.checkpoint_id());
        mPendingCheckpoints.push_back(entry);
    }

    bool handled = false;
    if (!IsCurrentThread()) {
        const double start = mClock->NowMilliseconds();
        std::unique_lock<std::mutex> lock(entry->mutex);
        while (!entry->signalled && !entry->closed) {
            const double remaining = timeoutMs - (mClock->NowMilliseconds() - start);
            if (remaining <= 0)
                break;
            // In slices, so that a clock that tests move is read again.
            entry->condition.wait_for(lock, std::chrono::milliseconds(
                                                static_cast<int>(std::min(remaining, 50.0)) + 1));
        }
        handled = entry->signalled;
    } else {
        // On the client thread nobody else reads the stream: read it here.
        const std::uint32_t start = mClock->NowMilliseconds32();
        for (;;) {
            if (mClock->NowMilliseconds32() - start >= static_cast<std::uint32_t>(std::max(timeoutMs, 0)))
                break;
            if (!IsConnected() || !mNotificationSocket)
                break;
            const PassOutcome outcome = StreamPass(entry->id, true);
            if (outcome == PassOutcome::kCheckpointSeen) {
                handled = true;
                break;
            }
            if (outcome == PassOutcome::kEnded)
                break;
        }
        std::lock_guard<std::mutex> lock(entry->mutex);
        handled = handled || entry->signalled;
    }

    std::lock_guard<std::mutex> lock(mCheckpointMutex);
    const auto found = std::find(mPendingCheckpoints.begin(), mPendingCheckpoints.end(), entry);
    if (found != mPendingCheckpoints.end())
        mPendingCheckpoints.erase(found);
    return handled;
}

void Client::ClosePendingCheckpoints()
{
    std::lock_guard<std::mutex> lock(mCheckpointMutex);
    for (const std::shared_ptr<PendingCheckpoint>& checkpoint : mPendingCheckpoints)
        checkpoint->Close();
    mPendingCheckpoints.clear();
}

// ----- Deferred deletion. -----

void Client::ScheduleObjectDeletion(Object* object)
{
    if (object == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mDeletionMutex);
    // Once: not again while it is being deleted (nor while it waits: the
    // deletion takes each object once).
    if (std::binary_search(mObjectsBeingDeleted.begin(), mObjectsBeingDeleted.end(), object))
        return;
    mObjectsAwaitingDeletion.push_back(object);
}

void Client::DeleteScheduledObjects()
{
    // Never inside a dispatch (a checkpoint that a listener waits for reads
    // the stream itself): the proxy being told may be scheduled already, and
    // goes at the end of the outer pass.
    {
        std::lock_guard<std::mutex> lock(mListenerMutex);
        if (mDispatchDepth > 0)
            return;
    }
    // One deleting thread at a time; a destructor that ends up here again
    // leaves its objects to the loop already running.
    if (mDeleting.exchange(true, std::memory_order_acquire))
        return;
    struct DoneDeleting {
        std::atomic<bool>& deleting;
        ~DoneDeleting() { deleting.store(false, std::memory_order_release); }
    } done{mDeleting};
    // First the descriptors that lookups let go (they may release proxies).
    ReleaseDescriptorsLetGo();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mDeletionMutex);
            mObjectsBeingDeleted.clear();
            if (mObjectsAwaitingDeletion.empty())
                return;
            mObjectsBeingDeleted.swap(mObjectsAwaitingDeletion);
            std::sort(mObjectsBeingDeleted.begin(), mObjectsBeingDeleted.end());
            mObjectsBeingDeleted.erase(std::unique(mObjectsBeingDeleted.begin(), mObjectsBeingDeleted.end()),
                                       mObjectsBeingDeleted.end());
        }
        // No lock held: a destructor may schedule further objects (the
        // list is only read meanwhile, by ScheduleObjectDeletion).
        for (Object* object : mObjectsBeingDeleted)
            delete object;
    }
}

} // namespace Quorvane
