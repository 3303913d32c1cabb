// Fuzz target: one request as the server's worker takes it. The input is a
// list of frames (each a length byte, 255 meaning two more length bytes,
// then the frame), sent after the empty delimiter on a dealer connected to
// the running server, as a client sends event id, request header and
// payload; the broker and a worker take them through service and method
// look-up and the payload's parse into the instrument's services over a
// small object tree. A second, well-formed request sent after it must be
// answered: with one worker it runs after the fuzzed one has returned, so
// whatever the fuzzed request did, the server still serves.
//
// No connection may join (so nothing quits, sets the clock or updates the
// system), and the file system's root is a scratch folder.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "API/Message/ClientMessages.pb.h"
#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "System/FileSystem.h"
#include "fuzz/FuzzFrames.h"
#include "fuzz/FuzzScratchFolder.h"
#include "rpcz/Server/Server.h"
#include "tests/TestSupport/FreeLoopbackPort.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/proto/rpcz.pb.h"

namespace {

using namespace Quorvane;

constexpr std::uint64_t kSyncEventId = 0xF0F0F0F0F0F0F0F0ull;

class FuzzServer : public Server {
public:
    using Server::Server;
    bool AllowClient(const std::string&, const std::string&, std::string& reason) override
    {
        reason = "fuzzing";
        return false;
    }
};

// The server over its tree, started once per process.
struct Instrument {
    Instrument()
    {
        FileSystem::GetInstance()->SetRootPath(Fuzzing::ScratchFolder().string());
        patch.AddParameter(&level, "Level", &descriptor, ParameterValue(std::int32_t{50}));
        patch.AddParameter(&depth, "Depth", &descriptor, ParameterValue(std::int32_t{3}));
        root.AddChildObject(&patch);
        root.AddChildObject(&other);
        server = std::make_unique<FuzzServer>(root, "_fuzz._tcp");
        server->SetWorkerThreadCount(1);
        server->SetClockSetter([](std::time_t) { return false; });
        for (int attempt = 0; attempt < 20 && !server->IsRunning(); ++attempt)
            server->Start(Testing::FreeLoopbackPort(), "Fuzz", false);
        if (!server->IsRunning())
            std::abort();
        socket = std::make_unique<zmq::socket_t>(*API::ZmqContext::GetInstance(), ZMQ_DEALER);
        socket->set(zmq::sockopt::linger, 0);
        socket->set(zmq::sockopt::rcvtimeo, 10000);
        socket->connect("inproc://" + std::to_string(server->GetPort()));

        rpcz::rpc_request_header header;
        header.set_service("ClientService");
        header.set_method("IdentifyServer");
        syncHeader = header.SerializeAsString();
        syncPayload = ZarnProtocolMessage::ClientIdentifyServerRequest().SerializeAsString();
    }

    Context context;
    Context::ScopedInstall install{&context};
    BasicParameterDescriptor descriptor{"Fuzz Level", 0, 100, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr,
                                        false};
    ServerObject root{""};
    ServerObject patch{"Patch"};
    ServerObject other{"Other"};
    IntParameter level;
    IntParameter depth;
    std::unique_ptr<FuzzServer> server;
    std::unique_ptr<zmq::socket_t> socket;
    std::string syncHeader;
    std::string syncPayload;
};

Instrument& GetInstrument()
{
    static Instrument* instrument = new Instrument;
    return *instrument;
}

void Send(zmq::socket_t& socket, const std::vector<std::string>& frames)
{
    socket.send(zmq::message_t(), frames.empty() ? zmq::send_flags::none : zmq::send_flags::sndmore);
    for (std::size_t i = 0; i < frames.size(); ++i)
        socket.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Instrument& instrument = GetInstrument();
    Send(*instrument.socket, Fuzzing::SplitPieces(data, size, 8));
    std::string syncId(sizeof kSyncEventId, '\0');
    std::memcpy(syncId.data(), &kSyncEventId, sizeof kSyncEventId);
    Send(*instrument.socket, {syncId, instrument.syncHeader, instrument.syncPayload});

    // Replies to the fuzzed request come first or not at all; the sync
    // request's reply must come.
    for (;;) {
        std::vector<zmq::message_t> reply;
        do {
            zmq::message_t frame;
            if (!instrument.socket->recv(frame))
                __builtin_trap();
            reply.push_back(std::move(frame));
        } while (reply.back().more());
        if (reply.size() >= 2 && reply[1].size() == sizeof kSyncEventId &&
            std::memcmp(reply[1].data(), &kSyncEventId, sizeof kSyncEventId) == 0)
            break;
    }
    return 0;
}
