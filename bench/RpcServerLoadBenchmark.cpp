// The RPC server under load, on loopback: 32 clients of the RPC layer's own
// client side (each its own connection) each send 10,000 mixed requests
// (GetValue, SetValue, GetDeepDigest, IdentifyServer, a sound-library page)
// to a started server over an object tree and a sound library of 1,000
// records, while one subscriber reads the notifications and a second one
// never reads. One more client sends GetValue one at a time meanwhile, as a
// desktop editor would.
//
// The load clients make asynchronous calls: each keeps a number of requests
// under way (--in_flight=N, 8 unless told), and each answer, completed on a
// worker of the clients' side, sends that client's next request. The editor
// waits for each of its calls. With 1 in flight the run is closed-loop
// (throughput = 32 / latency). With 8, ZeroMQ carries several messages of a
// connection per system call (the server's one I/O thread spends about
// 15 µs a request, against 20 µs with 1), and the editor's request queues
// behind the load's in the server's workers' queue.
//
// Cores: with more than 8 cores in the process's mask (`taskset -c 0-11`),
// the server's threads (and the main one, which the audio loop's threads
// start from) are pinned to the first 8 and the clients' threads (their
// ZeroMQ I/O threads, broker and workers, the editor, the subscriber that
// reads) to the rest, so that "on 8 cores" is the server's own; with 8 or
// fewer all share them.
//
// Every request must be answered exactly once and successfully (any failure
// ends the run with an error). Reported: requests per second of the 32, the
// p50 / p99 latency of the load (send to completion) and of the extra
// client, and as the reference the p50 of an empty round trip
// (IdentifyServer) to the unloaded server in the same run; the
// notifications the reader got, and the growth of the process's resident
// memory during the load (the never-reading subscriber's queue is bounded by
// the server's high-water mark). Goals: 100,000 requests per second on 8
// cores; the extra client's p99 under 1 ms.
//
// Meanwhile the engine's audio loop runs on the server's context, its empty
// period paced by the null sink as a sound card paces it, with the
// instrument's scheduling ("Main Audio" and its workers FIFO on cores of
// their own where the process may, normal scheduling otherwise): reported
// are the periods it was late in during a quiet window before the load and
// during the load.
//
// Printed after the run: where the processor time went per request, by
// thread (the server's and the clients'), and the context switches.
//
// --mix=identify sends IdentifyServer alone, the lightest request (no tree,
// no library): the floor that the RPC layer and the transport set on this
// machine, as a reference for the mixed load. --mix=without-pages sends the
// mix with a GetValue in place of each page read: what the tree requests and
// the transport reach without the view calls, which run one at a time.
// server_io_busy is the share of the load's time that the server's one
// ZeroMQ I/O thread spent on a processor.
//
// Bounded: every call has a 10 s deadline, every loop a fixed count.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <zmq.hpp>

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "core/API/Message/ClientMessages.rpcz.h"
#include "core/API/Message/ObjectMessages.rpcz.h"
#include "core/API/Message/SoundLibraryMessages.rpcz.h"
#include "Database/ScopedTransaction.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "System/FileSystem.h"
#include "rpcz/Server/Server.h"
#include "tests/TestSupport/FreeLoopbackPort.h"
#include "NullSinkBlockDevice.h"
#include "ThreadCpuTimes.h"
#include "platform/Audio/NullAudioDriver.h"
#include "rpcz/application.h"
#include "rpcz/closure.h"
#include "rpcz/connection_manager.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"

namespace {

using namespace Quorvane;
namespace Msg = ZarnProtocolMessage;
namespace Db = ZarnProtocolMessage::SoundDatabase;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 32;
// Requests per client; --requests_per_client=N makes a shorter run (for a
// look under strace or perf).
int gRequestsPerClient = 10000;
constexpr int kParameters = 8;
constexpr int kRecords = 1000;
constexpr int kReferenceCalls = 2000;
// Requests each load client keeps under way; --in_flight=N for another.
int gInFlight = 8;
// The requests sent: the mix, IdentifyServer alone (--mix=identify), or the
// mix with GetValue in place of the page reads (--mix=without-pages).
enum class Mix { kMixed, kIdentifyOnly, kWithoutPages };
Mix gMix = Mix::kMixed;
// Worker threads of the clients' side, which complete the load's answers.
constexpr int kClientWorkers = 2;
// The audio loop's window without the load.
constexpr auto kQuietWindow = std::chrono::seconds(3);

// The cores of the run: with more than 8 in the process's mask, the
// server's threads take its first 8 and the clients' the rest; with 8 or
// fewer, all share them.
struct CoreSplit {
    cpu_set_t server;
    cpu_set_t clients;
    bool split = false;

