#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/EngineServices.h"
#include "Engine/Preferences/ServicePublisher.h"
#include "rpcz/Server/JoinedClients.h"
#include "rpcz/Server/MessagePublisher.h"
#include "rpcz/Server/ModulatedValueSource.h"
#include "rpcz/Server/ObjectFinder.h"
#include "rpcz/Server/ServerObjectLookup.h"
#include "rpcz/Server/ServiceAnnouncer.h"
#include "rpcz/Server/SystemUpdateRestart.h"

namespace zmq {
class socket_t;
}

namespace rpcz {
class application;
class server;
class service;
} // namespace rpcz

namespace Quorvane {

class Context;
class ObjectPoolFinder;
class ServerObject;
class ServerObjectNotificationPublisher;
class ServerParameterDescriptorNotificationPublisher;
class SoundLibraryServiceImpl;
class SoundingPerformance;

// The instrument's RPC server: the RPC application and its request
// endpoints, the notification socket on which every ServerPublishMessage
// goes out, the services, the notification publishers and the heartbeat
// thread "Server".
//
// Tree. The server works on the tree whose root it is given (the engine
// context's server root, with "|Meters", "|Progress", ...); it is not itself
// the root. Clients see the same names, paths and ids either way.
//
// Endpoints. Start(P) serves requests on "tcp://*:P" and "inproc://P" and
// publishes on "tcp://*:P+1" and "inproc://P+1". The notification socket
// keeps at most kNotificationHighWaterMark messages per subscriber (a
// subscriber that does not read loses what comes beyond); a request frame
// larger than kMaxRequestBytes drops that peer's connection.
//
// Lifecycle. Start once (the engine start); Stop (the engine stop, and the
// destructor) stops taking requests, waits for the requests running, removes
// the publishers, stops the heartbeat, and then sends `server_quitting` as
// the very last message. Nothing is published before a successful Start or
// after Stop.
//
// Clients. Add and Remove count the clients of a connection (the request's
// peer key): the count never goes below 0, and a Remove lowers it only for a
// connection that joined. Quit, SetDateTime and the file-system service's
// calibration write and system update are refused on connections that have
// not joined.
//
// Threads: Start and Stop on the engine's control thread; the rest on RPC
// workers or any thread, as noted.
class Server : public EngineRpcServer,
               public ServicePublisher,
               public MessagePublisher,
               public ObjectFinder,
               public ModulatedValueSource,
               public JoinedClients {
public:
    static constexpr int kWorkerThreadCount = 3;
    static constexpr const char* kThreadName = "Server";
    static constexpr int kThreadPriority = 5;
    // Messages queued per subscriber before that subscriber loses messages.
    static constexpr int kNotificationHighWaterMark = 10000;
    // The largest request frame taken, in bytes: far above the updater's
    // 0x20000-byte chunks and the sound library's buffer imports.
    static constexpr std::int64_t kMaxRequestBytes = std::int64_t{64} << 20;
    static constexpr const char* kServiceDomain = "local";

    // Told when a client asks the program to quit.
    class QuitListener {
    public:
        virtual ~QuitListener() = default;
        virtual void QuitRequested() = 0;
    };

    // Sets the clock to seconds since the epoch; false when it did not.
    using ClockSetter = std::function<bool(std::time_t seconds)>;

    // `root` (the tree clients see) and its engine context must outlive the
    // server. Installs the server in the context's notification state.
    Server(ServerObject& root, std::string serviceType);
    // Stops first.
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // ----- The product's answers; Server's defaults. -----
    virtual std::string GetApiName() { return {}; }
    virtual int GetApiVersion() { return 0; }
    virtual std::string GetProductName() { return {}; }
    virtual std::string GetProductNameCode() { return {}; }
    virtual std::string GetProductVersion() { return {}; }
    virtual bool AllowClient(const std::string& clientName, const std::string& clientVersion,
                             std::string& rejectionReason)
    {
        return true;
    }
    // The object at a full path with one reference taken (AddReference) that
    // the caller gives back with ReleaseReference; null when not found. The
    // object and its ancestors are marked published. Under the object-tree
    // lock.
    virtual ServerObject* GetObjectByPath(const std::string& path);

    // ----- Lifecycle (EngineRpcServer). -----
    // False when an endpoint cannot be bound (port in use): nothing is
    // served or published then. Raises zmq::error_t when the notification
    // socket cannot be made or configured.
    bool Start(int port, const std::string& serverName, bool publish) override;
    void Stop() override;

    // True between a successful Start and Stop.
    bool IsRunning() const override { return mRunning.load(); }
    // Set at the end of Stop; the notification publishers then publish
    // nothing.
    bool IsStopped() const { return mStopped.load(); }
    // The request port while running, else 0.
    int GetPort() const { return mPort.load(); }

    // Sends one notification to every subscriber; dropped unless running.
    // Any thread. Raises zmq::error_t for a failed send other than a full
    // queue or an interrupted call.
    void PublishMessage(const ZarnProtocolMessage::ServerPublishMessage& message) override;

    // (Re)announces the service as `name` (ServicePublisher): the earlier
    // announcement is withdrawn first. Nothing while the port is 0, the
    // service type is empty or no announcer is set, and nothing after Stop.
    // Any thread (the system preferences call it on the shared timer
    // thread); serialised with Start and Stop.
    void PublishService(const std::string& name) override;

    // ----- Clients. RPC workers. -----
    // The new client's id (1, 2, ..., wrapping after 65535 to 0), or 0 when
    // AllowClient refused it, or the instrument restarts after an accepted
    // system update (kRestartingText) (`rejectionReason` says why; nothing
    // counted). Prints "Server::numConnectedClients = N".
    std::uint16_t AddClient(const std::string& clientName, const std::string& clientVersion,
                            std::string& rejectionReason, const std::string& peerKey);
    // Lowers the count for one client of `peerKey`'s connection; nothing
    // for a connection with no client left. Prints the count either way.
    // Once the connection has no client left, the sound-library views it
    // created are deleted.
    void RemoveClient(const std::string& peerKey);
    int GetNumConnectedClients() const { return mNumConnectedClients.load(); }
    bool HasJoined(const std::string& peerKey) const override;

    // Sets the clock to the local time given (the full year, the month
    // counting from 0). False, with an "ERROR: " line and the clock left
    // alone, for fields out of range, a date that does not exist or that
    // the C library cannot convert, and when the clock refused it. Sets the
    // date-and-time-set flag only when the clock was set.
    bool SetDateTime(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                     std::uint32_t minute, std::uint32_t second);
    bool IsDateAndTimeSet() const { return mDateAndTimeSet.load(); }

    // Sets the quit-requested flag (the main loop polls it) and tells the
    // quit listeners in order. Listeners may add or remove listeners.
    void RequestQuit();
    bool IsQuitRequested() const { return mQuitRequested.load(); }
    void AddQuitListener(QuitListener* listener);
    // During a notification the entry is only emptied and squeezed out
    // after the outermost notification.
    void RemoveQuitListener(QuitListener* listener);

    // ----- Lookups (ObjectFinder). RPC workers, under the tree lock. -----
    ServerObject* FindObjectByFullPath(const char* path) override;
    ServerObject* FindObject(const ZarnProtocolMessage::ObjectPath& path) override;

    // ----- Modulated values (ModulatedValueSource). -----
    // Null while no performance sounds.
    std::unique_ptr<Reading> Prepare(const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request) override;
    // The whole read: Prepare, the values read in the next sub-rate pass
    // (the call waits for it), the response filled; both lists empty while
    // nothing sounds. RPC workers, with the object-tree read lock held.
    void GetModulatedValuesAndSources(const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                      ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse& response);

    // ----- Seams; set before Start. -----
    // Default: SetSystemClock.
    void SetClockSetter(ClockSetter setter);
    // The number of RPC workers of the next Start (kWorkerThreadCount
    // unless set; at least 1). With one worker the requests of a connection
    // run one after the other, in the order they were sent.
    void SetWorkerThreadCount(int count) { mWorkerThreadCount = count < 1 ? 1 : count; }
    // Not owned; null announces nothing.
    void SetServiceAnnouncer(ServiceAnnouncer* announcer) { mAnnouncer = announcer; }
    // Not owned; null: nothing sounds.
    void SetSoundingPerformance(SoundingPerformance* performance) { mSounding.store(performance); }
    // Not owned; null: the pool methods find no pool.
    void SetObjectPoolFinder(ObjectPoolFinder* pools) { mPools = pools; }
    // From an accepted system update's restart on (see SystemUpdateRestart).
    bool IsRestarting() const { return mUpdateRestart != nullptr && mUpdateRestart->IsRestarting(); }
    // How an accepted system update restarts the instrument (default: a
    // HeldSystemRestart).
    void SetUpdateRestart(std::unique_ptr<SystemUpdateRestart> restart) { mUpdateRestart = std::move(restart); }

    // The refusal of a join while the instrument restarts.
    static constexpr const char* kRestartingText =
        "The instrument is restarting to install a system update: connect again once it is back";

    ServerObject& GetRoot() const { return mLookup.GetRoot(); }
    Context& GetContext() const { return mContext; }
    const std::string& GetServiceType() const { return mServiceType; }
    // The services in registration order (empty before Start).
    const std::vector<std::unique_ptr<rpcz::service>>& GetServices() const { return mServices; }

protected:
    // The heartbeat thread's body: `server_ping` now and then every
    // SERVER_HEARTBEAT_INTERVAL_MS until the thread is asked to stop; a
    // failed send ends it.
    virtual void Run();
    // Appends the product's services to `services`; nothing by default.
    virtual void RegisterProductServices(std::vector<std::unique_ptr<rpcz::service>>& services) {}

private:
    class HeartbeatThread;
    class ModulatedReading;

    // The services of the server, in registration order.
    void CreateServices();
    // The publishers go: slots emptied, calls through them waited for.
    void RemovePublishers();
    // Under mPublishMutex.
    void CloseNotificationSocket();

    ServerObjectLookup mLookup;
    Context& mContext;
    const std::string mServiceType;

    std::atomic<int> mNumConnectedClients{0};
    std::atomic<std::uint16_t> mNextClientId{1};
    mutable std::mutex mClientsMutex;
    std::unordered_map<std::string, int> mClientsByPeer;  // guarded by mClientsMutex

    std::atomic<bool> mRunning{false};  // changed under mPublishMutex
    std::atomic<bool> mStopped{false};
    std::atomic<int> mPort{0};
    std::atomic<bool> mQuitRequested{false};
    std::atomic<bool> mDateAndTimeSet{false};

    std::mutex mPublishMutex;
    std::unique_ptr<zmq::socket_t> mNotificationSocket;  // guarded by mPublishMutex

    std::unique_ptr<rpcz::application> mApplication;
    std::unique_ptr<rpcz::server> mRpcServer;
    // How an accepted system update restarts the instrument once its reply
    // has gone, shared by both roads to the update (the file-system
    // service's start and the preferences' trigger through the object
    // service), so that one start runs at a time; outlives the services.
    std::unique_ptr<SystemUpdateRestart> mUpdateRestart;
    std::vector<std::unique_ptr<rpcz::service>> mServices;
    // The sound-library service among mServices, told when a connection leaves.
    SoundLibraryServiceImpl* mSoundLibraryService = nullptr;
    std::unique_ptr<ServerObjectNotificationPublisher> mObjectPublisher;
    std::unique_ptr<ServerParameterDescriptorNotificationPublisher> mDescriptorPublisher;
    std::unique_ptr<HeartbeatThread> mThread;

    ServiceAnnouncer* mAnnouncer = nullptr;
    std::mutex mAnnouncementMutex;
    bool mAnnouncing = false;                                      // guarded by mAnnouncementMutex
    std::unique_ptr<ServiceAnnouncer::Announcement> mAnnouncement;  // guarded by mAnnouncementMutex
    std::atomic<SoundingPerformance*> mSounding{nullptr};
    ObjectPoolFinder* mPools = nullptr;
    ClockSetter mSetClock;
    int mWorkerThreadCount = kWorkerThreadCount;

    std::mutex mQuitListenersMutex;
    std::vector<QuitListener*> mQuitListeners;  // guarded by mQuitListenersMutex
    int mQuitNotifyDepth = 0;
    bool mQuitListenersNeedCompaction = false;
};

} // namespace Quorvane
