/*
 * Runs the RPC application, the notification socket, the heartbeat thread and the publishers as
 * one unit that Start builds and Stop takes down. Requests come in on the given port and
 * notifications go out on the next one. Services work on worker threads, while the publishers and
 * the heartbeat send through PublishMessage, whose socket is guarded by mPublishMutex. Client
 * counts, quit listeners and the network announcement each have a mutex of their own. Reading
 * modulated values is split into preparing on the caller's thread, reading in a sub-rate
 * transaction and filling the response afterwards.
 */
#include "rpcz/Server/Server.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <utility>

#include <zmq.hpp>

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ThreadWithContext.h"
#include "Engine/Engine.h"
#include "MIDI/EventManager.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/ServerObject.h"
#include "rpcz/Server/ClientServiceImpl.h"
#include "rpcz/Server/EventServiceImpl.h"
#include "rpcz/Server/FileSystemServiceImpl.h"
#include "rpcz/Server/HeldSystemRestart.h"
#include "rpcz/Server/ObjectServiceImpl.h"
#include "rpcz/Server/ParameterDescriptorServiceImpl.h"
#include "rpcz/Server/ServerObjectNotificationPublisher.h"
#include "rpcz/Server/ServerParameterDescriptorNotificationPublisher.h"
#include "rpcz/Server/SoundLibraryServiceImpl.h"
#include "rpcz/Server/SoundingPerformance.h"
#include "rpcz/Server/SystemClock.h"
#include "rpcz/Server/UndoNotificationPublisher.h"
#include "rpcz/Server/UndoServiceImpl.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/server.h"
#include "rpcz/service.h"
#include "rpcz/zmq_utils.h"

namespace Quorvane {

// The "Server" thread, carrying the server's engine context.
class Server::HeartbeatThread final : public ThreadWithContext {
public:
    explicit HeartbeatThread(Server& server) : ThreadWithContext(kThreadName, &server.GetContext()), mServer(server) {}
    ~HeartbeatThread() override { Stop(kDefaultStopTimeoutMs); }

    bool WaitForStop(int milliseconds) { return WaitForStopRequest(milliseconds); }

protected:
    // Without virtual dispatch: see Server::Run.
    void Run() override { mServer.Server::Run(); }

private:
    Server& mServer;
};

// The numbers one GetModulatedValuesAndSources reads: a reader per entry
// (null reads as the entry's value, 0 unless set while preparing).
class Server::ModulatedReading final : public ModulatedValueSource::Reading {
public:
    struct Entry {
        std::unique_ptr<SoundingPerformance::ValueReader> reader;
        float value = 0.0f;
    };

    // Runs inside the sub-rate transaction, so the lookups and the sizing of both vectors are done
    // beforehand and only the readers are called here. An entry without a reader keeps the value
    // it was prepared with.
    void ReadValues() noexcept override
    {
        for (Entry& entry : objects) {
            if (entry.reader)
                entry.value = entry.reader->Read();
        }
        for (Entry& entry : sources) {
            if (entry.reader)
                entry.value = entry.reader->Read();
        }
    }

    // Adds one value per requested entry in request order, including those that were not found, so
    // that the client can match values to its request by index.
    void FillResponse(ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse& response) override
    {
        for (const Entry& entry : objects)
            response.add_object_value(entry.value);
        for (const Entry& entry : sources)
            response.add_mod_source_value(entry.value);
    }

