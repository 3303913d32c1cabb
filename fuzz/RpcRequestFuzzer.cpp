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
// Two connections: an input whose first frame (the event id) starts with an
// odd byte goes out on a connection that has joined with Add before it, so
// the calls refused to strangers (Quit, SetDateTime, SetCalibrationData,
// StartSystemUpdate) run too; any other input on one that never joins (its
// Add is refused). Nothing may change the machine: the clock setter and the
// calibration refuse, the boot lines of an update are unknown, a machine
// request goes to a handler that does nothing, a quit only sets the flag;
// the file system's root and the system paths' sandbox ("/Updater", the boot
// files) are folders of the scratch folder.

#include <unistd.h>

#include <atomic>
#include <chrono>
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
#include "System/SystemPaths.h"
#include "System/SystemUtil.h"
#include "fuzz/FuzzFrames.h"
#include "fuzz/FuzzScratchFolder.h"
#include "fuzz/ReceiveWithin.h"
#include "rpcz/Server/Server.h"
#include "tests/TestSupport/FreeLoopbackPort.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/zmq_utils.h"

namespace {

using namespace Quorvane;

constexpr std::uint64_t kSyncEventId = 0xF0F0F0F0F0F0F0F0ull;
// How long each frame of the replies may take to come.
constexpr std::chrono::milliseconds kReplyTimeout{10000};

class FuzzServer : public Server {
public:
    using Server::Server;
    // Admits clients only while an input of the joined connection runs
    // (one worker: its requests run one after the other).
    bool AllowClient(const std::string&, const std::string&, std::string& reason) override
    {
        if (admitting.load())
            return true;
        reason = "fuzzing";
        return false;
    }
    std::atomic<bool> admitting{false};
};

// The server over its tree, started once per process.
struct Instrument {
    Instrument()
    {
        SystemPaths::SetPrefix((Fuzzing::ScratchFolder() / "system").string());
        FileSystem::GetInstance()->SetRootPath(Fuzzing::ScratchFolder().string());
        patch.AddParameter(&level, "Level", &descriptor, ParameterValue(std::int32_t{50}));
        patch.AddParameter(&depth, "Depth", &descriptor, ParameterValue(std::int32_t{3}));
        root.AddChildObject(&patch);
        root.AddChildObject(&other);
        server = std::make_unique<FuzzServer>(root, "_fuzz._tcp");
        server->SetWorkerThreadCount(1);
        server->SetClockSetter([](std::time_t) { return false; });
        SystemUtil::SetMachineRequestHandler([](SystemUtil::MachineRequest) {});
        for (int attempt = 0; attempt < 20 && !server->IsRunning(); ++attempt)
            server->Start(Testing::FreeLoopbackPort(), "Fuzz", false);
        if (!server->IsRunning())
            std::abort();
        stranger = Connect();
        member = Connect();

        rpcz::rpc_request_header header;
        header.set_service("ClientService");
        header.set_method("IdentifyServer");
        syncHeader = header.SerializeAsString();
        syncPayload = ZarnProtocolMessage::ClientIdentifyServerRequest().SerializeAsString();
        header.set_method("Add");
        addHeader = header.SerializeAsString();
        ZarnProtocolMessage::ClientAddRequest add;
        add.set_client_name("Fuzz");
        addPayload = add.SerializeAsString();
    }

    std::unique_ptr<zmq::socket_t> Connect()
    {
        auto socket = std::make_unique<zmq::socket_t>(*API::ZmqContext::GetInstance(), ZMQ_DEALER);
        socket->set(zmq::sockopt::linger, 0);
        // Each wait of a receive (ReceiveWithin waits out kReplyTimeout).
        socket->set(zmq::sockopt::rcvtimeo, 250);
        socket->connect("inproc://" + std::to_string(server->GetPort()));
        return socket;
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
    std::unique_ptr<zmq::socket_t> stranger;
    std::unique_ptr<zmq::socket_t> member;
    std::string syncHeader;
    std::string syncPayload;
    std::string addHeader;
    std::string addPayload;
};

Instrument& GetInstrument()
{
    static Instrument* instrument = new Instrument;
    return *instrument;
}

// The RPC layer's sends go on after a signal's interruption (libFuzzer's
// timers), which cppzmq's would throw.
void Send(zmq::socket_t& socket, const std::vector<std::string>& frames)
{
    rpcz::send_empty_message(socket, frames.empty() ? 0 : ZMQ_SNDMORE);
    for (std::size_t i = 0; i < frames.size(); ++i)
        rpcz::send_string(socket, frames[i], i + 1 < frames.size() ? ZMQ_SNDMORE : 0);
}

// Sends a well-formed request with the sync event id and reads replies up
// to its own, which must come; replies to a fuzzed request before it come
// first or not at all.
void RunToSync(zmq::socket_t& socket, const std::string& header, const std::string& payload)
{
    std::string syncId(sizeof kSyncEventId, '\0');
    std::memcpy(syncId.data(), &kSyncEventId, sizeof kSyncEventId);
    Send(socket, {syncId, header, payload});
    for (;;) {
        std::vector<zmq::message_t> reply;
        do {
            zmq::message_t frame;
            if (!Fuzzing::ReceiveWithin(socket, frame, kReplyTimeout))
                __builtin_trap();
            reply.push_back(std::move(frame));
        } while (reply.back().more());
        if (reply.size() >= 2 && reply[1].size() == sizeof kSyncEventId &&
            std::memcmp(reply[1].data(), &kSyncEventId, sizeof kSyncEventId) == 0)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Instrument& instrument = GetInstrument();
    const std::vector<std::string> frames = Fuzzing::SplitPieces(data, size, 8);
    const bool joined = !frames.empty() && !frames.front().empty() && (frames.front()[0] & 1) != 0;
    zmq::socket_t& socket = joined ? *instrument.member : *instrument.stranger;
    instrument.server->admitting.store(joined);
    // Only the joined connection is ever admitted: with no client counted
    // it has left (a fuzzed Remove), and joins again.
    if (joined && instrument.server->GetNumConnectedClients() == 0)
        RunToSync(socket, instrument.addHeader, instrument.addPayload);
    Send(socket, frames);
    RunToSync(socket, instrument.syncHeader, instrument.syncPayload);
    instrument.server->admitting.store(false);
    return 0;
}
