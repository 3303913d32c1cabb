#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "API/Client/ClientClock.h"
#include "API/Client/RemoteDescriptorCache.h"
#include "API/Client/RemoteObjectDirectory.h"
#include "API/Client/ServerMessageListener.h"
#include "Parameter/Descriptors/LockedListenerList.h"
#include "System/Thread.h"

namespace zmq {
class context_t;
class message_t;
class socket_t;
} // namespace zmq

namespace rpcz {
class application;
class rpc_channel;
} // namespace rpcz

namespace ZarnProtocolMessage {
class ClientService_Stub;
class EventService_Stub;
class FileSystemService_Stub;
class GetDigestResponse;
class GetParameterDescriptorDigestResponse;
class ObjectService_Stub;
class ParameterDescriptorService_Stub;
class ServerPublishMessage;
class SoundLibraryService_Stub;
class UndoService_Stub;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class Object;
class ParameterDescriptorRemapping;
class ParameterDescriptorRemappingSet;
class PendingClientCalls;
class RemoteEventManager;
class RemoteFileSystem;
class RemoteObject;
class RemoteParameterDescriptor;
class RemotePerformanceMixerFeedback;
class RemoteSoundLibrary;

// The desktop side's connection to the RPC server of one instrument.
//
// Connect joins the server: requests go to the request endpoint (TCP port
// P), notifications come from the notification endpoint (P + 1), both
// "inproc://" endpoints for the host "inproc". The client identifies the
// server, registers with ClientService.Add, and runs a thread "Client" that
// reads the notification stream, watches that the server is alive and hands
// every notification to the ServerMessageListeners registered for its id.
// It is the maker and directory of the proxies of the instrument's objects
// (RemoteObject) and descriptors (RemoteParameterDescriptor), and owns the
// proxies of its services.
//
// Every request has a deadline: the request time-out (5000 ms by default)
// or, for requests that may take long, the transfer time-out (300000 ms).
// Set both before Connect. Failures never leave the proxies: a request that
// fails gives its operation's neutral answer.
//
// The stubs of one join share one channel, which the client owns, over the
// client's one connection to that endpoint (the RPC layer closes no
// connection, so successive joins share it): the server admits its
// machine-changing calls (quit, clock, calibration, system update) only on
// the connection that joined, and a connection's sound-library views go
// with that connection's Remove.
//
// Threads: Connect, Disconnect and the destructor run on an application
// thread, never on the client thread (from a notification or a listener
// call). The client thread calls every HandleServerMessage, the listeners'
// SynthRunningChanged and, when the server is lost, ClientDisconnecting and
// ClientDisconnected; it also deletes released proxies.
class Client : public RemoteObjectDirectory, public Thread {
public:
    // Told of joining and leaving. Each operation does nothing by default.
    // A listener must not connect or disconnect the client from inside its
    // calls (post the work to another thread instead).
    class ConnectionListener {
    public:
        virtual ~ConnectionListener() = default;
        // After a successful join, on the thread that called Connect.
        virtual void ClientConnected(Client& client) {}
        // At the start of every teardown, on the tearing-down thread.
        virtual void ClientDisconnecting(Client& client) {}
        // At the end of every teardown, with no lock of the client held.
        virtual void ClientDisconnected(Client& client) {}
        // After a NotifySynthRunningChanged, on the client thread.
        virtual void SynthRunningChanged(Client& client) {}
    };

    // Results of Connect, AddToServer and IdentifyServer.
    enum ConnectResult : int {
        kJoined = 0,
        kHostNotResolved = 1,
        kNotificationConnectFailed = 2,
        kAddFailed = 3,
        kNoIdentity = 4,
        kWrongApi = 5,
        kWrongProduct = 6,
    };

    static constexpr int kDefaultRequestTimeoutMs = 5000;
    static constexpr int kDefaultTransferTimeoutMs = 300000;
    static constexpr int kRemoveDeadlineMs = 500;
    static constexpr int kDefaultPollIntervalMs = 1000;
    // Consecutive empty polls after which the server counts as lost.
    static constexpr int kMaxMissedPolls = 3;
    // Seconds without a ping after which the server counts as lost.
    static constexpr double kMaxPingAgeSeconds = 20.0;
    // Connection-manager threads of the client's RPC application.
    static constexpr int kRpcThreads = 3;

    Client();
    ~Client() override;

