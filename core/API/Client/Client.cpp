/*
 * Joins an application to an instrument's server over ZeroMQ and leaves it again. A join opens a
 * notification socket and a wake socket, takes a request channel, identifies the server, adds the
 * client there, then starts the client thread. Requests go through a shared Stubs object that
 * callers copy under a mutex, so they can run on application threads while a join ends. Leaving
 * wakes the client thread, waits for its end and tears the connection down unless that thread
 * already did so after losing the server. Teardown must precede a new join, and destruction
 * repeats its cleanup for whatever was released later.
 */
#include "API/Client/Client.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>

#include <zmq.hpp>

#include "API/Client/ClientEndpoints.h"
#include "API/Client/PendingClientCalls.h"
#include "API/Client/RemoteEventManager.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Client/RemoteParameterDescriptor.h"
#include "API/Client/RemotePerformanceMixerFeedback.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Message/ClientMessages.stub.h"
#include "API/Message/EventMessages.stub.h"
#include "API/Message/FileSystemMessages.stub.h"
#include "API/Message/ObjectMessages.stub.h"
#include "API/Message/ParameterDescriptorMessages.stub.h"
#include "API/Message/SoundLibraryMessages.stub.h"
#include "API/Message/UndoMessages.stub.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/application_options.h"
#include "rpcz/rpc_channel.h"