    CoreSplit()
    {
        CPU_ZERO(&server);
        CPU_ZERO(&clients);
        cpu_set_t all;
        CPU_ZERO(&all);
        if (::sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) <= kServerCores)
            return;
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &all))
                continue;
            CPU_SET(cpu, taken++ < kServerCores ? &server : &clients);
        }
        split = true;
    }

    // Puts the thread (0: the calling one) on the server's or the clients'
    // cores; nothing without a split.
    void PinServer(int tid) const { Pin(tid, server); }
    void PinClient(int tid) const { Pin(tid, clients); }

private:
    static constexpr int kServerCores = 8;
    void Pin(int tid, const cpu_set_t& set) const
    {
        if (split && ::sched_setaffinity(tid, sizeof set, &set) != 0)
            std::fprintf(stderr, "ERROR: thread %d not pinned: %s\n", tid, std::strerror(errno));
    }
};

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

double Percentile(std::vector<double>& values, double fraction)
{
    if (values.empty())
        return 0;
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// Request n of the mix: its method, the request and the response to fill.
struct MixedCall {
    const google::protobuf::ServiceDescriptor* service = nullptr;
    const google::protobuf::MethodDescriptor* method = nullptr;
    std::unique_ptr<google::protobuf::Message> request;
    std::unique_ptr<google::protobuf::Message> response;
};

template <class Request, class Response>
MixedCall MakeCall(const google::protobuf::ServiceDescriptor* service, const char* method,
                   std::unique_ptr<Request> request)
{
    MixedCall call;
    call.service = service;
    call.method = service->FindMethodByName(method);
    call.request = std::move(request);
    call.response = std::make_unique<Response>();
    return call;
}

MixedCall MakeMixed(int n, std::int64_t view)
{
    const int slot = n % 5;
    switch (gMix == Mix::kIdentifyOnly ? 3 : gMix == Mix::kWithoutPages && slot == 4 ? 0 : slot) {
    case 0: {
        auto request = std::make_unique<Msg::GetValueRequest>();
        request->mutable_object_path()->set_path("|Patch|P" + std::to_string(n % kParameters));
        return MakeCall<Msg::GetValueRequest, Msg::GetValueResponse>(Msg::ObjectService::descriptor(), "GetValue",
                                                                     std::move(request));
    }
    case 1: {
        auto request = std::make_unique<Msg::SetValueRequest>();
        request->mutable_object_path()->set_path("|Patch|P" + std::to_string(n % kParameters));
        request->mutable_value()->set_int_value(n % 100);
        return MakeCall<Msg::SetValueRequest, Msg::SetValueResponse>(Msg::ObjectService::descriptor(), "SetValue",
                                                                     std::move(request));
    }
    case 2: {
        auto request = std::make_unique<Msg::GetDeepDigestRequest>();
        request->mutable_object_path()->set_path("|Patch");
        return MakeCall<Msg::GetDeepDigestRequest, Msg::GetDeepDigestResponse>(Msg::ObjectService::descriptor(),
                                                                               "GetDeepDigest", std::move(request));
    }
    case 3:
        return MakeCall<Msg::ClientIdentifyServerRequest, Msg::ClientIdentifyServerResponse>(
            Msg::ClientService::descriptor(), "IdentifyServer", std::make_unique<Msg::ClientIdentifyServerRequest>());
    default: {
        auto request = std::make_unique<Msg::ReadRecordsRequest>();
        request->set_view_id(view);
        request->set_offset(n % (kRecords - 10));
        request->set_limit(10);
        return MakeCall<Msg::ReadRecordsRequest, Msg::ReadRecordsResponse>(Msg::SoundLibraryService::descriptor(),
                                                                           "ReadRecords", std::move(request));
    }
    }
}

// Whether the answer of request n is the one the mix expects: a full page
// for ReadRecords, any answer otherwise.
bool IsExpected(int n, const google::protobuf::Message& response)
{
    if (gMix != Mix::kMixed || n % 5 != 4)
        return true;
    const auto& records = static_cast<const Msg::ReadRecordsResponse&>(response);
    if (records.record_size() == 10)
        return true;
    std::fprintf(stderr, "ERROR: ReadRecords: %d records, result %d\n", records.record_size(),
                 static_cast<int>(records.result()));
    return false;
}

// One client: its own connection, its calls made and waited for one at a
// time on the calling thread.
class Client {
public:
    Client(rpcz::application& application, const std::string& endpoint)
        : mChannel(application.create_channel(endpoint))
    {
    }

    bool Call(const google::protobuf::ServiceDescriptor* service, const char* method,
              const google::protobuf::Message& request, google::protobuf::Message& response)
    {
        rpcz::rpc call;
        call.set_deadline_ms(10000);
        mChannel->call_method(service->name(), service->FindMethodByName(method), request, &response, &call,
                              nullptr);
        call.wait();
        if (call.get_status() == rpcz::status::OK)
            return true;
        std::fprintf(stderr, "ERROR: %s.%s: %s\n", service->name().c_str(), method, call.to_string().c_str());
        return false;
    }

    bool Identify()
    {
        Msg::ClientIdentifyServerResponse response;
        return Call(Msg::ClientService::descriptor(), "IdentifyServer", Msg::ClientIdentifyServerRequest(), response);
    }

    bool GetValue(int parameter)
    {
        Msg::GetValueRequest request;
        request.mutable_object_path()->set_path("|Patch|P" + std::to_string(parameter));
        Msg::GetValueResponse response;
        return Call(Msg::ObjectService::descriptor(), "GetValue", request, response);
    }

    std::int64_t CreateView()
    {
        Msg::CreateViewRequest request;
        request.mutable_sort_condition()->add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
        Msg::CreateViewResponse response;
        if (!Call(Msg::SoundLibraryService::descriptor(), "CreateView", request, response))
            return 0;
        return response.view_id();
    }

    rpcz::rpc_channel& Channel() { return *mChannel; }

private:
    std::unique_ptr<rpcz::rpc_channel> mChannel;
};

// One client of the load: its own connection (the client's, which made its
// view), `depth` requests under way at a time through the asynchronous
// calls. Each answer completes on a worker of the clients' side, which sends
// the client's next request; the latch counts down when all have been
// answered (or have failed: a deadline of 10 s bounds each).
class LoadClient {
public:
    LoadClient(std::unique_ptr<Client> client, int index, std::int64_t view, int requests, std::latch& finished)
        : mClient(std::move(client)),
          mIndex(index),
          mView(view),
          mRequests(requests),
          mFinished(finished),
          mLatencies(static_cast<std::size_t>(requests))
    {
    }

    // Sends the first `depth` requests and returns.
    void Start(int depth)
    {
        for (int i = 0; i < depth; ++i) {
            const int n = mNext.fetch_add(1);
            if (n >= mRequests)
                break;
            Send(n);
        }
    }

    long Answered() const { return mAnswered.load(); }
    long Failed() const { return mFailed.load(); }
    // Each request's latency, in seconds; complete once the latch is zero.
    const std::vector<double>& Latencies() const { return mLatencies; }

private:
    class Call : public rpcz::closure {
    public:
        Call(LoadClient& client, int n) : client(client), n(n), mixed(MakeMixed(n + client.mIndex, client.mView)) {}
        void run() override
        {
            client.Completed(*this);
            delete this;
        }

        LoadClient& client;
        const int n;
        MixedCall mixed;
        rpcz::rpc rpc;
        Clock::time_point sent;
    };

    void Send(int n)
    {
        auto* call = new Call(*this, n);
        call->rpc.set_deadline_ms(10000);
        call->sent = Clock::now();
        try {
            mClient->Channel().call_method(call->mixed.service->name(), call->mixed.method, *call->mixed.request,
                                           call->mixed.response.get(), &call->rpc, call);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ERROR: %s not sent: %s\n", call->mixed.method->full_name().c_str(), e.what());
            delete call;
            Finish(false);
        }
    }

    void Completed(Call& call)
    {
        mLatencies[static_cast<std::size_t>(call.n)] = std::chrono::duration<double>(Clock::now() - call.sent).count();
        bool ok = call.rpc.get_status() == rpcz::status::OK;
        if (!ok)
            std::fprintf(stderr, "ERROR: %s: %s\n", call.mixed.method->full_name().c_str(),
                         call.rpc.to_string().c_str());
        ok = ok && IsExpected(call.n + mIndex, *call.mixed.response);
        const int next = mNext.fetch_add(1);
        if (next < mRequests)
            Send(next);
        Finish(ok);
    }

    void Finish(bool ok)
    {
        (ok ? mAnswered : mFailed).fetch_add(1);
        if (mDone.fetch_add(1) + 1 == mRequests)
            mFinished.count_down();
    }

    std::unique_ptr<Client> mClient;
    const int mIndex;
    const std::int64_t mView;
    const int mRequests;
    std::latch& mFinished;
    std::vector<double> mLatencies;
    std::atomic<int> mNext{0};
    std::atomic<int> mDone{0};
    std::atomic<long> mAnswered{0};
    std::atomic<long> mFailed{0};
};

// The library, the tree and the started server.
class Rig {
public:
    Rig()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-loadbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::exit(1);
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder.string());
        std::filesystem::create_directories(mFolder / "Internal");
        SoundLibrary* library = SoundLibrary::GetInstance();
        if (library == nullptr || !library->OpenDatabase())
            std::exit(1);
        SoundDatabase& database = *library->GetDatabase();
        {
            std::mt19937 random(5);
            SQLiteDatabase::ScopedTransaction transaction(database);
            for (int n = 0; n < kRecords; ++n) {
                Db::Record record;
                record.set_data_type(Db::DATA_TYPE_PROGRAM);
                std::string uuid(16, '\0');
                for (char& byte : uuid)
                    byte = static_cast<char>(random() & 0xFF);
                record.mutable_info()->set_uuid(uuid);
                record.mutable_info()->set_name("Sound " + std::to_string(n));
                database.WriteRecord(record);
            }
            transaction.commit = true;
        }
        for (int i = 0; i < kParameters; ++i) {
            mParameters.push_back(std::make_unique<IntParameter>());
            mNames.push_back("P" + std::to_string(i));
            mPatch.AddParameter(mParameters.back().get(), mNames.back().c_str(), &mDescriptor,
                                ParameterValue(std::int32_t{i}));
        }
        mRoot.AddChildObject(&mPatch);
        mServer = std::make_unique<Server>(mRoot, std::string());
        // The port was free when it was picked, and its neighbour for the
        // notifications may not be: another pick then.
        for (int attempt = 0; attempt < 10 && mPort == 0; ++attempt) {
            const int port = Testing::FreeLoopbackPort();
            if (port != 0 && mServer->Start(port, "Load", false))
                mPort = port;
        }
        if (mPort == 0) {
            std::fprintf(stderr, "ERROR: the server did not start on a free port\n");
            std::exit(1);
        }
        // The server's threads: every one but this that runs now. This one
        // goes with them: the audio loop's threads start from it, and it
        // only waits during the load.
        for (const auto& [tid, cpu] : Bench::ReadThreadCpu()) {
            if (tid != ::getpid())
                mServerThreads.push_back(tid);
            mCores.PinServer(tid);
        }
        // The clients have a ZeroMQ context of their own, as clients on
        // other machines would: the server's one I/O thread is its own. Their
        // answers complete on their workers, which send the next requests.
        rpcz::application_options options;
        options.worker_thread_count = kClientWorkers;
        options.io_thread_count = 4;
        mClients = std::make_unique<rpcz::application>(options);
        for (const auto& [tid, cpu] : Bench::ReadThreadCpu()) {
            if (tid != ::getpid() && !IsServerThread(tid))
                mCores.PinClient(tid);
        }
    }

    ~Rig()
    {
        mClients.reset();
        mServer.reset();
        SoundLibrary::DeleteInstance();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    std::string Endpoint() const { return "tcp://127.0.0.1:" + std::to_string(mPort); }
    std::string NotificationEndpoint() const { return "tcp://127.0.0.1:" + std::to_string(mPort + 1); }
    rpcz::application& Clients() { return *mClients; }
    const CoreSplit& Cores() const { return mCores; }
    zmq::context_t& ClientContext() { return mClients->get_connection_manager().context(); }
    Context& GetContext() { return mContext; }
    bool IsServerThread(int tid) const
    {
        return std::find(mServerThreads.begin(), mServerThreads.end(), tid) != mServerThreads.end();
    }

private:
    std::filesystem::path mFolder;
    CoreSplit mCores;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    BasicParameterDescriptor mDescriptor{"Load Bench", 0, 127, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr,
                                         false};
    ServerObject mRoot{""};
    ServerObject mPatch{"Patch"};
    std::vector<std::unique_ptr<IntParameter>> mParameters;
    std::vector<std::string> mNames;
    std::unique_ptr<Server> mServer;
    int mPort = 0;
    std::vector<int> mServerThreads;
    std::unique_ptr<rpcz::application> mClients;
};