    std::vector<Entry> objects;
    std::vector<Entry> sources;
};

Server::Server(ServerObject& root, std::string serviceType)
    : mLookup(root), mContext(root.GetContext()), mServiceType(std::move(serviceType)), mSetClock(&SetSystemClock)
{
    mContext.GetNotificationState().SetServer(this);
}

Server::~Server()
{
    // Does nothing when a derived destructor has already stopped the server, as QRBServer's does.
    Stop();
    mThread.reset();
    // Points into mServices, so it is cleared before the services are destroyed.
    mSoundLibraryService = nullptr;
    mServices.clear();
    NotificationState& state = mContext.GetNotificationState();
    // Another server may have registered itself since construction; its registration is left
    // alone.
    if (state.GetServer() == this)
        state.SetServer(nullptr);
}

void Server::SetClockSetter(ClockSetter setter)
{
    // An empty setter brings back the system clock, so mSetClock can be called without a check.
    mSetClock = setter ? std::move(setter) : ClockSetter(&SetSystemClock);
}

// Returns true without looking at the arguments when the server already runs, and false when a
// port cannot be bound. Port 5000, for example, serves requests on 5000 and publishes on 5001. The
// steps are ordered so that whatever a step uses already exists.
bool Server::Start(int port, const std::string& serverName, bool publish)
{
    if (IsRunning())
        return true;

    // 1. The application: its workers work on the tree with this context and
    // post into sub-rate rings of their own.
    rpcz::application_options options;
    options.worker_thread_count = mWorkerThreadCount;
    options.zmq_context = API::ZmqContext::GetInstance();
    options.io_thread_count = 1;
    Context* context = &mContext;
    options.thread_start_hook = [context] {
        Context::sContext = context;
        context->GetSubrateTaskQueue().RegisterProducerThread();
    };
    // The RPC server uses the connection manager of the application, so one left from an earlier
    // start has to go before its application is replaced.
    mRpcServer.reset();
    mApplication = std::make_unique<rpcz::application>(options);
    mRpcServer = std::make_unique<rpcz::server>(mApplication->get_connection_manager());

    // 2, 3. The notification socket.
    const std::string notificationPort = std::to_string(port + 1);
    {
        auto socket = std::make_unique<zmq::socket_t>(*options.zmq_context, ZMQ_PUB);
        socket->set(zmq::sockopt::linger, 0);
        socket->set(zmq::sockopt::sndhwm, kNotificationHighWaterMark);
        socket->set(zmq::sockopt::ipv6, 1);
        try {
            socket->bind("tcp://*:" + notificationPort);
            socket->bind("inproc://" + notificationPort);
        } catch (const zmq::error_t& e) {
            std::fprintf(stderr, "ERROR: Server: notifications cannot be published on port %s: %s\n",
                         notificationPort.c_str(), e.what());
            return false;
        }
        // The member is set only after both binds succeeded. On a failure the socket is still
        // local and closes as the method returns.
        std::lock_guard<std::mutex> lock(mPublishMutex);
        mNotificationSocket = std::move(socket);
    }

    // 4 to 7. The services, registered in order.
    CreateServices();
    // The RPC server gets plain pointers while mServices keeps ownership, so the services must
    // outlive it. That is why Stop resets the RPC server and leaves the services in place until
    // the next start or the destructor.
    for (const std::unique_ptr<rpcz::service>& service : mServices)
        mRpcServer->register_service(service.get());

    // 8. The request endpoints.
    const std::string requestPort = std::to_string(port);
    try {
        mRpcServer->bind("tcp://*:" + requestPort, kMaxRequestBytes);
        mRpcServer->bind("inproc://" + requestPort, kMaxRequestBytes);
    } catch (const zmq::error_t& e) {
        std::fprintf(stderr, "ERROR: Server: requests cannot be served on port %s: %s\n", requestPort.c_str(),
                     e.what());
        // Nothing serves: the endpoint bound first goes with the RPC server.
        mRpcServer.reset();
        std::lock_guard<std::mutex> lock(mPublishMutex);
        CloseNotificationSocket();
        return false;
    }

    // 9. Running, and the heartbeat.
    {
        // Set before the heartbeat and the publishers start, since PublishMessage drops whatever
        // it is given while mRunning is false.
        std::lock_guard<std::mutex> lock(mPublishMutex);
        mStopped.store(false);
        mRunning.store(true);
    }
    mPort.store(port);
    // The thread's loop reads mThread, so the member is assigned before the thread is started.
    mThread = std::make_unique<HeartbeatThread>(*this);
    mThread->Start(kThreadPriority, Thread::kPolicyOther, -1);

    // 10. The publishers.
    RemovePublishers();
    mObjectPublisher = std::make_unique<ServerObjectNotificationPublisher>(mContext);
    mDescriptorPublisher = std::make_unique<ServerParameterDescriptorNotificationPublisher>(mContext);
    UndoNotificationPublisher::SetMessagePublisher(this);

    // 11. The announcement.
    {
        // Set even when `publish` is false, so that a later PublishService can still announce the
        // running server. The port is stored by now, which PublishService also needs.
        std::lock_guard<std::mutex> lock(mAnnouncementMutex);
        mAnnouncing = true;
    }
    if (publish)
        PublishService(serverName);
    return true;
}

// Builds a fresh set of services for each start. It relies on the old RPC server being gone,
// because clearing mServices destroys the objects that were registered with it.
void Server::CreateServices()
{
    mSoundLibraryService = nullptr;
    mServices.clear();
    mServices.push_back(std::make_unique<ClientServiceImpl>(*this));
    auto soundLibrary = std::make_unique<SoundLibraryServiceImpl>(*this);
    // Kept as a plain pointer beside the owning list, so that RemoveClient can have the views of a
    // lost connection deleted.
    mSoundLibraryService = soundLibrary.get();
    mServices.push_back(std::move(soundLibrary));
    Context* context = &mContext;
    // The engine is looked up on each call instead of being captured, so the service gets null
    // while the context has no engine.
    mServices.push_back(std::make_unique<EventServiceImpl>([context]() -> EventManagerBase* {
        Engine* engine = context->GetComponent<Engine>();
        return engine != nullptr ? engine->GetEventManager() : nullptr;
    }));
    // Created once and kept over later starts. The file system and object services share this one
    // instance, so both see the same restart state.
    if (mUpdateRestart == nullptr)
        mUpdateRestart = std::make_unique<HeldSystemRestart>();
    FileSystemServiceImpl::Seams fileSystemSeams;
    fileSystemSeams.joinedClients = this;
    fileSystemSeams.updateRestart = mUpdateRestart.get();
    mServices.push_back(std::make_unique<FileSystemServiceImpl>(std::move(fileSystemSeams)));
    mServices.push_back(std::make_unique<ObjectServiceImpl>(*this, mPools, this, this, mUpdateRestart.get()));
    mServices.push_back(std::make_unique<ParameterDescriptorServiceImpl>());
    mServices.push_back(std::make_unique<UndoServiceImpl>());
    // Called from Start and not from the constructor, so the override of a derived server is
    // reached.
    RegisterProductServices(mServices);
}

// Takes the server down from the outside in: announcement, requests, publishers, heartbeat, then
// the socket they sent through. A second call returns at once, which lets derived and base
// destructors both call it.
void Server::Stop()
{
    if (!IsRunning())
        return;
    // Withdrawn first; a PublishService from now on announces nothing.
    {
        std::lock_guard<std::mutex> lock(mAnnouncementMutex);
        mAnnouncing = false;
        mAnnouncement.reset();
    }

    // No request is taken from here on, and the running ones have returned
    // from their service methods once the RPC server is gone.
    mRpcServer.reset();
    mApplication->terminate();

    RemovePublishers();
    if (mThread) {
        mThread->SignalStop();
        mThread->Stop(Thread::kDefaultStopTimeoutMs);
    }

    // The last message of the run: nothing can follow it.
    {
        std::lock_guard<std::mutex> lock(mPublishMutex);
        ZarnProtocolMessage::ServerPublishMessage quitting;
        quitting.set_object_id(1);
        quitting.mutable_server_quitting();
        if (mNotificationSocket) {
            const std::string bytes = quitting.SerializeAsString();
            try {
                mNotificationSocket->send(zmq::buffer(bytes), zmq::send_flags::dontwait);
            } catch (const zmq::error_t& e) {
                std::fprintf(stderr, "ERROR: Server: server_quitting not sent: %s\n", e.what());
            }
        }
        // Cleared under the publish mutex, so a PublishMessage that passed its first check and
        // waits for the mutex finds the server stopped and returns instead of sending after the
        // quitting message.
        mRunning.store(false);
        CloseNotificationSocket();
        mStopped.store(true);
    }
    mPort.store(0);
    // Every worker has ended once the application is gone.
    mApplication.reset();
}

// Detaches the publishers first, then waits for calls still inside them, and only then destroys
// them. Destroying them earlier would leave such a call working on a freed object. Start also
// calls this, so null publishers are accepted.
void Server::RemovePublishers()
{
    UndoNotificationPublisher::SetMessagePublisher(nullptr);
    NotificationState& state = mContext.GetNotificationState();
    // Only this server's own publisher is unregistered; one that has been put in its place stays.
    if (mObjectPublisher && state.GetNotificationPublisher() == mObjectPublisher.get())
        state.SetNotificationPublisher(nullptr);
    if (mDescriptorPublisher && state.GetParameterDescriptorPublisher() == mDescriptorPublisher.get())
        state.SetParameterDescriptorPublisher(nullptr);
    state.WaitForPublisherCalls();
    mObjectPublisher.reset();
    mDescriptorPublisher.reset();
}

// The caller holds mPublishMutex, as PublishMessage uses the socket under that lock. A missing
// socket is accepted.
void Server::CloseNotificationSocket()
{
    if (mNotificationSocket) {
        mNotificationSocket->close();
        mNotificationSocket.reset();
    }
}

// Sends a ping, waits one heartbeat interval and repeats until the thread is told to stop. A send
// error ends the heartbeat but leaves the server running, and the exception does not leave the
// thread.
void Server::Run()
{
    ZarnProtocolMessage::ServerPublishMessage ping;
    ping.set_object_id(1);
    ping.mutable_server_ping();
    while (!mThread->ShouldStop()) {
        try {
            // Server's own publishing, called without virtual dispatch: a
            // derived server's destructor, which stops this thread, may
            // already be running.
            Server::PublishMessage(ping);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ERROR: Server: the heartbeat ends: %s\n", e.what());
            return;
        }
        mThread->WaitForStop(ZarnProtocolMessage::SERVER_HEARTBEAT_INTERVAL_MS);
    }
}

// May be called from several threads at once. Messages given while the server is not running are
// dropped silently; a send error other than an interruption is thrown to the caller.
void Server::PublishMessage(const ZarnProtocolMessage::ServerPublishMessage& message)
{
    // A cheap early exit that saves the serialization. The check under the mutex below is the one
    // that decides, because Stop may run in between.
    if (!mRunning.load())
        return;
    zmq::message_t frame(message.ByteSizeLong());
    // Uses the sizes that ByteSizeLong cached just above, so the message must not change between
    // the two calls. Serializing before taking the mutex keeps other publishers from waiting for
    // it.
    message.SerializeWithCachedSizesToArray(static_cast<std::uint8_t*>(frame.data()));
    std::lock_guard<std::mutex> lock(mPublishMutex);
    if (!mRunning.load() || !mNotificationSocket)
        return;
    rpcz::handoff_release(frame.data());
    rpcz::handoff_release_frame(frame.data(), frame.size());
    for (;;) {
        try {
            // A full queue (no result) drops the message for that subscriber.
            mNotificationSocket->send(frame, zmq::send_flags::dontwait);
            return;
        } catch (const zmq::error_t& e) {
            // A signal can interrupt the send before the frame is taken, so the same frame is
            // tried again.
            if (e.num() != EINTR)
                throw;
        }
    }
}

// Announces the server under `name`, replacing any earlier announcement, so it also serves to
// rename. The mutex is held throughout, so Stop cannot withdraw the announcement between the check
// and the registration.
void Server::PublishService(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mAnnouncementMutex);
    const int port = GetPort();
    if (!mAnnouncing || port == 0 || mServiceType.empty() || mAnnouncer == nullptr)
        return;
    // The old name is withdrawn before the new one is registered, so that a
    // name announced again is not taken by the announcement it replaces.
    mAnnouncement.reset();
    mAnnouncement = mAnnouncer->Announce(kServiceDomain, mServiceType, name, static_cast<std::uint16_t>(port));
}

