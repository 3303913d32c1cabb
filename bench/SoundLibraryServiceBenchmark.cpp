// Cost of reading a page of records through the sound-library service over
// loopback TCP, against the same page read from a view in process, in the
// same run.
//
// A sound library on a temporary data root holds 100,000 records (names,
// collections, genres, categories, an author and tags). A server is started
// on a free port; a client (the RPC layer's own channel, over
// tcp://127.0.0.1) creates a view sorted by name and reads pages of 50
// records at index 50,000 with ReadRecords, parsing each page onto an arena
// of its own. Beside it, a view with the same database, columns and sort
// condition reads the same page in process. The row ids of both views are
// loaded before the first measurement, so both sides read the page statement
// only.
//
// Every iteration runs the remote read and the local read, alternating which
// goes first; the reported time is the remote one, the counters give both and
// their ratio. A third counter, service_us, is the same request handed to the
// server's service object in process (the response serialised into a
// buffer), and round_trip_us a CountResults over loopback (a request that
// carries nothing back); together they part the service's own work from the
// transport's. Goal:
// the remote read within 1.5 times the in-process read.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include "API/Message/SoundLibraryMessages.pb.h"
#include "core/API/Message/SoundLibraryMessages.rpcz.h"
#include "Database/ScopedTransaction.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseView.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"
#include "System/FileSystem.h"
#include "rpcz/Server/Server.h"
#include "tests/TestSupport/FreeLoopbackPort.h"
#include "rpcz/Server/SoundLibraryServiceImpl.h"
#include "rpcz/server_channel.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"

namespace {

using namespace Quorvane;
namespace Msg = ZarnProtocolMessage;
namespace Db = ZarnProtocolMessage::SoundDatabase;
using Clock = std::chrono::steady_clock;

constexpr int kRecordCount = 100000;
constexpr int kPageSize = 50;
constexpr int kPageIndex = 50000;

Db::Record MakeRecord(std::mt19937& random, int n)
{
    static const char* const kWords[] = {"Warm", "Bright", "Dark", "Soft", "Vintage", "Airy", "Deep", "Glassy",
                                         "Pad", "Lead", "Bass", "Piano", "Strings", "Brass", "Bell", "Organ"};
    auto word = [&random] { return kWords[random() % 16]; };
    Db::Record record;
    record.set_data_type(Db::DATA_TYPE_PROGRAM);
    Msg::ObjectInfo& info = *record.mutable_info();
    std::string uuid(16, '\0');
    for (char& byte : uuid)
        byte = static_cast<char>(random() & 0xFF);
    info.set_uuid(uuid);
    info.set_name(std::string(word()) + " " + word() + " " + std::to_string(n % 97));
    info.set_collection_name(std::string("Bank ") + word());
    info.set_index_in_collection(static_cast<std::uint32_t>(n));
    info.add_genre(word());
    info.add_instrument_main_category(word());
    info.add_instrument_sub_category(word());
    info.set_author("Factory");
    info.add_tag(word());
    return record;
}

// The library, the server and both views, made once.
class Rig {
public:
    // Made on first use; TearDown before the program ends (the RPC layer's
    // threads must stop before static destruction).
    static Rig& Get()
    {
        if (!sRig)
            sRig.reset(new Rig());
        return *sRig;
    }
    static void Destroy()
    {
        if (sRig)
            sRig->TearDown();
        sRig.reset();
    }

    // One remote page; false when the call failed. The page is parsed on an
    // arena, as a client reading page after page would: its records, infos
    // and texts are placed one after the other and freed together when the
    // page is dropped. The parse runs where the response is read (this
    // thread while it waits, the client's broker otherwise), on blocks of
    // the arena's own, each large enough for a page.
    bool ReadRemote()
    {
        Msg::ReadRecordsRequest request;
        request.set_view_id(mRemoteViewId);
        request.set_offset(kPageIndex);
        request.set_limit(kPageSize);
        google::protobuf::ArenaOptions options;
        options.start_block_size = kPageBlockSize;
        options.max_block_size = kPageBlockSize;
        google::protobuf::Arena arena(options);
        auto* response = google::protobuf::Arena::CreateMessage<Msg::ReadRecordsResponse>(&arena);
        return Call("ReadRecords", request, *response) && response->record_size() == kPageSize;
    }

    void ReadLocal(google::protobuf::RepeatedPtrField<Db::Record>& records)
    {
        mLocalView->ReadRecords(&records, kPageSize, kPageIndex);
    }

    // A request that carries nothing back (the view's count), for the
    // transport's own round trip.
    bool CountRemote()
    {
        Msg::CountResultsRequest request;
        request.set_view_id(mRemoteViewId);
        Msg::CountResultsResponse response;
        return Call("CountResults", request, response) && response.count() == kRecordCount;
    }

    // The remote request handed to the service object itself.
    void ReadThroughService(std::string& payload)
    {
        Msg::ReadRecordsRequest request;
        request.set_view_id(mRemoteViewId);
        request.set_offset(kPageIndex);
        request.set_limit(kPageSize);
        mService->ReadRecords(request, rpcz::reply<Msg::ReadRecordsResponse>(new BufferChannel(payload)));
    }