    // ----- The directory (RemoteObjectDirectory), then the client's own. -----
    ObjectReference GetObject(std::int64_t objectId) override;
    ObjectReference GetObjectByPath(const std::string& path) override;
    bool GetMultipleDigests(const std::vector<std::string>& paths, std::vector<ObjectReference>& objects) override;
    bool GetDeepDigest(const std::string& path, std::vector<ObjectReference>& objects) override;
    RemoteFileSystem* GetFileSystem() override;
    // Valid from a join until ClientDisconnecting of its teardown.
    RemoteSoundLibrary* GetSoundLibrary() override;
    std::string GetProductName() override;
    std::string GetProductNameCode() override;
    std::string GetProductVersion() override;
    // What IdentifyServer requires of the server: "" and 0 here; the
    // product client answers "Quorvane Development" and 1.
    virtual std::string GetExpectedApiName();
    virtual int GetExpectedApiVersion();
    // Makes the product's stubs on the join's channel (GetJoinChannel);
    // called by AddToServer after the client's own stubs, before the server
    // is identified. Nothing here.
    virtual void CreateProductStubs();

    // ----- Joining and leaving. -----

    // Makes both endpoints from the host ("inproc": in-process endpoints of
    // the port numbers; otherwise the name resolved, one trailing "."
    // dropped, the IPv6 loopback "::1" as "localhost") and joins. An empty
    // host raises std::out_of_range.
    int Connect(const std::string& clientName, const std::string& clientVersion, const std::string& host,
                unsigned port, const std::string& expectedProductName);
    // The join proper, on endpoints already made.
    int AddToServer(const std::string& clientName, const std::string& clientVersion,
                    const std::string& requestEndpoint, const std::string& notificationEndpoint,
                    const std::string& expectedProductName);
    // Asks the server's identity and checks it (0, 4, 5 or 6).
    int IdentifyServer(const std::string& expectedProductName);
    // Leaves the server in order (Remove with a 500 ms deadline); nothing
    // when not connected.
    void Disconnect();
    bool IsConnected() const;

    // Adds a listener once; removes the first equal entry. Only while no
    // join or teardown runs.
    void AddConnectionListener(ConnectionListener* listener);
    // Waits for a call of the listener that runs on another thread (the
    // client thread): once it returns the listener may be destroyed.
    void RemoveConnectionListener(ConnectionListener* listener);

    // ClientService.Quit; the answer and any failure are ignored.
    void QuitServer();
    // ClientService.SetDateTime with the current date and time in UTC
    // (month 0 to 11); the answer and any failure are ignored.
    void SetDateTime();
    // FileSystemService.WriteGlobalSettings; false when not connected or
    // when it failed.
    bool WriteGlobalSettings();

    // ----- The notification stream. -----

    // Registers a listener for an addressee id (once); nothing when not
    // connected. Any thread, also from inside HandleServerMessage.
    void AddServerMessageListener(std::int64_t id, ServerMessageListener* listener);
    // Any thread. A listener removed during a dispatch is not called again
    // for that message. From another thread than the client thread it also
    // waits until a call of the listener that runs there has returned, so
    // that the listener may then be destroyed (hold no lock that its call
    // takes).
    void RemoveServerMessageListener(std::int64_t id, ServerMessageListener* listener);
    // The same without the wait, for the proxies: the client deletes them
    // itself, outside every dispatch, and their last release happens under
    // the directory mutex, which a running call may need.
    void RemoveProxyListener(std::int64_t id, ServerMessageListener* listener);
    // True once the server's checkpoint notification for a fresh checkpoint
    // has been handled within `timeoutMs`: every notification published
    // before it has been handled too. The edits this client sent before
    // without waiting for their answers (values, events) are answered first
    // (each waited for at most the request time-out), so what they publish
    // comes before the checkpoint. From the client thread (a listener)
    // the caller reads the stream itself meanwhile.
    bool Checkpoint(int timeoutMs);
    // A released proxy, deleted later on the client thread (or, while not
    // joined, at the next pass or in the destructor). Adds it once.
    void ScheduleObjectDeletion(Object* object);

    // ----- The directory's other operations. -----

