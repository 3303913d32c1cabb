/*
 * Runs an rpcz server and a ZeroMQ publisher on two neighbouring ports and lets a test script the
 * answers. A request enters through Service::call_method, is recorded and matched to a handler in
 * AnswerOf, and is then answered at once, later on the timer thread, or not at all. A second
 * thread publishes pings at a chosen interval. The script and the record are kept under mMutex,
 * the waiting answers under mTimerMutex and the publisher under mPublishMutex; handlers and sends
 * run with the first two released.
 */
#include "core/API/Client/ScriptedServer/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <google/protobuf/descriptor.h>
#include <zmq.hpp>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/EventMessages.rpcz.h"
#include "API/Message/FileSystemMessages.rpcz.h"
#include "API/Message/ObjectMessages.rpcz.h"
#include "API/Message/ParameterDescriptorMessages.rpcz.h"
#include "API/Message/SoundLibraryMessages.rpcz.h"
#include "API/Message/UndoMessages.rpcz.h"
#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/application_options.h"
#include "rpcz/server.h"
#include "rpcz/server_channel.h"
#include "rpcz/service.h"
#include "rpcz/zmq_utils.h"

namespace Quorvane::Testing {

namespace {

// Tries a bind and closes the socket again, so the port is not reserved: a caller must still cope
// with losing it before its own bind. Failing to get a socket counts as not free.
bool IsTcpPortFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

// Inproc names are only labels, but two servers in one context must not share one. Each server
// takes two numbers: the first 61000 and 61001, the next 61002 and 61003.
std::atomic<int> gNextInprocPort{61000};
std::atomic<int> gPortSearches{0};

} // namespace

int FreePortPair()
{
    // Below the ephemeral ports; each process (and each search of it) starts
    // somewhere else, so that servers made side by side do not meet.
    constexpr int kSlots = 3000;
    // Process 1000 starts at slot 13000 % 3000 = 1000 on its first search and at 1101 on its
    // second.
    const int first = static_cast<int>((::getpid() * 13 + gPortSearches.fetch_add(1) * 101) % kSlots);
    for (int i = 0; i < kSlots; ++i) {
        // 7919 shares no factor with 3000, so the steps visit each slot once before the loop ends.
        // From slot 1000 the first port is 20000 + 1000 * 4 + 2 = 24002, the next slot is 2919 and
        // its port 31678. The highest pair is 31998 and 31999. Slots are four ports apart, so
        // pairs never overlap.
        const int port = 20000 + (first + i * 7919) % kSlots * 4 + 2;
        if (IsTcpPortFree(port) && IsTcpPortFree(port + 1))
            return port;
    }
    // No pair was free; 0 is not a usable port, and callers can test for it.
    return 0;
}

// One service of the schema: the generated base gives the descriptor and
// the prototypes, every request goes to the script.
class ScriptedServer::Service : public rpcz::service {
public:
    Service(ScriptedServer& owner, std::unique_ptr<rpcz::service> base) : mOwner(owner), mBase(std::move(base)) {}

    const google::protobuf::ServiceDescriptor* GetDescriptor() override { return mBase->GetDescriptor(); }
    const google::protobuf::Message& GetRequestPrototype(const google::protobuf::MethodDescriptor* method) const override
    {
        return mBase->GetRequestPrototype(method);
    }
    const google::protobuf::Message& GetResponsePrototype(
        const google::protobuf::MethodDescriptor* method) const override
    {
        return mBase->GetResponsePrototype(method);
    }