    void TearDown()
    {
        mLocalView.reset();
        mChannel.reset();
        mClient.reset();
        mServer.reset();
        SoundLibrary::DeleteInstance();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

private:
    // Keeps the serialised response.
    class BufferChannel final : public rpcz::server_channel {
    public:
        explicit BufferChannel(std::string& payload) : mPayload(payload) {}
        void send(const google::protobuf::Message& response) override { response.SerializeToString(&mPayload); }
        void send_error(int, const std::string&) override { mPayload.clear(); }
        void send_raw(const char* data, std::size_t size) override { mPayload.assign(data, size); }
        std::string peer_key() const override { return "bench"; }

    private:
        std::string& mPayload;
    };

    Rig()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-libbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "ERROR: no temporary folder\n");
            std::exit(1);
        }
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder.string());
        std::filesystem::create_directories(mFolder / "Internal");
        SoundLibrary* library = SoundLibrary::GetInstance();
        if (library == nullptr || !library->OpenDatabase()) {
            std::fprintf(stderr, "ERROR: the sound library does not open\n");
            std::exit(1);
        }
        SoundDatabase& database = *library->GetDatabase();
        const Clock::time_point start = Clock::now();
        {
            std::mt19937 random(23);
            SQLiteDatabase::ScopedTransaction transaction(database);
            for (int n = 0; n < kRecordCount; ++n)
                database.WriteRecord(MakeRecord(random, n));
            transaction.commit = true;
        }
        std::fprintf(stderr, "%d records written in %.1f s in %s\n", kRecordCount,
                     std::chrono::duration<double>(Clock::now() - start).count(), mFolder.string().c_str());

        mServer = std::make_unique<Server>(mRoot, std::string());
        const int port = Testing::FreeLoopbackPort();
        if (port == 0 || !mServer->Start(port, "Bench", false)) {
            std::fprintf(stderr, "ERROR: the server does not start\n");
            std::exit(1);
        }
        rpcz::application_options options;
        options.worker_thread_count = 1;
        options.zmq_context = API::ZmqContext::GetInstance();
        mClient = std::make_unique<rpcz::application>(options);
        mChannel.reset(mClient->create_channel("tcp://127.0.0.1:" + std::to_string(port)));

        Db::SortCondition sort;
        sort.add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
        Msg::CreateViewRequest create;
        *create.mutable_sort_condition() = sort;
        Msg::CreateViewResponse created;
        if (!Call("CreateView", create, created) || created.view_id() == 0) {
            std::fprintf(stderr, "ERROR: no remote view\n");
            std::exit(1);
        }
        mRemoteViewId = created.view_id();
        mService = dynamic_cast<SoundLibraryServiceImpl*>(mServer->GetServices().at(1).get());
        if (mService == nullptr) {
            std::fprintf(stderr, "ERROR: no sound-library service\n");
            std::exit(1);
        }
        mLocalView = std::make_unique<SoundDatabaseView>(&database, nullptr, nullptr,
                                                         SoundDatabaseViewBase::ColumnList(), sort,
                                                         Db::SearchCondition());
        // Both views load their row ids now.
        google::protobuf::RepeatedPtrField<Db::Record> records;
        if (!ReadRemote()) {
            std::fprintf(stderr, "ERROR: the remote page does not read\n");
            std::exit(1);
        }
        ReadLocal(records);
    }


    bool Call(const char* method, const google::protobuf::Message& request, google::protobuf::Message& response)
    {
        rpcz::rpc call;
        call.set_deadline_ms(10000);
        mChannel->call_method("SoundLibraryService", Msg::SoundLibraryService::descriptor()->FindMethodByName(method),
                              request, &response, &call, nullptr);
        call.wait();
        return call.get_status() == rpcz::status::OK;
    }

    // Room for a page of records and their texts on the client's arena.
    static constexpr std::size_t kPageBlockSize = 64 * 1024;

    static inline std::unique_ptr<Rig> sRig;
    std::filesystem::path mFolder;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ServerObject mRoot{""};
    std::unique_ptr<Server> mServer;
    std::unique_ptr<rpcz::application> mClient;
    std::unique_ptr<rpcz::rpc_channel> mChannel;
    std::int64_t mRemoteViewId = 0;
    SoundLibraryServiceImpl* mService = nullptr;
    std::unique_ptr<SoundDatabaseView> mLocalView;
};

void BM_SoundLibraryServiceReadRecords(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    google::protobuf::RepeatedPtrField<Db::Record> records;
    std::string payload;
    double remoteSeconds = 0;
    double localSeconds = 0;
    double serviceSeconds = 0;
    double roundTripSeconds = 0;
    bool remoteFirst = true;
    for (auto _ : state) {
        double remote = 0;
        double local = 0;
        for (int side = 0; side < 2; ++side) {
            const bool doRemote = (side == 0) == remoteFirst;
            const Clock::time_point start = Clock::now();
            if (doRemote) {
                if (!rig.ReadRemote()) {
                    state.SkipWithError("the remote read failed");
                    return;
                }
                remote = std::chrono::duration<double>(Clock::now() - start).count();
            } else {
                rig.ReadLocal(records);
                benchmark::DoNotOptimize(records.size());
                local = std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
        const Clock::time_point start = Clock::now();
        rig.ReadThroughService(payload);
        benchmark::DoNotOptimize(payload.size());
        serviceSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        const Clock::time_point countStart = Clock::now();
        if (!rig.CountRemote()) {
            state.SkipWithError("the remote count failed");
            return;
        }
        roundTripSeconds += std::chrono::duration<double>(Clock::now() - countStart).count();
        remoteFirst = !remoteFirst;
        remoteSeconds += remote;
        localSeconds += local;
        state.SetIterationTime(remote);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["remote_us"] = remoteSeconds / n * 1e6;
    state.counters["in_process_us"] = localSeconds / n * 1e6;
    state.counters["service_us"] = serviceSeconds / n * 1e6;
    state.counters["round_trip_us"] = roundTripSeconds / n * 1e6;
    state.counters["ratio"] = localSeconds > 0 ? remoteSeconds / localSeconds : 0;
}

BENCHMARK(BM_SoundLibraryServiceReadRecords)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Rig::Destroy();
    return 0;
}