// The engine's empty period on the server's context, paced by the null
// sink, with the instrument's scheduling (RealtimeEngineDriver::Options).
class AudioLoop {
public:
    struct Count {
        std::uint64_t periods = 0;
        std::uint64_t late = 0;
    };

    explicit AudioLoop(Context& context) : mSchedule(context), mDevice(mSink), mDriver(mSchedule, mDevice)
    {
        mStarted = mSink.Open() && mDriver.Start();
    }
    ~AudioLoop()
    {
        if (mStarted)
            mDriver.Stop();
        mSink.Close();
    }
    AudioLoop(const AudioLoop&) = delete;
    AudioLoop& operator=(const AudioLoop&) = delete;

    bool IsStarted() const { return mStarted; }
    Count Now() const { return {mDriver.GetPeriodCount(), mSink.GetXrunCount()}; }

private:
    EngineBlockSchedule mSchedule;
    TovikPi::NullAudioDriver mSink;
    QuorvaneBench::NullSinkBlockDevice mDevice;
    RealtimeEngineDriver mDriver;
    bool mStarted = false;
};

// Where the processor time went during the load, per request: the server's
// threads and the clients' (their RPC layer and threads), each as time on a
// processor and time runnable but waiting for one, and their context
// switches; the server's per thread, printed.
void ReportCpu(benchmark::State& state, const Rig& rig, const std::map<int, Bench::ThreadCpu>& spent, long requests,
               double seconds)
{
    if (requests <= 0)
        return;
    // The audio loop's threads are neither.
    const auto isAudio = [](const Bench::ThreadCpu& cpu) {
        return cpu.name == "Main Audio" || cpu.name == "Synthesis" || cpu.name == "Mixer";
    };
    const auto server = [&rig](int tid, const Bench::ThreadCpu&) { return rig.IsServerThread(tid); };
    const auto clients = [&rig, &isAudio](int tid, const Bench::ThreadCpu& cpu) {
        return !rig.IsServerThread(tid) && !isAudio(cpu);
    };
    const Bench::ThreadCpu serverSum = Bench::SumThreadCpu(spent, server);
    const Bench::ThreadCpu clientSum = Bench::SumThreadCpu(spent, clients);
    const double perRequest = 1e6 / static_cast<double>(requests);
    state.counters["server_cpu_us"] = serverSum.runSeconds * perRequest;
    state.counters["server_sys_share"] =
        serverSum.userSeconds + serverSum.systemSeconds > 0
            ? serverSum.systemSeconds / (serverSum.userSeconds + serverSum.systemSeconds)
            : 0;
    state.counters["server_wait_us"] = serverSum.waitSeconds * perRequest;
    state.counters["server_switches"] =
        static_cast<double>(serverSum.voluntarySwitches + serverSum.involuntarySwitches) / requests;
    const Bench::ThreadCpu serverIo = Bench::SumThreadCpu(spent, [&rig](int tid, const Bench::ThreadCpu& cpu) {
        return rig.IsServerThread(tid) && cpu.name.starts_with("ZMQbg/IO");
    });
    state.counters["server_io_busy"] = seconds > 0 ? serverIo.runSeconds / seconds : 0;
    state.counters["client_cpu_us"] = clientSum.runSeconds * perRequest;
    state.counters["client_wait_us"] = clientSum.waitSeconds * perRequest;
    state.counters["client_switches"] =
        static_cast<double>(clientSum.voluntarySwitches + clientSum.involuntarySwitches) / requests;
    std::printf("threads, per request: on a processor / waiting for one (us), user / kernel share, "
                "context switches (voluntary + not)\n");
    for (const char* group : {"server", "client", "audio"}) {
        std::map<std::string, Bench::ThreadCpu> byName;
        for (const auto& [tid, cpu] : spent) {
            const char* of = rig.IsServerThread(tid) ? "server" : isAudio(cpu) ? "audio" : "client";
            if (std::strcmp(of, group) == 0) {
                Bench::ThreadCpu& entry = byName[cpu.name];
                entry.name = cpu.name;
                entry += cpu;
            }
        }
        for (const auto& [name, cpu] : byName) {
            const double total = cpu.userSeconds + cpu.systemSeconds;
            if (cpu.runSeconds * perRequest < 0.005)
                continue;
            std::printf("  %-7s %-16s %6.2f / %6.2f   %3.0f %% / %3.0f %%   %.2f + %.2f\n", group,
                        name.c_str(), cpu.runSeconds * perRequest, cpu.waitSeconds * perRequest,
                        total > 0 ? 100 * cpu.userSeconds / total : 0, total > 0 ? 100 * cpu.systemSeconds / total : 0,
                        static_cast<double>(cpu.voluntarySwitches) / requests,
                        static_cast<double>(cpu.involuntarySwitches) / requests);
        }
    }
    std::fflush(stdout);
}