// Returns the new client's id, or 0 when the join is refused, in which case nothing is counted.
// The restart check comes first, so the product is not asked during a restart.
std::uint16_t Server::AddClient(const std::string& clientName, const std::string& clientVersion,
                                std::string& rejectionReason, const std::string& peerKey)
{
    // A join now would be lost with the program that is about to end; the
    // client tries again and finds the instrument that comes back.
    if (IsRestarting()) {
        rejectionReason = kRestartingText;
        std::fprintf(stderr, "ERROR: Server: a join refused: the instrument restarts to install a system update\n");
        return 0;
    }
    if (!AllowClient(clientName, clientVersion, rejectionReason))
        return 0;
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(mClientsMutex);
        // Several clients can join over one connection, so joins are counted per peer as well as
        // in total. Two joins from A and one from B give A 2, B 1 and a total of 3.
        ++mClientsByPeer[peerKey];
        count = mNumConnectedClients.fetch_add(1) + 1;
    }
    std::printf("Server::numConnectedClients = %d\n", count);
    std::fflush(stdout);
    return mNextClientId.fetch_add(1);
}

// Undoes one join of the peer. With A at 2, the first call leaves A at 1 and keeps its views; the
// second erases A and deletes them. An unknown peer leaves the total unchanged, but its views are
// still deleted.
void Server::RemoveClient(const std::string& peerKey)
{
    int count = 0;
    bool connectionLeft = true;
    {
        std::lock_guard<std::mutex> lock(mClientsMutex);
        auto found = mClientsByPeer.find(peerKey);
        if (found != mClientsByPeer.end()) {
            if (--found->second == 0)
                mClientsByPeer.erase(found);
            else
                connectionLeft = false;
            count = mNumConnectedClients.fetch_sub(1) - 1;
        } else {
            count = mNumConnectedClients.load();
        }
    }
    std::printf("Server::numConnectedClients = %d\n", count);
    std::fflush(stdout);
    // The views a connection created go with its last client.
    if (connectionLeft && mSoundLibraryService != nullptr)
        mSoundLibraryService->DeleteViewsOfConnection(peerKey);
}

