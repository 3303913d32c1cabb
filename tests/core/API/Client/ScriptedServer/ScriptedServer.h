#pragma once

// A stand-in of the instrument's RPC server for the client's tests (and the
// updater's): every service of the client's schema, answering from tables a
// test sets, recording every request, and publishing the notifications a
// test chooses. Nothing of it goes into a program.
//
//   Quorvane::Testing::ScriptedServer server;               // loopback TCP, a free port pair
//   server.SetResponse("ClientService", "IdentifyServer", identity);
//   Quorvane::Tessal8::TessaloomClient client;
//   client.Connect("Test", "1", server.Host(), server.Port(), "tessaloom");
//   server.WaitForRequests("ClientService", "Add", 1);
//   server.Publish(notification);
//
// By default it answers as a tessaloom does: IdentifyServer with the
// "Quorvane Development" API version 1, product "tessaloom" ("m52730",
// version "2.0.0"); Add with client id 1; Checkpoint by publishing the
// checkpoint's notification and then answering; every other method with its
// response's default instance (result RESULT_OK). It pings every 200 ms.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <google/protobuf/message.h>

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"

namespace rpcz {
class application;
class server;
class service;
} // namespace rpcz

namespace zmq {
class socket_t;
}

namespace Quorvane::Testing {

// A pair of free TCP ports P and P + 1 on loopback (0 when none is found).
// Processes that ctest runs side by side start their search at different
// ports.
int FreePortPair();

// One request as the server received it.
struct RecordedRequest {
    std::string service;
    std::string method;
    // The request message, serialised.
    std::string bytes;
    // Tells connections apart: equal for requests of one connection.
    std::string peer;

    template <class Message>
    Message As() const
    {
        Message message;
        message.ParseFromString(bytes);
        return message;
    }
};

class ScriptedServer {
public:
    enum class Transport { kTcp, kInproc };

    // How one request is answered.
    struct Answer {
        // The response; null answers the method's default response.
        std::shared_ptr<google::protobuf::Message> response;
        // When set, the payload sent instead of a response (any bytes).
        std::shared_ptr<std::string> rawPayload;
        // Not 0: answered with this application error and text.
        int errorCode = 0;
        std::string errorText;
        // Answered this much later (on the server's own timer thread).
        int delayMs = 0;
        // Never answered.
        bool silent = false;
        // Runs just before the answer goes (for example, a notification
        // that must precede it).
        std::function<void()> before;
    };
    using Handler = std::function<Answer(const RecordedRequest& request)>;

    explicit ScriptedServer(Transport transport = Transport::kTcp);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // What a client connects to: Host() and Port() for Client::Connect.
    std::string Host() const;
    unsigned Port() const { return mPort; }
    // The endpoints as the client names them (for AddToServer).
    std::string ClientRequestEndpoint() const;
    std::string ClientNotificationEndpoint() const;

    // ----- Answers. -----
    void SetHandler(const std::string& service, const std::string& method, Handler handler);
    void SetResponse(const std::string& service, const std::string& method, const google::protobuf::Message& response);
    void SetError(const std::string& service, const std::string& method, int errorCode, const std::string& text = "");
    void SetSilent(const std::string& service, const std::string& method);
    void SetDelay(const std::string& service, const std::string& method, int delayMs);
    // Back to the default answer.
    void ClearHandler(const std::string& service, const std::string& method);
    // The identity IdentifyServer answers.
    void SetIdentity(const ZarnProtocolMessage::ClientIdentifyServerResponse& identity);
    static ZarnProtocolMessage::ClientIdentifyServerResponse TessaloomIdentity();
    // Checkpoint answers without publishing its notification.
    void SetCheckpointsPublished(bool published);

    // ----- Notifications. -----
    void Publish(const ZarnProtocolMessage::ServerPublishMessage& message);
    void PublishBytes(const std::string& bytes);
    // 0 stops the pings.
    void SetPingInterval(int milliseconds);
    // A notification with object_id `id` carrying one case, for tests.
    static ZarnProtocolMessage::ServerPublishMessage Notification(std::int64_t id);

    // ----- What came in. -----
    std::vector<RecordedRequest> GetRequests() const;
    std::vector<RecordedRequest> GetRequests(const std::string& service, const std::string& method) const;
    std::size_t CountRequests(const std::string& service, const std::string& method) const;
    // Waits until at least `count` such requests came; false after the
    // time-out.
    bool WaitForRequests(const std::string& service, const std::string& method, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void ClearRequests();

    // Stops serving and closes every socket (the clients' connections go);
    // Restart binds the same endpoints again.
    void Stop();
    void Restart();

private:
    class Service;
    struct Delayed;

    void Bind();
    void Answered(const RecordedRequest& request, void* channel);
    void PingLoop();
    void TimerLoop();
    Answer AnswerOf(const RecordedRequest& request);

    const Transport mTransport;
    unsigned mPort = 0;
    std::string mRequestBind;
    std::string mNotificationBind;

    std::unique_ptr<rpcz::application> mApplication;
    std::unique_ptr<rpcz::server> mServer;
    std::vector<std::unique_ptr<Service>> mServices;

    mutable std::mutex mPublishMutex;
    std::unique_ptr<zmq::socket_t> mPublisher;

    mutable std::mutex mMutex;
    mutable std::condition_variable mRequestArrived;
    std::map<std::pair<std::string, std::string>, Handler> mHandlers;
    std::vector<RecordedRequest> mRequests;
    ZarnProtocolMessage::ClientIdentifyServerResponse mIdentity;
    bool mCheckpointsPublished = true;
    std::uint32_t mNextCheckpoint = 1;
    int mPingIntervalMs = 200;
    bool mStopping = false;
    std::condition_variable mPingChanged;
    std::thread mPingThread;

    // Answers due later, by due time.
    std::mutex mTimerMutex;
    std::condition_variable mTimerChanged;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> mTimers;
    bool mTimerStopping = false;
    std::thread mTimerThread;
};

} // namespace Quorvane::Testing