    void call_method(const google::protobuf::MethodDescriptor* method, const google::protobuf::Message& request,
                     rpcz::server_channel* channel) override
    {
        // Takes ownership of the channel. It is shared because the send function is copied into
        // the timer queue, and the last copy to go deletes it.
        std::shared_ptr<rpcz::server_channel> reply(channel);
        // The request is kept as bytes, so the record does not depend on how long the message
        // lives.
        RecordedRequest recorded{method->service()->name(), method->name(), request.SerializeAsString(),
                                 channel->peer_key()};
        Answer answer = mOwner.AnswerOf(recorded);
        // Captured by reference below, so it has to outlive this call when the answer is delayed.
        const google::protobuf::Message& prototype = GetResponsePrototype(method);
        // The first of these that is set decides: an error, raw bytes, a response, and otherwise
        // the empty prototype. The before step runs ahead of whichever is sent.
        auto send = [answer, reply, &prototype]() {
            if (answer.before)
                answer.before();
            if (answer.errorCode != 0)
                reply->send_error(answer.errorCode, answer.errorText);
            else if (answer.rawPayload)
                reply->send_raw(answer.rawPayload->data(), answer.rawPayload->size());
            else if (answer.response)
                reply->send(*answer.response);
            else
                reply->send(prototype);
        };
        // Checked before the delay, so an answer that is both silent and delayed is never sent.
        if (answer.silent) {
            // The channel goes with its last holder, unanswered.
            std::lock_guard<std::mutex> lock(mOwner.mTimerMutex);
            // The latest possible time sorts behind every real one, and the timer loop never runs
            // it. The empty function is there only to keep the channel alive until the server is
            // destroyed.
            mOwner.mTimers.emplace(std::chrono::steady_clock::time_point::max(), [reply] {});
            return;
        }
        if (answer.delayMs > 0) {
            {
                std::lock_guard<std::mutex> lock(mOwner.mTimerMutex);
                // Queued so that this thread is free for other requests during the delay. Answers
                // due at the same time are sent in the order they were queued.
                mOwner.mTimers.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.delayMs),
                                       send);
            }
            // The new answer may be due before the one the timer thread is sleeping for.
            mOwner.mTimerChanged.notify_all();
            return;
        }
        send();
    }

private:
    ScriptedServer& mOwner;
    std::unique_ptr<rpcz::service> mBase;
};

ZarnProtocolMessage::ClientIdentifyServerResponse ScriptedServer::TessaloomIdentity()
{
    ZarnProtocolMessage::ClientIdentifyServerResponse identity;
    identity.set_result(ZarnProtocolMessage::RESULT_OK);
    identity.set_api_name("Quorvane Development");
    identity.set_api_version(1);
    identity.set_product_name("tessaloom");
    identity.set_product_name_code("m52730");
    identity.set_product_version("2.0.0");
    identity.set_unique_system_id("scripted-server");
    return identity;
}

ZarnProtocolMessage::ServerPublishMessage ScriptedServer::Notification(std::int64_t id)
{
    ZarnProtocolMessage::ServerPublishMessage message;
    message.set_object_id(id);
    return message;
}

ScriptedServer::ScriptedServer(Transport transport) : mTransport(transport), mIdentity(TessaloomIdentity())
{
    if (mTransport == Transport::kInproc) {
        mPort = static_cast<unsigned>(gNextInprocPort.fetch_add(2));
        mRequestBind = "inproc://" + std::to_string(mPort);
        mNotificationBind = "inproc://" + std::to_string(mPort + 1);
    } else {
        mPort = static_cast<unsigned>(FreePortPair());
        mRequestBind = "tcp://127.0.0.1:" + std::to_string(mPort);
        mNotificationBind = "tcp://127.0.0.1:" + std::to_string(mPort + 1);
    }
    // Bound before the threads start: if this throws, no running thread is left behind, and
    // destroying a thread that was not joined would end the program.
    Bind();
    mTimerThread = std::thread([this] { TimerLoop(); });
    mPingThread = std::thread([this] { PingLoop(); });
}