bool Server::HasJoined(const std::string& peerKey) const
{
    std::lock_guard<std::mutex> lock(mClientsMutex);
    // RemoveClient erases a peer whose count reaches 0, so being in the map means having at least
    // one client.
    return mClientsByPeer.count(peerKey) != 0;
}

// Takes local time with the month counted from 0, so December is 11. Returns false, with the clock
// left unset by this call, when a field is out of range or the day does not exist.
bool Server::SetDateTime(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                         std::uint32_t minute, std::uint32_t second)
{
    // Second 60 is let through as a leap second; mktime carries it over, so 10:20:60 becomes
    // 10:21:00.
    if (year < 1970 || year > 9999 || month > 11 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        std::fprintf(stderr, "ERROR: Server::SetDateTime: %u-%u-%u %u:%u:%u is out of range (month from 0)\n", year,
                     month, day, hour, minute, second);
        return false;
    }
    std::tm local{};
    local.tm_year = static_cast<int>(year) - 1900;
    local.tm_mon = static_cast<int>(month);
    local.tm_mday = static_cast<int>(day);
    local.tm_hour = static_cast<int>(hour);
    local.tm_min = static_cast<int>(minute);
    local.tm_sec = static_cast<int>(second);
    local.tm_isdst = 0;
    // Also rewrites `local` in normalized form, which the check below relies on. Day 30 of month 1
    // in 2023 comes back as day 2 of month 2, so it is refused.
    const std::time_t seconds = std::mktime(&local);
    // mktime moves a day that the month does not have into the next month.
    if (seconds == static_cast<std::time_t>(-1) || local.tm_mon != static_cast<int>(month) ||
        local.tm_mday != static_cast<int>(day)) {
        std::fprintf(stderr, "ERROR: Server::SetDateTime: %u-%u-%u (month from 0) is no date\n", year, month, day);
        return false;
    }
    if (!mSetClock(seconds)) {
        std::fprintf(stderr, "ERROR: Server::SetDateTime: the clock was not set\n");
        return false;
    }
    mDateAndTimeSet.store(true);
    return true;
}