void BM_RpcServerUnderLoad(benchmark::State& state)
{
    Rig rig;
    AudioLoop audio(rig.GetContext());
    if (!audio.IsStarted()) {
        state.SkipWithError("the audio loop did not start");
        return;
    }
    for (auto _ : state) {
        // The reference: empty round trips to the unloaded server.
        Client reference(rig.Clients(), rig.Endpoint());
        std::vector<double> empty;
        for (int i = 0; i < kReferenceCalls; ++i) {
            const Clock::time_point start = Clock::now();
            if (!reference.Identify()) {
                state.SkipWithError("an unloaded round trip failed");
                return;
            }
            empty.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }

        // The audio loop without the load.
        const AudioLoop::Count quietStart = audio.Now();
        std::this_thread::sleep_for(kQuietWindow);
        const AudioLoop::Count quietEnd = audio.Now();

        // The subscribers: one reads, one never does.
        std::atomic<bool> loading{true};
        std::atomic<long> notifications{0};
        // On the clients' context, as subscribers on other machines would
        // be: the server's I/O thread serves only the server's side.
        zmq::socket_t stalled(rig.ClientContext(), ZMQ_SUB);
        stalled.set(zmq::sockopt::linger, 0);
        stalled.set(zmq::sockopt::subscribe, "");
        stalled.connect(rig.NotificationEndpoint());
        std::thread reader([&] {
            rig.Cores().PinClient(0);
            zmq::socket_t socket(rig.ClientContext(), ZMQ_SUB);
            socket.set(zmq::sockopt::linger, 0);
            socket.set(zmq::sockopt::subscribe, "");
            socket.set(zmq::sockopt::rcvtimeo, 100);
            socket.connect(rig.NotificationEndpoint());
            while (loading.load()) {
                zmq::message_t frame;
                if (socket.recv(frame))
                    notifications.fetch_add(1);
            }
        });

        std::latch finished(kClients);
        std::vector<std::unique_ptr<LoadClient>> clients;
        for (int c = 0; c < kClients; ++c) {
            auto client = std::make_unique<Client>(rig.Clients(), rig.Endpoint());
            const std::int64_t view = client->CreateView();
            if (view == 0) {
                state.SkipWithError("no view");
                loading.store(false);
                reader.join();
                return;
            }
            clients.push_back(std::make_unique<LoadClient>(std::move(client), c, view, gRequestsPerClient, finished));
        }
        const long residentBefore = ResidentKiB();
        const std::map<int, Bench::ThreadCpu> cpuBefore = Bench::ReadThreadCpu();
        const AudioLoop::Count loadStart = audio.Now();
        std::atomic<long> failed{0};
        std::vector<double> probe;
        std::atomic<bool> loadDone{false};
        std::thread editor([&] {
            rig.Cores().PinClient(0);
            Client client(rig.Clients(), rig.Endpoint());
            for (int n = 0; n < gRequestsPerClient && !loadDone.load(); ++n) {
                const Clock::time_point sent = Clock::now();
                if (!client.GetValue(n % kParameters))
                    failed.fetch_add(1);
                probe.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
            }
        });
        const Clock::time_point start = Clock::now();
        for (const std::unique_ptr<LoadClient>& client : clients)
            client->Start(gInFlight);
        finished.wait();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const AudioLoop::Count loadEnd = audio.Now();
        const std::map<int, Bench::ThreadCpu> cpuSpent = Bench::ThreadCpuSince(cpuBefore, Bench::ReadThreadCpu());
        loadDone.store(true);
        editor.join();
        const long residentAfter = ResidentKiB();
        loading.store(false);
        reader.join();
        long answered = 0;
        for (const std::unique_ptr<LoadClient>& client : clients) {
            answered += client->Answered();
            failed.fetch_add(client->Failed());
        }
        state.SetIterationTime(seconds);

        if (failed.load() != 0 || answered != static_cast<long>(kClients) * gRequestsPerClient) {
            state.SkipWithError("a request was not answered exactly once");
            return;
        }
        std::vector<double> all;
        for (const std::unique_ptr<LoadClient>& client : clients)
            all.insert(all.end(), client->Latencies().begin(), client->Latencies().end());
        const double referenceP50 = Percentile(empty, 0.5);
        if (gMix == Mix::kIdentifyOnly)
            state.SetLabel("IdentifyServer only");
        else if (gMix == Mix::kWithoutPages)
            state.SetLabel("without page reads");
        state.counters["requests_per_s"] = answered / seconds;
        state.counters["p50_us"] = Percentile(all, 0.5) * 1e6;
        state.counters["p99_us"] = Percentile(all, 0.99) * 1e6;
        state.counters["editor_p50_us"] = Percentile(probe, 0.5) * 1e6;
        state.counters["editor_p99_us"] = Percentile(probe, 0.99) * 1e6;
        state.counters["empty_p50_us"] = referenceP50 * 1e6;
        state.counters["p50_ratio"] = referenceP50 > 0 ? Percentile(all, 0.5) / referenceP50 : 0;
        state.counters["notifications"] = static_cast<double>(notifications.load());
        state.counters["rss_growth_MiB"] = (residentAfter - residentBefore) / 1024.0;
        ReportCpu(state, rig, cpuSpent, answered, seconds);
        state.counters["audio_late_quiet"] = static_cast<double>(quietEnd.late - quietStart.late);
        state.counters["audio_periods_quiet"] = static_cast<double>(quietEnd.periods - quietStart.periods);
        state.counters["audio_late_load"] = static_cast<double>(loadEnd.late - loadStart.late);
        state.counters["audio_periods_load"] = static_cast<double>(loadEnd.periods - loadStart.periods);
        std::printf("audio loop: late in %llu of %llu periods without the load, %llu of %llu under it\n",
                    static_cast<unsigned long long>(quietEnd.late - quietStart.late),
                    static_cast<unsigned long long>(quietEnd.periods - quietStart.periods),
                    static_cast<unsigned long long>(loadEnd.late - loadStart.late),
                    static_cast<unsigned long long>(loadEnd.periods - loadStart.periods));
        std::fflush(stdout);
    }
}