    // Cache by path, else a new proxy made from the path ("" is "|").
    ObjectReference GetRemoteObject(const std::string& path);
    // ObjectService.GetID; 0 on any failure.
    std::int64_t GetObjectId(const std::string& path);
    // Appends one reference per modulation target of the object.
    bool CollectModulationTargets(std::int64_t objectId, std::vector<ObjectReference>& targets);
    bool GetModulatedValues(const std::vector<Object*>& objects, std::vector<float>& values);
    // A modulation source: its object and its source number.
    struct ModulationSource {
        ObjectReference object;
        int source = 0;
    };
    bool GetModulatedValuesAndSources(const std::vector<std::string>& paths, std::vector<float>& values,
                                      std::vector<ModulationSource> sources, std::vector<float>& sourceValues);
    bool GetModulatedValuesAndSources(const std::vector<Object*>& objects, std::vector<float>& values,
                                      std::vector<ModulationSource> sources, std::vector<float>& sourceValues);
    ObjectReference GetProgramFromPool(std::int64_t poolId);
    ObjectReference GetPerformanceFromPool(std::int64_t poolId);

    // The cached proxies, no reference added (null for none, and for one
    // whose last reference went: it is never handed out again).
    RemoteObject* FindCachedObjectById(std::int64_t objectId);
    RemoteObject* FindCachedObjectByPath(const std::string& path);
    void RegisterRemoteObject(const std::string& path, RemoteObject* proxy);
    void RemoveRemoteObject(RemoteObject* proxy);
    // Forgets the cached proxies below the object.
    void ForgetDescendants(std::int64_t objectId);
    // Rewrites the cached paths of the proxies below a renamed object.
    void RewriteDescendantPaths(std::int64_t objectId, const std::string& newName);
    // The descriptor of the id, from the map while it lives, else a new one
    // (which fetches its digest).
    std::shared_ptr<RemoteParameterDescriptor> GetParameterDescriptor(std::int64_t descriptorId);
    // Fetches in one request the descriptors of the ids that the map has no
    // entry for; `descriptors` gains each descriptor of the ids that lives
    // now (fetched or known), for the caller to hold.
    void PrefetchParameterDescriptors(const std::vector<std::int64_t>& descriptorIds,
                                      std::vector<std::shared_ptr<RemoteParameterDescriptor>>& descriptors);
    void ForgetParameterDescriptor(std::int64_t descriptorId, const RemoteParameterDescriptor* descriptor);
    // Remapping sets, searched in the order added; only while no descriptor
    // is being made.
    void AddParameterDescriptorRemappings(const std::shared_ptr<ParameterDescriptorRemappingSet>& set);
    void RemoveParameterDescriptorRemappings(const std::shared_ptr<ParameterDescriptorRemappingSet>& set);
    std::shared_ptr<ParameterDescriptorRemapping> FindParameterDescriptorRemapping(const std::string& descriptorName);

    // ----- Settings and state. -----

    // How many descriptors the client keeps alive after their last holder
    // has gone: the most recently used loaded ones (1024 by default; 0
    // keeps none), so that objects mirrored again find their descriptors
    // without asking for them. A kept descriptor still reloads on its
    // parameter_descriptor_changed; every teardown and every change of the
    // remapping sets let all kept ones go.
    void SetDescriptorRetention(std::size_t count);
    std::size_t GetDescriptorRetention();

    int GetRequestTimeout() const { return mRequestTimeoutMs.load(std::memory_order_relaxed); }
    void SetRequestTimeout(int milliseconds) { mRequestTimeoutMs.store(milliseconds, std::memory_order_relaxed); }
    int GetTransferTimeout() const { return mTransferTimeoutMs.load(std::memory_order_relaxed); }
    void SetTransferTimeout(int milliseconds) { mTransferTimeoutMs.store(milliseconds, std::memory_order_relaxed); }
    // How long one poll of the stream waits (1000 ms); tests shorten it.
    void SetPollInterval(int milliseconds) { mPollIntervalMs.store(milliseconds, std::memory_order_relaxed); }
    int GetPollInterval() const { return mPollIntervalMs.load(std::memory_order_relaxed); }
    // The clock of the ping age and the checkpoints' waits. Set it while not
    // joined.
    void SetClock(std::shared_ptr<ClientClock> clock);
    ClientClock& GetClock() const { return *mClock; }

    std::string GetClientName() const;
    std::string GetClientVersion() const;
    std::string GetUniqueSystemId() const;
    // The rejection reason of the last successful Add answer.
    std::string GetRejectionReason() const;
    bool IsSynthRunning() const { return mSynthRunning.load(std::memory_order_acquire); }
    // The server's client id; 0 while joining, -1 when not joined.
    int GetClientId() const { return mClientId.load(std::memory_order_acquire); }
    const std::string& GetRequestEndpoint() const { return mRequestEndpoint; }