ScriptedServer::~ScriptedServer()
{
    {
        // Set under the lock, so the ping thread cannot check the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mPingChanged.notify_all();
    mPingThread.join();
    {
        // The timer thread drops every waiting answer as it ends, and with it the channels they
        // hold. This comes before Stop, which takes down the server those channels belong to.
        std::lock_guard<std::mutex> lock(mTimerMutex);
        mTimerStopping = true;
    }
    mTimerChanged.notify_all();
    mTimerThread.join();
    Stop();
}

void ScriptedServer::Bind()
{
    // One shared context for the whole process: inproc endpoints can be reached only from sockets
    // of the same context.
    zmq::context_t* context = API::ZmqContext::GetInstance();
    rpcz::application_options options;
    options.worker_thread_count = 4;
    options.zmq_context = context;
    mApplication = std::make_unique<rpcz::application>(options);
    mServer = std::make_unique<rpcz::server>(mApplication->get_connection_manager());
    mServices.clear();
    mServices.push_back(std::make_unique<Service>(*this, std::make_unique<ZarnProtocolMessage::ClientService>()));
    mServices.push_back(std::make_unique<Service>(*this, std::make_unique<ZarnProtocolMessage::ObjectService>()));
    mServices.push_back(
        std::make_unique<Service>(*this, std::make_unique<ZarnProtocolMessage::ParameterDescriptorService>()));
    mServices.push_back(std::make_unique<Service>(*this, std::make_unique<ZarnProtocolMessage::UndoService>()));
    mServices.push_back(std::make_unique<Service>(*this, std::make_unique<ZarnProtocolMessage::EventService>()));
    mServices.push_back(std::make_unique<Service>(*this, std::make_unique<ZarnProtocolMessage::SoundLibraryService>()));
    mServices.push_back(std::make_unique<Service>(*this, std::make_unique<ZarnProtocolMessage::FileSystemService>()));
    mServices.push_back(
        std::make_unique<Service>(*this, std::make_unique<ZarnProtocolMessage::CommonProduct::ProductService>()));
    // The server gets plain pointers while mServices keeps the ownership, so the services must
    // outlive it. They are registered before the bind, so that the first request finds its
    // service.
    for (const auto& service : mServices)
        mServer->register_service(service.get());
    mServer->bind(mRequestBind);
    // Other threads may be publishing while Restart puts a new socket in place.
    std::lock_guard<std::mutex> lock(mPublishMutex);
    mPublisher = std::make_unique<zmq::socket_t>(*context, zmq::socket_type::pub);
    // Closing then discards unsent messages at once, where otherwise ending the context could wait
    // for them.
    mPublisher->set(zmq::sockopt::linger, 0);
    mPublisher->bind(mNotificationBind);
}

void ScriptedServer::Stop()
{
    {
        // Publishing after this finds no socket and does nothing.
        std::lock_guard<std::mutex> lock(mPublishMutex);
        if (mPublisher) {
            mPublisher->close();
            mPublisher.reset();
        }
    }
    // The reverse of the order in Bind: the server goes before the application whose connection
    // manager it uses, and before the services it points to.
    mServer.reset();
    mApplication.reset();
    mServices.clear();
}

void ScriptedServer::Restart()
{
    // The script, the record and the checkpoint counter are untouched, so the server comes back
    // with the same answers.
    Stop();
    // While it was stopped, another test's server may have taken the port
    // (the ports are below the ephemeral range, but shared by every test
    // program): a new pair then, which the next join reads from Port().
    for (int attempt = 0;; ++attempt) {
        try {
            Bind();
            return;
        } catch (const zmq::error_t& error) {
            // Clears what a half-finished Bind left, for example a bound request port whose
            // notification port was taken.
            Stop();
            // Only a taken TCP port is worth another try, and the tenth failed bind is the last.
            // When the error is passed on, the server is left stopped.
            if (mTransport == Transport::kInproc || error.num() != EADDRINUSE || attempt == 9)
                throw;
            mPort = static_cast<unsigned>(FreePortPair());
            mRequestBind = "tcp://127.0.0.1:" + std::to_string(mPort);
            mNotificationBind = "tcp://127.0.0.1:" + std::to_string(mPort + 1);
        }
    }
}

std::string ScriptedServer::Host() const
{
    return mTransport == Transport::kInproc ? "inproc" : "127.0.0.1";
}

std::string ScriptedServer::ClientRequestEndpoint() const
{
    return mRequestBind;
}

std::string ScriptedServer::ClientNotificationEndpoint() const
{
    return mNotificationBind;
}

// ----- Answers. -----

void ScriptedServer::SetHandler(const std::string& service, const std::string& method, Handler handler)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Replaces an earlier handler of the method. A request that already copied the old one still
    // finishes with it.
    mHandlers[{service, method}] = std::move(handler);
}