// Tells the listeners with the mutex released, so that a listener may add or remove listeners, or
// request a quit again, without a deadlock. The depth counts the loops under way, and while it is
// above 0 no slot is moved.
void Server::RequestQuit()
{
    mQuitRequested.store(true);
    std::unique_lock<std::mutex> lock(mQuitListenersMutex);
    ++mQuitNotifyDepth;
    // Goes by index and reads the size anew each round, because a callback may grow the vector and
    // invalidate iterators. A listener added meanwhile is told too.
    for (std::size_t i = 0; i < mQuitListeners.size(); ++i) {
        QuitListener* listener = mQuitListeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        listener->QuitRequested();
        lock.lock();
    }
    // Only the last loop to finish closes the gaps. If A removes B from {A, B, C}, the list is {A,
    // null, C} until then, and C is still found at index 2.
    if (--mQuitNotifyDepth == 0 && mQuitListenersNeedCompaction) {
        std::erase(mQuitListeners, nullptr);
        mQuitListenersNeedCompaction = false;
    }
}

void Server::AddQuitListener(QuitListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mQuitListenersMutex);
    mQuitListeners.push_back(listener);
}

void Server::RemoveQuitListener(QuitListener* listener)
{
    std::lock_guard<std::mutex> lock(mQuitListenersMutex);
    // Goes through the whole list, since a listener added twice has two entries.
    for (QuitListener*& entry : mQuitListeners) {
        if (entry == listener) {
            entry = nullptr;
            mQuitListenersNeedCompaction = true;
        }
    }
    if (mQuitNotifyDepth == 0) {
        std::erase(mQuitListeners, nullptr);
        mQuitListenersNeedCompaction = false;
    }
}