    RemoteEventManager* GetEventManager() { return mEventManager.get(); }
    // Null while not joined.
    RemotePerformanceMixerFeedback* GetMixerFeedback() { return mMixerFeedback.load(std::memory_order_acquire); }

    // ----- For the proxies. -----

    // The stubs of the current join (null before the first join). A holder
    // keeps the stubs and their channel alive across a later join.
    struct Stubs;
    std::shared_ptr<Stubs> GetStubs() const;
    // The asynchronous calls under way, completed as failed by the teardown.
    PendingClientCalls& GetPendingCalls() { return *mPendingCalls; }
    // Guards the proxy caches; a proxy's last release and the lookups that
    // hand proxies out agree under it, so a proxy whose count reached 0 is
    // never handed out again. Recursive.
    std::recursive_mutex& GetDirectoryMutex() const { return mDirectoryMutex; }

    // One pass over the stream (see the notification stream); the client
    // thread runs it until it answers false. Public for tests.
    bool RunSubscriber(std::uint32_t checkpointId, bool waitForCheckpoint);
    // The dispatch of one notification by its object_id; public for the
    // fuzz target and the benchmark, which feed notifications directly.
    void DispatchServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message);
    // What RunSubscriber does with one received notification's bytes:
    // parsed, handled or dispatched; false when it ended the connection.
    bool HandleNotificationBytes(const void* bytes, std::size_t size, std::uint32_t checkpointId,
                                 bool waitForCheckpoint, bool& checkpointSeen);
    void DeleteScheduledObjects();

protected:
    // Leaves the server and ends the client thread; again it does nothing.
    // The most derived class's destructor calls it first, so that the thread
    // has ended before any part of the object goes (the thread calls
    // virtual functions of the object).
    void Shutdown();
    // Tells every connection listener, in order; an exception out of one
    // is reported with an "ERROR: " line and ends that round.
    void TellConnectionListeners(void (ConnectionListener::*call)(Client&));

    // The channel of the current join, for the product's stubs.
    std::shared_ptr<rpcz::rpc_channel> GetJoinChannel() const;
    rpcz::application& GetApplication() { return *mApplication; }

    void Run() override;
    void OnStopRequested() override;

private:
    struct PendingCheckpoint;
    enum class PassOutcome { kContinue, kCheckpointSeen, kEnded };

    // One pass over the stream: kEnded when the connection ended or the
    // wake socket asked the thread to leave.
    PassOutcome StreamPass(std::uint32_t checkpointId, bool waitForCheckpoint);
    // Reads the reports of the notification connection; true when one says
    // it dropped.
    bool NotificationConnectionDropped();
    void ClosePendingCheckpoints();

    // The teardown of Disconnect and the destructor (lost false), and of the
    // client thread when the server is lost or quits (lost true).
    void TearDownConnection(bool connectionLost);
    void CloseSockets();
    // Steps 2 to 5 of Disconnect, when connected.
    void LeaveServer();
    void CompactServerMessageListeners(std::int64_t id);
    // Takes the listener out of the id's list (nulled during a dispatch);
    // with mListenerMutex held.
    void RemoveListenerEntry(std::int64_t id, ServerMessageListener* listener);
    bool IsDisconnectedOrClosed() const;
    // The name change of the stream's object_renamed.
    void RewriteRenamedObject(std::int64_t objectId, const std::string& newName);