void ScriptedServer::SetResponse(const std::string& service, const std::string& method,
                                 const google::protobuf::Message& response)
{
    // New makes an empty message of the same concrete type, though only the base class is known
    // here. The copy is shared by all later answers, and the caller's message may go.
    std::shared_ptr<google::protobuf::Message> copy(response.New());
    copy->CopyFrom(response);
    SetHandler(service, method, [copy](const RecordedRequest&) {
        Answer answer;
        answer.response = copy;
        return answer;
    });
}

void ScriptedServer::SetError(const std::string& service, const std::string& method, int errorCode,
                              const std::string& text)
{
    SetHandler(service, method, [errorCode, text](const RecordedRequest&) {
        Answer answer;
        answer.errorCode = errorCode;
        answer.errorText = text;
        return answer;
    });
}

void ScriptedServer::SetSilent(const std::string& service, const std::string& method)
{
    SetHandler(service, method, [](const RecordedRequest&) {
        Answer answer;
        answer.silent = true;
        return answer;
    });
}

void ScriptedServer::SetDelay(const std::string& service, const std::string& method, int delayMs)
{
    // Takes the place of any handler or response set for the method, so after the delay the client
    // gets the empty response.
    SetHandler(service, method, [delayMs](const RecordedRequest&) {
        Answer answer;
        answer.delayMs = delayMs;
        return answer;
    });
}

void ScriptedServer::ClearHandler(const std::string& service, const std::string& method)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The method falls back to the built-in answers in AnswerOf, or to an empty response when it
    // has none there.
    mHandlers.erase({service, method});
}

void ScriptedServer::SetIdentity(const ZarnProtocolMessage::ClientIdentifyServerResponse& identity)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Used only while IdentifyServer has no handler of its own, as a handler takes precedence.
    mIdentity = identity;
}

void ScriptedServer::SetCheckpointsPublished(bool published)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCheckpointsPublished = published;
}

ScriptedServer::Answer ScriptedServer::AnswerOf(const RecordedRequest& request)
{
    Handler handler;
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Every request is recorded before it is answered, including those that stay silent or
        // fail.
        mRequests.push_back(request);
        const auto found = mHandlers.find({request.service, request.method});
        if (found != mHandlers.end()) {
            // Copied so that it can run after the lock is released. A handler may then call
            // SetHandler or GetRequests, which would block forever on a mutex held by its own
            // thread.
            handler = found->second;
        } else if (request.service == "ClientService" && request.method == "IdentifyServer") {
            answer.response = std::make_shared<ZarnProtocolMessage::ClientIdentifyServerResponse>(mIdentity);
        } else if (request.service == "ClientService" && request.method == "Add") {
            auto added = std::make_shared<ZarnProtocolMessage::ClientAddResponse>();
            added->set_client_id(1);
            answer.response = added;
        } else if (request.service == "ClientService" && request.method == "Checkpoint") {
            // Taken under the lock, so two clients never get the same id. The number advances
            // whether or not checkpoints are published.
            const std::uint32_t id = mNextCheckpoint++;
            auto checkpoint = std::make_shared<ZarnProtocolMessage::CheckpointResponse>();
            checkpoint->set_checkpoint_id(id);
            answer.response = checkpoint;
            if (mCheckpointsPublished) {
                // Like the instrument: the notification goes before the
                // answer.
                answer.before = [this, id] {
                    ZarnProtocolMessage::ServerPublishMessage message = Notification(1);
                    message.mutable_checkpoint()->set_checkpoint_id(id);
                    Publish(message);
                };
            }
        }
    }
    // Sent before the handler runs, so a test that waited for a request may go on before its
    // answer has left.
    mRequestArrived.notify_all();
    if (handler)
        answer = handler(request);
    return answer;
}

// ----- Notifications. -----

void ScriptedServer::Publish(const ZarnProtocolMessage::ServerPublishMessage& message)
{
    PublishBytes(message.SerializeAsString());
}