namespace Quorvane {

namespace {

using ZarnProtocolMessage::RESULT_OK;

// Sends one byte on a temporary pair socket to the wake endpoint; a full
// queue counts as sent.
void SendWakeByte(zmq::context_t& context, const std::string& endpoint)
{
    zmq::socket_t wake(context, zmq::socket_type::pair);
    wake.set(zmq::sockopt::linger, 0);
    wake.connect(endpoint);
    const char byte = 0;
    for (;;) {
        if (zmq_send(wake.handle(), &byte, 1, ZMQ_DONTWAIT) >= 0)
            break;
        const int error = zmq_errno();
        if (error == EINTR)
            continue;
        // ZMQ_DONTWAIT gives EAGAIN where a blocking send would wait. Treating it as done keeps a
        // leaving caller, which may be the destructor, from hanging here.
        if (error == EAGAIN)
            break;
        throw zmq::error_t(error);
    }
}

} // namespace

// The stubs all get the same raw pointer that the channel member holds, so whoever keeps a copy of
// the shared Stubs also keeps the channel its calls travel on.
Client::Stubs::Stubs(rpcz::rpc_channel* joinChannel)
    : channel(joinChannel)
    , client(std::make_unique<ZarnProtocolMessage::ClientService_Stub>(joinChannel))
    , object(std::make_unique<ZarnProtocolMessage::ObjectService_Stub>(joinChannel))
    , parameterDescriptor(std::make_unique<ZarnProtocolMessage::ParameterDescriptorService_Stub>(joinChannel))
    , undo(std::make_unique<ZarnProtocolMessage::UndoService_Stub>(joinChannel))
    , event(std::make_unique<ZarnProtocolMessage::EventService_Stub>(joinChannel))
    , soundLibrary(std::make_unique<ZarnProtocolMessage::SoundLibraryService_Stub>(joinChannel))
    , fileSystem(std::make_unique<ZarnProtocolMessage::FileSystemService_Stub>(joinChannel))
{
}

// Defined here because the unique_ptr members need the complete stub types, which the message
// headers above supply.
Client::Stubs::~Stubs() = default;

// Sets up the RPC application but opens no connection and starts no client thread; AddToServer
// does both. The drop counter starts as a real zero object, so it can be read before the first
// join.
Client::Client()
    : Thread("Client")
    , mEventManager(std::make_unique<RemoteEventManager>(*this))
    , mFileSystem(std::make_unique<RemoteFileSystem>(*this))
    , mReceiveMessage(std::make_unique<zmq::message_t>())
    , mJoinDrops(std::make_shared<std::atomic<std::uint64_t>>(0))
    , mPendingCalls(std::make_unique<PendingClientCalls>())
    , mClock(std::make_shared<SteadyClientClock>())
{
    mLastPingTime = mClock->NowMilliseconds();
    mContext = API::ZmqContext::GetInstance();
    rpcz::application_options options;
    options.worker_thread_count = kRpcThreads;
    // The RPC application and the client's own sockets share one context. In-process endpoints,
    // such as the wake endpoint, can be reached only within the context that bound them.
    options.zmq_context = mContext;
    options.io_thread_count = 1;
    mApplication = std::make_unique<rpcz::application>(options);
}

void Client::Shutdown()
{
    // The destructor comes through here, and an exception leaving it would end the program. A
    // failed leave is therefore logged, and the thread is still stopped below.
    try {
        if (IsConnected())
            LeaveServer();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: Client: leaving the server failed: %s\n", e.what());
    }
    Stop(-1);
}

// The order matters: the client thread ends first, then pending calls fail, then RPC objects go
// from the stubs through the connections to the application that created them. The event manager,
// file system and pending-call list go last, since the steps before may still reach them.
Client::~Client()
{
    Shutdown();
    // Every asynchronous call still under way reports its failure before
    // the RPC application (which would complete it) goes.
    mPendingCalls->CancelAll();
    mApplication->terminate();
    {
        std::lock_guard<std::mutex> lock(mStubsMutex);
        // Released before mRequestConnections, because the stubs' channel was created as a sharer
        // of a connection's channel.
        mStubs.reset();
    }
    mRequestConnections.clear();
    mApplication.reset();
    // Kept descriptors of a lookup after the last teardown go first, with
    // the proxies they held.
    {
        // Declared outside the lock's scope, so the descriptors are destroyed after
        // mDescriptorMutex is free. Destroying one comes back to that mutex, which is not
        // recursive.
        RemoteDescriptorCache::Released released;
        {
            std::lock_guard<std::mutex> lock(mDescriptorMutex);
            mDescriptors.Clear(released);
            for (auto& descriptor : mDescriptorsLetGo)
                released.push_back(std::move(descriptor));
            mDescriptorsLetGo.clear();
            mKeepDescriptors = false;
        }
    }
    // Proxies released after the last teardown are deleted here, with no
    // client thread left to do it.
    DeleteScheduledObjects();
    ClosePendingCheckpoints();
    CloseSockets();
    mRemappingSets.clear();
    mMixerFeedback.store(nullptr, std::memory_order_release);
    mSoundLibrary.store(nullptr, std::memory_order_release);
    {
        // Here the libraries and mixer feedbacks of all earlier joins are finally destroyed.
        // Callers must have stopped using pointers obtained from the getters by now.
        std::lock_guard<std::mutex> lock(mRetiredMutex);
        mMixerFeedbacks.clear();
        mSoundLibraries.clear();
    }
    mFileSystem.reset();
    mEventManager.reset();
    mPendingCalls.reset();
}

// ----- Identity and settings. -----

RemoteFileSystem* Client::GetFileSystem()
{
    return mFileSystem.get();
}

// Null before a successful join and after a teardown. A pointer fetched earlier stays valid until
// the client is destroyed, because teardown clears this pointer but leaves the object in
// mSoundLibraries.
RemoteSoundLibrary* Client::GetSoundLibrary()
{
    return mSoundLibrary.load(std::memory_order_acquire);
}

// Returns a copy made under the mutex, as a join on another thread may be replacing the string.
// IdentifyServer stores the name before comparing it, so after kWrongProduct this tells which
// product answered.
std::string Client::GetProductName()
{
    std::lock_guard<std::mutex> lock(mIdentityMutex);
    return mProductName;
}

std::string Client::GetProductNameCode()
{
    std::lock_guard<std::mutex> lock(mIdentityMutex);
    return mProductNameCode;
}

std::string Client::GetProductVersion()
{
    std::lock_guard<std::mutex> lock(mIdentityMutex);
    return mProductVersion;
}

std::string Client::GetUniqueSystemId() const
{
    std::lock_guard<std::mutex> lock(mIdentityMutex);
    return mUniqueSystemId;
}

std::string Client::GetClientName() const
{
    std::lock_guard<std::mutex> lock(mIdentityMutex);
    return mClientName;
}

std::string Client::GetClientVersion() const
{
    std::lock_guard<std::mutex> lock(mIdentityMutex);
    return mClientVersion;
}

// Emptied at the start of each join and filled from the server's answer to Add, even when that
// answer refuses the client. It can therefore be read after kAddFailed.
std::string Client::GetRejectionReason() const
{
    std::lock_guard<std::mutex> lock(mIdentityMutex);
    return mRejectionReason;
}

// IdentifyServer compares this and GetExpectedApiVersion with the server's answer for exact
// equality. A difference in either ends the join with kWrongApi, before any product details are
// stored.
std::string Client::GetExpectedApiName()
{
    return std::string();
}

int Client::GetExpectedApiVersion()
{
    return 0;
}

// Called in each join once the new stubs are in place, so GetJoinChannel already gives the new
// channel. The server is not yet identified at that point, and the join may still fail.
void Client::CreateProductStubs() {}

// A null clock is ignored, which keeps mClock usable without checks. The pointer is swapped
// without a lock, so set it while nothing else is using the client. The next join takes its ping
// time from the new clock.
void Client::SetClock(std::shared_ptr<ClientClock> clock)
{
    if (clock)
        mClock = std::move(clock);
}

// The returned copy keeps the stubs alive through a request even if a new join replaces them.
// Teardown does not reset mStubs, so a non-null result does not mean the client is connected.
std::shared_ptr<Client::Stubs> Client::GetStubs() const
{
    std::lock_guard<std::mutex> lock(mStubsMutex);
    return mStubs;
}

std::shared_ptr<rpcz::rpc_channel> Client::GetJoinChannel() const
{
    std::lock_guard<std::mutex> lock(mStubsMutex);
    return mStubs ? mStubs->channel : nullptr;
}

// Both tests are needed. During a rejoin the wake endpoint is already set while mDisconnected is
// still true from the last teardown; during a teardown the endpoint is cleared before
// mDisconnected becomes true.
bool Client::IsConnected() const
{
    return !mDisconnected.load(std::memory_order_acquire) && !IsDisconnectedOrClosed();
}

void Client::AddConnectionListener(ConnectionListener* listener)
{
    mConnectionListeners.Add(listener);
}

void Client::RemoveConnectionListener(ConnectionListener* listener)
{
    mConnectionListeners.RemoveAndWait(listener);
}


// ----- Joining. -----

int Client::Connect(const std::string& clientName, const std::string& clientVersion, const std::string& host,
                    unsigned port, const std::string& expectedProductName)
{
    ClientEndpoints endpoints;
    // An unresolved host returns before AddToServer is reached, so a join that already stands is
    // left untouched.
    if (!MakeClientEndpoints(host, port, &ResolveHostWithPoco, endpoints))
        return kHostNotResolved;
    return AddToServer(clientName, clientVersion, endpoints.request, endpoints.notification, expectedProductName);
}

// Blocks through up to two requests, each with the request timeout. On any result but kJoined the
// sockets are closed again, no client thread has been started and the connection listeners hear
// nothing of the attempt.
int Client::AddToServer(const std::string& clientName, const std::string& clientVersion,
                        const std::string& requestEndpoint, const std::string& notificationEndpoint,
                        const std::string& expectedProductName)
{
    // One instrument at a time: a join still standing is left first, and a
    // client thread ended by a lost server is waited for.
    if (IsConnected())
        Disconnect();
    // The client thread cannot wait for its own end, so a call made on it skips the stop.
    if (!IsCurrentThread())
        Stop(-1);
    DeleteScheduledObjects();

    {
        std::lock_guard<std::mutex> lock(mIdentityMutex);
        mClientName = clientName;
        mClientVersion = clientVersion;
        mRejectionReason.clear();
        mRequestEndpoint = requestEndpoint;
        mNotificationEndpoint = notificationEndpoint;
    }

    CloseSockets();
    mNotificationSocket = std::make_unique<zmq::socket_t>(*mContext, zmq::socket_type::sub);
    mWakeSocket = std::make_unique<zmq::socket_t>(*mContext, zmq::socket_type::pair);
    // Zero means no limit, so notifications queue up rather than being dropped when the client
    // thread falls behind. ZeroMQ applies this limit to connections made after it is set, hence
    // its place before connect.
    mNotificationSocket->set(zmq::sockopt::rcvhwm, 0);
    mMissedPolls = 0;
    mNotificationHandshakeDone = false;
    mLastPingTime = mClock->NowMilliseconds();

    // The client's address and the join's number: ZeroMQ frees an
    // in-process name only some time after its socket closed, and a later
    // client may live at the same address.
    static std::atomic<unsigned> joins{0};
    // The counter is shared by all clients in the process: the first join gets 0, the next 1,
    // whichever client makes it.
    const unsigned join = joins.fetch_add(1);
    char wakeEndpoint[64];
    // With a 64-bit address the longest name is 9 characters of scheme, 18 of pointer, a colon and
    // 10 digits: 38 plus the terminator, within 64. The events name below adds 20 more, making 59
    // of its 80.
    std::snprintf(wakeEndpoint, sizeof wakeEndpoint, "inproc://%p:%u", static_cast<void*>(this), join);
    {
        std::lock_guard<std::mutex> lock(mIdentityMutex);
        mWakeEndpoint = wakeEndpoint;
    }
    mWakeSocket->bind(mWakeEndpoint);
    mWakeSocket->set(zmq::sockopt::linger, 0);
    mNotificationSocket->set(zmq::sockopt::linger, 0);
    mNotificationSocket->set(zmq::sockopt::ipv6, 1);

    // The notification connection's handshakes and drops, read by the
    // stream with the notifications (a report nobody reads would hold up
    // ZeroMQ's I/O thread, so the reader is connected before anything is
    // reported).
    char eventsEndpoint[80];
    std::snprintf(eventsEndpoint, sizeof eventsEndpoint, "inproc://%p:%u:notification-events",
                  static_cast<void*>(this), join);
    mNotificationEventsEndpoint = eventsEndpoint;
    // Monitoring starts before the socket connects, so the first handshake is reported too. ZeroMQ
    // binds this endpoint itself, which is why the reader below connects to it.
    if (zmq_socket_monitor(mNotificationSocket->handle(), mNotificationEventsEndpoint.c_str(),
                           ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_HANDSHAKE_SUCCEEDED) != 0)
        throw zmq::error_t();
    mNotificationEvents = std::make_unique<zmq::socket_t>(*mContext, zmq::socket_type::pair);
    mNotificationEvents->set(zmq::sockopt::linger, 0);
    mNotificationEvents->connect(mNotificationEventsEndpoint);

    try {
        // ZeroMQ connects in the background, so an error here means an endpoint it cannot use. A
        // server that is merely absent shows up later, when IdentifyServer gets no answer.
        mNotificationSocket->connect(notificationEndpoint);
        mNotificationSocket->set(zmq::sockopt::subscribe, "");
    } catch (const zmq::error_t&) {
        CloseSockets();
        return kNotificationConnectFailed;
    }

    // One channel for every stub of this join: the server admits its
    // machine-changing calls and keeps its views by connection.
    RequestConnection& connection = mRequestConnections[requestEndpoint];
    // A connection is made once per request endpoint and reused by later joins to it. The callback
    // holds the counter by shared pointer, so it can still count if the map entry is gone.
    if (!connection.channel) {
        auto drops = std::make_shared<std::atomic<std::uint64_t>>(0);
        connection.channel.reset(mApplication->create_channel(
            requestEndpoint, [drops] { drops->fetch_add(1, std::memory_order_acq_rel); }));
        connection.drops = std::move(drops);
    }
    mJoinDrops = connection.drops;
    // The counter runs on across joins over the same connection, so this join needs its own
    // starting point. After two earlier drops the baseline is 2, and a count of 3 means one drop
    // since.
    mDropsAtJoin = mJoinDrops->load(std::memory_order_acquire);
    rpcz::rpc_channel* channel = mApplication->create_channel_sharing(*connection.channel);
    {
        auto stubs = std::make_shared<Stubs>(channel);
        std::lock_guard<std::mutex> lock(mStubsMutex);
        mStubs = std::move(stubs);
    }
    CreateProductStubs();

    // The id is 0 while joining, at least 1 once the server has accepted the client, and -1 after
    // a failure or a teardown.
    mClientId.store(0, std::memory_order_release);
    int result = IdentifyServer(expectedProductName);
    if (result == kJoined) {
        ZarnProtocolMessage::ClientAddRequest request;
        request.set_client_name(clientName);
        request.set_client_version(clientVersion);
        ZarnProtocolMessage::ClientAddResponse response;
        try {
            GetStubs()->client->Add(request, &response, GetRequestTimeout());
            if (response.result() != RESULT_OK) {
                result = kAddFailed;
            } else {
                mClientId.store(response.client_id(), std::memory_order_release);
                {
                    std::lock_guard<std::mutex> lock(mIdentityMutex);
                    mRejectionReason = response.rejection_reason();
                }
                mSynthRunning.store(!response.synth_is_unavailable(), std::memory_order_release);
                // An RESULT_OK answer can still be a refusal: an id of 0 gives kAddFailed, with
                // the server's reason already stored above.
                result = response.client_id() < 1 ? kAddFailed : kJoined;
            }
        } catch (const std::exception&) {
            result = kAddFailed;
        }
    }

    if (result != kJoined) {
        mClientId.store(-1, std::memory_order_release);
        CloseSockets();
        return result;
    }

    {
        std::lock_guard<std::mutex> lock(mDescriptorMutex);
        mKeepDescriptors = true;
        // Teardown raises this number as well, so one noted during a join matches neither the time
        // after it nor the next join.
        ++mDescriptorJoin;
    }
    mDisconnected.store(false, std::memory_order_release);
    {
        // Must be reset before the thread starts. A true left by an earlier thread would let
        // LeaveServer pass its wait before the new thread had finished.
        std::lock_guard<std::mutex> lock(mFinishedMutex);
        mFinished = false;
    }
    Start(5, kPolicyOther, -1);
    {
        // Each successful join makes a new pair, and the vectors keep the old ones: after three
        // joins they hold three of each, with the published pointers on the last. Moving a
        // unique_ptr leaves the object's address unchanged, so publishing first is fine.
        auto library = std::make_unique<RemoteSoundLibrary>(*this);
        auto feedback = std::make_unique<RemotePerformanceMixerFeedback>(*this);
        mSoundLibrary.store(library.get(), std::memory_order_release);
        mMixerFeedback.store(feedback.get(), std::memory_order_release);
        std::lock_guard<std::mutex> lock(mRetiredMutex);
        mSoundLibraries.push_back(std::move(library));
        mMixerFeedbacks.push_back(std::move(feedback));
    }
    // Told on the joining thread with none of this method's locks held, so a listener may call
    // back into the client.
    TellConnectionListeners(&ConnectionListener::ClientConnected);
    return kJoined;
}

// Checks in turn that the server answers, that its API matches and that it is the wanted product.
// The first failure decides the result.
int Client::IdentifyServer(const std::string& expectedProductName)
{
    const std::shared_ptr<Stubs> stubs = GetStubs();
    if (!stubs)
        return kNoIdentity;
    ZarnProtocolMessage::ClientIdentifyServerResponse response;
    try {
        stubs->client->IdentifyServer(ZarnProtocolMessage::ClientIdentifyServerRequest(), &response,
                                      GetRequestTimeout());
    } catch (const std::exception&) {
        return kNoIdentity;
    }
    if (response.result() != RESULT_OK)
        return kNoIdentity;
    if (response.api_name() != GetExpectedApiName() || response.api_version() != GetExpectedApiVersion())
        return kWrongApi;
    {
        std::lock_guard<std::mutex> lock(mIdentityMutex);
        mProductName = response.product_name();
        mProductNameCode = response.product_name_code();
        mProductVersion = response.product_version();
        mUniqueSystemId = response.unique_system_id();
    }
    // An empty expected name accepts any product.
    if (!expectedProductName.empty() && expectedProductName != response.product_name())
        return kWrongProduct;
    return kJoined;
}

// ----- Leaving. -----

void Client::Disconnect()
{
    if (!IsConnected()) {
        // A server lost meanwhile: its teardown ran on the client thread.
        if (!IsCurrentThread())
            Stop(-1);
        return;
    }
    LeaveServer();
}

// Wakes the client thread, waits until it reports its end, then stops it. Called on the client
// thread itself, it skips the wait, which could never finish.
void Client::LeaveServer()
{
    // Copied so that the mutex is free while the byte is sent; CloseSockets on the client thread
    // takes the same mutex.
    std::string wakeEndpoint;
    {
        std::lock_guard<std::mutex> lock(mIdentityMutex);
        wakeEndpoint = mWakeEndpoint;
    }
    if (!wakeEndpoint.empty())
        SendWakeByte(*mContext, wakeEndpoint);
    if (IsRunning() && !IsCurrentThread()) {
        std::unique_lock<std::mutex> lock(mFinishedMutex);
        // The predicate covers a thread that finished before this wait began, whose notification
        // would otherwise be missed.
        mFinishedCondition.wait(lock, [this] { return mFinished; });
        mFinished = false;
    }
    Stop(-1);
    // The client thread may have torn the connection down itself (a lost
    // server) before it saw the wake byte.
    if (!mDisconnected.load(std::memory_order_acquire))
        TearDownConnection(false);
}

// Nothing to do: LeaveServer sends the wake byte itself before it calls Stop.
void Client::OnStopRequested() {}

// May be called repeatedly, as closed sockets are skipped. Clearing the wake endpoint at the end
// is what makes IsConnected false. The caller must not hold mIdentityMutex, which is taken here
// and is not recursive.
void Client::CloseSockets()
{
    if (mNotificationSocket) {
        // A null address ends the monitoring. It needs the socket's handle, so it comes before the
        // close.
        zmq_socket_monitor(mNotificationSocket->handle(), nullptr, 0);
        mNotificationSocket->close();
        mNotificationSocket.reset();
    }
    if (mNotificationEvents) {
        mNotificationEvents->close();
        mNotificationEvents.reset();
    }
    if (mWakeSocket) {
        mWakeSocket->close();
        mWakeSocket.reset();
    }
    std::lock_guard<std::mutex> lock(mIdentityMutex);
    mWakeEndpoint.clear();
    mNotificationEndpoint.clear();
}

bool Client::IsDisconnectedOrClosed() const
{
    std::lock_guard<std::mutex> lock(mIdentityMutex);
    return mWakeEndpoint.empty();
}

// Runs on the client thread after a lost server, otherwise on the leaving thread. Listeners are
// told first, while the client id and sockets still stand, and again once everything is gone.
void Client::TearDownConnection(bool connectionLost)
{
    TellConnectionListeners(&ConnectionListener::ClientDisconnecting);

    // Not destroyed: an application thread may be inside one of them now.
    mSoundLibrary.store(nullptr, std::memory_order_release);
    mMixerFeedback.store(nullptr, std::memory_order_release);
    DeleteScheduledObjects();

    // With the server lost, a Remove request could only wait out its deadline, so it is skipped.
    if (!connectionLost) {
        if (mNotificationSocket)
            mNotificationSocket->set(zmq::sockopt::unsubscribe, "");
        if (const std::shared_ptr<Stubs> stubs = GetStubs()) {
            ZarnProtocolMessage::ClientRemoveRequest request;
            request.set_client_id(mClientId.load(std::memory_order_acquire));
            ZarnProtocolMessage::ClientRemoveResponse response;
            try {
                // Has a deadline of its own instead of the request timeout. A failure is ignored
                // because the teardown goes on regardless.
                stubs->client->Remove(request, &response, kRemoveDeadlineMs);
            } catch (const std::exception&) {
            }
        }
    }
    // Cleared after Remove, which has to send the id.
    mClientId.store(-1, std::memory_order_release);
    CloseSockets();
    // Asynchronous calls of this join report their failure now rather than
    // whenever (if ever) their answers come.
    mPendingCalls->CancelAll();

    {
        // The directory mutex is taken before the listener mutex. Code that needs both must keep
        // this order, or two threads could deadlock.
        std::lock_guard<std::recursive_mutex> directoryLock(mDirectoryMutex);
        {
            std::lock_guard<std::mutex> listenerLock(mListenerMutex);
            mNotificationListeners.clear();
            ++mListenerRegistryClears;
            mIdsToCompact.clear();
            mDispatchDepth = 0;
        }
        ClearDirectoryIndexes();
    }
    {
        // The kept descriptors go after the mutex (each comes back to it),
        // with the proxies they held.
        RemoteDescriptorCache::Released released;
        {
            std::lock_guard<std::mutex> lock(mDescriptorMutex);
            mDescriptors.Clear(released);
            for (auto& descriptor : mDescriptorsLetGo)
                released.push_back(std::move(descriptor));
            mDescriptorsLetGo.clear();
            mKeepDescriptors = false;
            ++mDescriptorJoin;
        }
    }
    // Proxies released during the steps above are deleted too; those
    // released later wait for the next pass or the destructor.
    DeleteScheduledObjects();
    ClosePendingCheckpoints();
    // Set only after the steps above, since LeaveServer reads it to decide whether a teardown is
    // still needed.
    mDisconnected.store(true, std::memory_order_release);

    // With no lock of the client held: a listener may release proxies.
    TellConnectionListeners(&ConnectionListener::ClientDisconnected);
}

// ----- Plain client-service requests. -----

void Client::QuitServer()
{
    const std::shared_ptr<Stubs> stubs = GetStubs();
    if (!stubs)
        return;
    ZarnProtocolMessage::ServerQuitResponse response;
    try {
        stubs->client->Quit(ZarnProtocolMessage::ServerQuitRequest(), &response, GetRequestTimeout());
    } catch (const std::exception&) {
    }
}

void Client::SetDateTime()
{
    const std::shared_ptr<Stubs> stubs = GetStubs();
    if (!stubs)
        return;
    const std::time_t now = static_cast<std::time_t>(mClock->NowUtcSeconds());
    std::tm utc{};
    // Fills the local struct, unlike gmtime, whose static result other threads could overwrite.
    // The server is sent UTC, not local time.
    gmtime_r(&now, &utc);
    ZarnProtocolMessage::SetDateTimeRequest request;
    // tm_year counts from 1900, so 124 is sent as 2024.
    request.set_year(static_cast<std::uint32_t>(utc.tm_year + 1900));
    request.set_month(static_cast<std::uint32_t>(utc.tm_mon));
    request.set_day(static_cast<std::uint32_t>(utc.tm_mday));
    request.set_hour(static_cast<std::uint32_t>(utc.tm_hour));
    request.set_minute(static_cast<std::uint32_t>(utc.tm_min));
    request.set_second(static_cast<std::uint32_t>(utc.tm_sec));
    ZarnProtocolMessage::SetDateTimeResponse response;
    try {
        stubs->client->SetDateTime(request, &response, GetRequestTimeout());
    } catch (const std::exception&) {
    }
}

// True only when the server answered RESULT_OK; a timeout gives false even if the server did the
// write. The connection is tested first because stubs from an ended join remain in place.
bool Client::WriteGlobalSettings()
{
    if (!IsConnected())
        return false;
    const std::shared_ptr<Stubs> stubs = GetStubs();
    if (!stubs)
        return false;
    ZarnProtocolMessage::WriteGlobalSettingsResponse response;
    try {
        stubs->fileSystem->WriteGlobalSettings(ZarnProtocolMessage::WriteGlobalSettingsRequest(), &response,
                                               GetRequestTimeout());
    } catch (const std::exception&) {
        return false;
    }
    return response.result() == RESULT_OK;
}

} // namespace Quorvane