    // The descriptors of the digests' values fetched in one request (when
    // there are at least two), kept by the caller while it makes proxies.
    template <class Digests>
    void PrefetchDescriptorsOf(const Digests& digests, std::vector<std::shared_ptr<RemoteParameterDescriptor>>& kept);
    // Lets the kept descriptors go (after the descriptor mutex).
    void DropKeptDescriptors();
    // Releases the descriptors that lookups let go (after the mutex).
    void ReleaseDescriptorsLetGo();
    // Under the directory mutex: the cached proxy unless its last reference
    // went (then it leaves the caches), with a reference for the caller.
    ObjectReference TakeCached(RemoteObject* proxy);
    // The path and ancestor indexes, under the directory mutex. IndexPath
    // gives the key's entry to the proxy; UnindexPaths removes every entry
    // of the proxy, UnindexPath the key's entry whoever holds it.
    void IndexPath(const std::string& key, RemoteObject* proxy);
    void UnindexPaths(RemoteObject* proxy);
    void UnindexPath(const std::string& key);
    // Files the proxy under each of its parent ids; UnindexAncestors takes
    // it out of every list it is in.
    void IndexAncestors(RemoteObject* proxy);
    void UnindexAncestors(RemoteObject* proxy);
    // Forgets every proxy's notes of the indexes, and the indexes (a
    // teardown).
    void ClearDirectoryIndexes();
    // The cached proxy that `find` gives for `key`, else a new one made
    // from `key` (null when its digest cannot be had).
    template <class Find, class Key>
    ObjectReference CachedOrNewProxy(Find find, const Key& key);
    // The common modulated-values request.
    template <class Paths>
    bool RequestModulatedValues(const Paths& paths, std::vector<float>& values,
                                const std::vector<ModulationSource>& sources, std::vector<float>& sourceValues);

    mutable std::mutex mIdentityMutex;
    std::string mClientName = "Unnamed Client";
    std::string mClientVersion;
    std::atomic<int> mRequestTimeoutMs{kDefaultRequestTimeoutMs};
    std::atomic<int> mTransferTimeoutMs{kDefaultTransferTimeoutMs};
    std::atomic<int> mPollIntervalMs{kDefaultPollIntervalMs};
    std::atomic<int> mClientId{-1};
    std::atomic<bool> mDisconnected{true};
    std::atomic<bool> mSynthRunning{false};
    int mDispatchDepth = 0;
    int mMissedPolls = 0;
    std::string mProductName;
    std::string mProductNameCode;
    std::string mProductVersion;
    std::string mUniqueSystemId;
    std::string mRejectionReason;
    LockedListenerList<ConnectionListener> mConnectionListeners;

    // The notification listeners by addressee id; lists may hold null slots
    // while a dispatch runs. Guarded by mListenerMutex.
    std::unordered_map<std::int64_t, std::vector<ServerMessageListener*>> mNotificationListeners;
    // How often a teardown has cleared mNotificationListeners.
    std::uint64_t mListenerRegistryClears = 0;
    std::set<std::int64_t> mIdsToCompact;
    // The listener calls running now (on the client thread, or a thread
    // that reads the stream in a checkpoint), for the waiting removal.
    std::vector<std::pair<ServerMessageListener*, std::thread::id>> mRunningListenerCalls;
    std::condition_variable mListenerCallEnded;
    // The waiting removals now waiting on mListenerCallEnded.
    int mListenerRemovalWaiters = 0;
    std::mutex mListenerMutex;

    // The proxy caches (see the directory), guarded by mDirectoryMutex,
    // which also guards the full paths stored in the proxies.
    std::map<std::int64_t, RemoteObject*> mIdCache;
    // The cached proxies below each ancestor id.
    // (Each list in no particular order: a removal moves the last proxy
    // into the gap; the proxies note their places, see RemoteObject::
    // DirectoryAncestors.)
    std::unordered_map<std::int64_t, std::vector<RemoteObject*>> mAncestorIndex;
    // The path index, searched by path here and by proxy through the keys
    // each proxy notes (RemoteObject::DirectoryPaths).
    std::unordered_map<std::string, RemoteObject*> mPathIndex;
    mutable std::recursive_mutex mDirectoryMutex;

    std::unique_ptr<RemoteEventManager> mEventManager;
    std::unique_ptr<RemoteFileSystem> mFileSystem;
    // The current join's sound library and mixer feedback (null while not
    // joined). Each join makes new ones, and a teardown (perhaps on the
    // client thread, while applications use them) only clears these: the
    // objects stay in the lists below until the client goes, so a pointer
    // handed out stays valid for the client's life.
    std::atomic<RemoteSoundLibrary*> mSoundLibrary{nullptr};
    std::atomic<RemotePerformanceMixerFeedback*> mMixerFeedback{nullptr};
    std::mutex mRetiredMutex;
    std::vector<std::unique_ptr<RemoteSoundLibrary>> mSoundLibraries;
    std::vector<std::unique_ptr<RemotePerformanceMixerFeedback>> mMixerFeedbacks;
    std::vector<std::shared_ptr<ParameterDescriptorRemappingSet>> mRemappingSets;