void ScriptedServer::PublishBytes(const std::string& bytes)
{
    // A ZeroMQ socket must not be used by two threads at once, and tests, the ping thread and the
    // threads that answer all publish here.
    std::lock_guard<std::mutex> lock(mPublishMutex);
    // The RPC layer's send goes on after a signal's interruption (a fuzzer's
    // timers), which cppzmq's would throw; a full queue drops the message.
    if (mPublisher)
        rpcz::send_string(*mPublisher, bytes, ZMQ_DONTWAIT);
}

void ScriptedServer::SetPingInterval(int milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPingIntervalMs = milliseconds;
    }
    // The ping thread may be asleep without a time limit, and only this lets it see the new
    // interval.
    mPingChanged.notify_all();
}

void ScriptedServer::PingLoop()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mStopping) {
        // Zero or less turns pings off; the thread sleeps until the interval changes or the server
        // stops.
        if (mPingIntervalMs <= 0) {
            mPingChanged.wait(lock);
            continue;
        }
        const int interval = mPingIntervalMs;
        // A notification also ends this wait, so changing one positive interval to another sends a
        // ping right away and then follows the new interval.
        mPingChanged.wait_for(lock, std::chrono::milliseconds(interval));
        if (mStopping || mPingIntervalMs <= 0)
            continue;
        // Released while publishing, so that requests can be recorded in the meantime.
        lock.unlock();
        ZarnProtocolMessage::ServerPublishMessage ping = Notification(1);
        // Asking for the mutable field is enough to mark it as present, though nothing is put in
        // it.
        ping.mutable_server_ping();
        Publish(ping);
        lock.lock();
    }
}

void ScriptedServer::TimerLoop()
{
    std::unique_lock<std::mutex> lock(mTimerMutex);
    while (!mTimerStopping) {
        // The map is sorted by time, so if the first entry is a silent one, all of them are, and
        // there is no moment to wake up for.
        if (mTimers.empty() || mTimers.begin()->first == std::chrono::steady_clock::time_point::max()) {
            mTimerChanged.wait(lock);
            continue;
        }
        const auto due = mTimers.begin()->first;
        // Checked again after every wake-up, because an earlier answer may have been queued, or
        // the thread may have woken for no reason.
        if (std::chrono::steady_clock::now() < due) {
            mTimerChanged.wait_until(lock, due);
            continue;
        }
        // Taken out of the map before the lock is released, as other threads may change the map
        // while the answer is sent.
        std::function<void()> run = std::move(mTimers.begin()->second);
        mTimers.erase(mTimers.begin());
        lock.unlock();
        run();
        lock.lock();
    }
    // Unanswered channels go now (their callers are left to their deadlines).
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> left;
    // Answers that were delayed and not yet due are dropped here as well. The swap lets the
    // channels be destroyed after the unlock, so their destructors do not run under the mutex.
    left.swap(mTimers);
    lock.unlock();
}

// ----- What came in. -----

std::vector<RecordedRequest> ScriptedServer::GetRequests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Returns a copy, which later requests do not change.
    return mRequests;
}

std::vector<RecordedRequest> ScriptedServer::GetRequests(const std::string& service, const std::string& method) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : mRequests)
        if (request.service == service && request.method == method)
            matching.push_back(request);
    return matching;
}

std::size_t ScriptedServer::CountRequests(const std::string& service, const std::string& method) const
{
    return GetRequests(service, method).size();
}

bool ScriptedServer::WaitForRequests(const std::string& service, const std::string& method, std::size_t count,
                                     std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Counts the whole record again at each wake-up, so requests that came before the call count
    // too, and a count of 0 is met at once. When the time runs out the result is false unless
    // enough have arrived by then.
    return mRequestArrived.wait_for(lock, timeout, [&] {
        std::size_t found = 0;
        for (const RecordedRequest& request : mRequests)
            if (request.service == service && request.method == method)
                ++found;
        return found >= count;
    });
}

void ScriptedServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Later counts and waits start from nothing; handlers and the next checkpoint id stay.
    mRequests.clear();
}

} // namespace Quorvane::Testing