ServerObject* Server::FindObjectByFullPath(const char* path)
{
    return mLookup.FindObjectByFullPath(path);
}

ServerObject* Server::FindObject(const ZarnProtocolMessage::ObjectPath& path)
{
    return mLookup.FindObject(path);
}

// Unlike the Find methods, this adds a reference to the object it returns, which the caller has to
// release. Null is returned without one.
ServerObject* Server::GetObjectByPath(const std::string& path)
{
    ServerObject* object = FindObjectByFullPath(path.c_str());
    if (object != nullptr)
        object->AddReference();
    return object;
}

// Does the lookups that reading needs and returns null when no performance is sounding. Paths that
// lead to no object are not an error; their entries stay at 0.
std::unique_ptr<ModulatedValueSource::Reading> Server::Prepare(
    const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request)
{
    SoundingPerformance* sounding = mSounding.load();
    if (sounding == nullptr || !sounding->IsSounding())
        return nullptr;
    auto reading = std::make_unique<ModulatedReading>();
    // Sized up front, so entry i belongs to path i even when earlier paths are skipped.
    reading->objects.resize(static_cast<std::size_t>(request.object_path_size()));
    for (int i = 0; i < request.object_path_size(); ++i) {
        ServerObject* object = FindObject(request.object_path(i));
        if (object == nullptr)
            continue;
        ModulatedReading::Entry& entry = reading->objects[static_cast<std::size_t>(i)];
        // Null both when the object has no descriptor and when it has one of another type; the
        // entry then stays 0. A descriptor with modulated values gets a reader, while any other
        // has its control position computed here, once.
        auto* descriptor = dynamic_cast<ParameterDescriptor*>(object->GetParameterDescriptor());
        if (descriptor != nullptr && descriptor->HasModulatedValues())
            entry.reader = sounding->PrepareModulatedValue(*object);
        else if (descriptor != nullptr)
            entry.value = descriptor->ConvertValueToControlPosition(object->GetValue());
    }
    reading->sources.resize(static_cast<std::size_t>(request.mod_source_specifier_size()));
    for (int i = 0; i < request.mod_source_specifier_size(); ++i) {
        const auto& specifier = request.mod_source_specifier(i);
        if (ServerObject* reference = FindObject(specifier.reference_path()))
            reading->sources[static_cast<std::size_t>(i)].reader =
                sounding->PrepareModulationSource(*reference, specifier.mod_source());
    }
    return reading;
}

void Server::GetModulatedValuesAndSources(const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                          ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse& response)
{
    std::unique_ptr<Reading> reading = Prepare(request);
    // The response is left as it came, without any values, when nothing is sounding.
    if (reading == nullptr)
        return;
    Reading* prepared = reading.get();
    // The task borrows a plain pointer, so `reading` has to stay alive until the wait is over. The
    // response is filled afterwards on this thread, which keeps its allocations out of the
    // transaction.
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([prepared] { prepared->ReadValues(); });
    reading->FillResponse(response);
}

} // namespace Quorvane