    zmq::context_t* mContext = nullptr;
    std::unique_ptr<zmq::socket_t> mNotificationSocket;
    std::unique_ptr<zmq::socket_t> mWakeSocket;
    // The notification socket's reported events (its handshakes and
    // drops), and whether its connection completed a handshake since it was
    // made or last dropped (the client thread's; false at each join).
    std::unique_ptr<zmq::socket_t> mNotificationEvents;
    bool mNotificationHandshakeDone = false;
    std::string mWakeEndpoint;
    std::string mNotificationEndpoint;
    std::string mRequestEndpoint;
    std::string mNotificationEventsEndpoint;
    std::unique_ptr<rpcz::application> mApplication;
    std::unique_ptr<zmq::message_t> mReceiveMessage;
    // One request connection per endpoint for the client's life (the RPC
    // layer closes no connection, so a connection per join would pile up):
    // each join's channel shares its endpoint's. The broker counts the
    // connection's drops; the stream compares them with the count at the
    // join. Touched by Connect and the destructor only.
    struct RequestConnection {
        std::unique_ptr<rpcz::rpc_channel> channel;
        std::shared_ptr<std::atomic<std::uint64_t>> drops;
    };
    std::map<std::string, RequestConnection> mRequestConnections;
    // The current join's counter and its value when the join began (set
    // before the client thread starts).
    std::shared_ptr<std::atomic<std::uint64_t>> mJoinDrops;
    std::uint64_t mDropsAtJoin = 0;

    mutable std::mutex mStubsMutex;
    std::shared_ptr<Stubs> mStubs;

    std::mutex mDeletionMutex;
    std::vector<Object*> mObjectsAwaitingDeletion;
    // The objects that the deleting thread deletes now, sorted; only that
    // thread changes the list, under the mutex.
    std::vector<Object*> mObjectsBeingDeleted;
    // Set while a thread deletes the scheduled objects (one at a time); a
    // flag, not a lock: the others never wait for it.
    std::atomic<bool> mDeleting{false};

    std::mutex mCheckpointMutex;
    std::vector<std::shared_ptr<PendingCheckpoint>> mPendingCheckpoints;

    // The descriptors by id, and the recently used ones kept (see
    // SetDescriptorRetention), guarded by mDescriptorMutex; so are the
    // two below. Descriptors are kept only while joined, and only by a
    // lookup that began in the current join.
    std::mutex mDescriptorMutex;
    RemoteDescriptorCache mDescriptors;
    bool mKeepDescriptors = false;
    std::uint64_t mDescriptorJoin = 0;
    // Kept descriptors that a lookup let go, released by the next
    // DeleteScheduledObjects.
    RemoteDescriptorCache::Released mDescriptorsLetGo;

    std::unique_ptr<PendingClientCalls> mPendingCalls;

    // Signalled when Run ends (auto-reset).
    std::mutex mFinishedMutex;
    std::condition_variable mFinishedCondition;
    bool mFinished = false;

    std::shared_ptr<ClientClock> mClock;
    double mLastPingTime = 0.0;  // milliseconds of mClock; the client thread's
};

// The stubs of one join and the channel they share, which the client owns.
struct Client::Stubs {
    Stubs(rpcz::rpc_channel* channel);
    ~Stubs();

    std::shared_ptr<rpcz::rpc_channel> channel;
    std::unique_ptr<ZarnProtocolMessage::ClientService_Stub> client;
    std::unique_ptr<ZarnProtocolMessage::ObjectService_Stub> object;
    std::unique_ptr<ZarnProtocolMessage::ParameterDescriptorService_Stub> parameterDescriptor;
    std::unique_ptr<ZarnProtocolMessage::UndoService_Stub> undo;
    std::unique_ptr<ZarnProtocolMessage::EventService_Stub> event;
    std::unique_ptr<ZarnProtocolMessage::SoundLibraryService_Stub> soundLibrary;
    std::unique_ptr<ZarnProtocolMessage::FileSystemService_Stub> fileSystem;
};

// One stub of the current join, holding the join's stubs and channel alive:
// GetStub(&Client::Stubs::soundLibrary). Null before the first join.
template <class Stub>
std::shared_ptr<Stub> GetStub(const Client& client, std::unique_ptr<Stub> Client::Stubs::*member)
{
    const std::shared_ptr<Client::Stubs> stubs = client.GetStubs();
    if (!stubs)
        return nullptr;
    return std::shared_ptr<Stub>(stubs, ((*stubs).*member).get());
}

} // namespace Quorvane