BENCHMARK(BM_RpcServerUnderLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // --requests_per_client=N, --in_flight=N and --mix=..., taken out
    // before the benchmark's own flags.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        constexpr const char* kFlag = "--requests_per_client=";
        constexpr const char* kDepthFlag = "--in_flight=";
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
            gRequestsPerClient = std::atoi(argv[i] + std::strlen(kFlag));
            if (gRequestsPerClient < 10) {
                std::fprintf(stderr, "--requests_per_client: at least 10\n");
                return 1;
            }
        } else if (std::strncmp(argv[i], kDepthFlag, std::strlen(kDepthFlag)) == 0) {
            gInFlight = std::atoi(argv[i] + std::strlen(kDepthFlag));
            if (gInFlight < 1) {
                std::fprintf(stderr, "--in_flight: at least 1\n");
                return 1;
            }
        } else if (std::strcmp(argv[i], "--mix=identify") == 0) {
            gMix = Mix::kIdentifyOnly;
        } else if (std::strcmp(argv[i], "--mix=without-pages") == 0) {
            gMix = Mix::kWithoutPages;
        } else if (std::strncmp(argv[i], "--mix=", 6) == 0) {
            std::fprintf(stderr, "--mix: identify or without-pages, or leave it out for the mixed requests\n");
            return 1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
