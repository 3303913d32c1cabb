// Costs of the desktop client library, each against a reference measured in
// the same run, over a scripted server on loopback TCP:
//
// - notification dispatch: the bytes of a value-changed notification for a
//   proxy with one listener, handled as the client thread handles what
//   arrives (parse, addressee lookup, the proxy's value handling, both
//   listener calls), against parsing the same bytes alone. Goal: within 2
//   times.
// - deep digest: GetDeepDigest of a preferences-sized subtree (a folder of
//   60 values, each with its own int descriptor) through the directory,
//   the proxies made and released every time, against the same request
//   through the bare stub. Goal: within 1.5 times. The descriptors go with
//   their last proxy into the client's kept descriptors, so that mirroring
//   the folder again finds them, as a panel reopened would.
//   A second case holds a first mirror through the run, so that each digest
//   replaces cached proxies whose descriptors live; a third keeps no
//   descriptors, so that each mirror asks for them in a second request (the
//   cost of a first mirror).
// - upload: UploadFile of a 4 MiB local file (32 chunks), against a loop of
//   the same WriteFile calls through the stub with the bytes already in
//   memory. Goal: within 1.1 times.
//
// Each iteration runs both sides, alternating which goes first; the
// reported time is the library's (for the dispatch, a batch of 200), the
// counters give both sides per operation and their ratio.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "API/Client/RemoteFileSystem.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/TessaloomClient.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/FileSystemMessages.stub.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ObjectMessages.stub.h"
#include "Storage/ObjectListener.h"
#include "core/API/Client/ScriptedServer/ObjectTable.h"
#include "core/API/Client/ScriptedServer/ScriptedServer.h"

namespace {

using namespace Quorvane;
using Clock = std::chrono::steady_clock;

constexpr int kPreferences = 60;
constexpr std::size_t kUploadBytes = 32 * RemoteFileSystem::kChunkSize;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts what it hears, as a panel's control would.
class CountingListener : public ObjectListener {
public:
    void ObjectValueAboutToChange(Object*) override { ++calls; }
    void ObjectValueChanged(Object* object) override { calls += object->GetValue().IsNull() ? 0 : 1; }
    std::int64_t calls = 0;
};

// A scripted server with a "|Prefs" folder of values, and a client joined to
// it. A ping every 5 s and a poll interval of a minute keep the client
// thread nearly idle (and the join alive) while the benchmarks run.
class Rig {
public:
    static Rig& Get()
    {
        if (!sRig)
            sRig = std::make_unique<Rig>();
        return *sRig;
    }
    static void Destroy() { sRig.reset(); }

    Rig() : mTable(mServer)
    {
        mServer.SetPingInterval(5000);
        std::vector<std::int64_t> children;
        for (int i = 0; i < kPreferences; ++i)
            children.push_back(100 + i);
        mTable.Add(Testing::Digest(1, "", "", {}, {10}));
        mTable.Add(Testing::Digest(10, "Prefs", "|Prefs", {1}, children));
        for (int i = 0; i < kPreferences; ++i) {
            const std::string name = "Preference " + std::to_string(i);
            mTable.AddDescriptor(1000 + i, Testing::IntDescriptorDigest(name, 0, 127));
            mTable.Add(Testing::ValueDigest(100 + i, name, "|Prefs|" + name, 1000 + i, i, std::to_string(i), {10, 1}));
        }
        mClient.SetPollInterval(60000);
        if (mClient.Connect("Benchmark", "1", mServer.Host(), mServer.Port(), "tessaloom") != Client::kJoined) {
            std::fprintf(stderr, "ERROR: the client does not join the scripted server\n");
            std::exit(1);
        }
        mFile = std::filesystem::temp_directory_path() / ("client-upload-" + std::to_string(::getpid()));
        mBytes.resize(kUploadBytes);
        for (std::size_t i = 0; i < mBytes.size(); ++i)
            mBytes[i] = static_cast<char>((i * 131) >> 3);
        std::ofstream(mFile, std::ios::binary).write(mBytes.data(), static_cast<std::streamsize>(mBytes.size()));
    }

    ~Rig()
    {
        mClient.Disconnect();
        std::error_code error;
        std::filesystem::remove(mFile, error);
    }

    Testing::ScriptedServer mServer;
    Testing::ObjectTable mTable;
    Tessal8::TessaloomClient mClient;
    std::filesystem::path mFile;
    std::string mBytes;

private:
    static inline std::unique_ptr<Rig> sRig;
};

void BM_ClientNotificationDispatch(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    ObjectReference level = rig.mClient.GetObject(100);
    if (!level) {
        state.SkipWithError("no proxy");
        return;
    }
    CountingListener listener;
    level->AddListener(&listener);
    // Two notifications with different values, so that each one changes it.
    std::string bytes[2];
    for (int i = 0; i < 2; ++i) {
        ZarnProtocolMessage::ServerPublishMessage message;
        message.set_object_id(100);
        message.mutable_object_value_changed()->mutable_value()->set_int_value(10 + i);
        message.mutable_object_value_changed()->set_value_as_text(std::to_string(10 + i));
        bytes[i] = message.SerializeAsString();
    }
    constexpr int kBatch = 200;
    double dispatchSeconds = 0;
    double parseSeconds = 0;
    bool dispatchFirst = true;
    for (auto _ : state) {
        double dispatch = 0;
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            if ((side == 0) == dispatchFirst) {
                bool seen = false;
                for (int i = 0; i < kBatch; ++i)
                    rig.mClient.HandleNotificationBytes(bytes[i & 1].data(), bytes[i & 1].size(), 0, false, seen);
                dispatch = SecondsSince(start);
            } else {
                for (int i = 0; i < kBatch; ++i) {
                    ZarnProtocolMessage::ServerPublishMessage parsed;
                    parsed.ParseFromArray(bytes[i & 1].data(), static_cast<int>(bytes[i & 1].size()));
                    benchmark::DoNotOptimize(parsed.object_id());
                }
                parseSeconds += SecondsSince(start);
            }
        }
        dispatchFirst = !dispatchFirst;
        dispatchSeconds += dispatch;
        state.SetIterationTime(dispatch);
    }
    level->RemoveListener(&listener);
    benchmark::DoNotOptimize(listener.calls);
    state.SetItemsProcessed(state.iterations() * kBatch);
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["dispatch_ns"] = dispatchSeconds / n * 1e9;
    state.counters["parse_ns"] = parseSeconds / n * 1e9;
    state.counters["ratio"] = parseSeconds > 0 ? dispatchSeconds / parseSeconds : 0;
}
BENCHMARK(BM_ClientNotificationDispatch)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void DeepDigestMirrors(benchmark::State& state);

void BM_ClientDeepDigest(benchmark::State& state)
{
    DeepDigestMirrors(state);
}
BENCHMARK(BM_ClientDeepDigest)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The same with no descriptor kept: each mirror makes its descriptors anew,
// from a second request.
void BM_ClientDeepDigestFirstMirror(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    const std::size_t retention = rig.mClient.GetDescriptorRetention();
    rig.mClient.SetDescriptorRetention(0);
    DeepDigestMirrors(state);
    rig.mClient.SetDescriptorRetention(retention);
}
BENCHMARK(BM_ClientDeepDigestFirstMirror)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void DeepDigestMirrors(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    const std::shared_ptr<ZarnProtocolMessage::ObjectService_Stub> stub = GetStub(rig.mClient, &Client::Stubs::object);
    ZarnProtocolMessage::GetDeepDigestRequest request;
    request.mutable_object_path()->set_path("|Prefs");
    double directorySeconds = 0;
    double stubSeconds = 0;
    bool directoryFirst = true;
    for (auto _ : state) {
        double directory = 0;
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            if ((side == 0) == directoryFirst) {
                std::vector<ObjectReference> objects;
                if (!rig.mClient.GetDeepDigest("|Prefs", objects) || objects.size() != kPreferences + 1) {
                    state.SkipWithError("the deep digest failed");
                    return;
                }
                // Released here: the proxies go, their descriptors are kept.
                objects.clear();
                directory = SecondsSince(start);
            } else {
                ZarnProtocolMessage::GetDeepDigestResponse response;
                stub->GetDeepDigest(request, &response, 10000);
                benchmark::DoNotOptimize(response.digest_size());
                stubSeconds += SecondsSince(start);
            }
        }
        // The released proxies are deleted by the client thread at the end
        // of the pass that handles the first checkpoint's notification, and
        // the second checkpoint's pass comes after it: outside the
        // measurement, no iteration finds the last one's proxies or runs
        // beside their deletion.
        state.PauseTiming();
        rig.mClient.Checkpoint(5000);
        rig.mClient.Checkpoint(5000);
        rig.mServer.ClearRequests();
        state.ResumeTiming();
        directoryFirst = !directoryFirst;
        directorySeconds += directory;
        state.SetIterationTime(directory);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["directory_us"] = directorySeconds / n * 1e6;
    state.counters["stub_us"] = stubSeconds / n * 1e6;
    state.counters["ratio"] = stubSeconds > 0 ? directorySeconds / stubSeconds : 0;
}

// The same with the descriptors already known: a first mirror of the folder
// is held through the run, so each digest makes new proxies (replacing the
// cached ones) but finds every descriptor in the client's map.
void BM_ClientDeepDigestKnownDescriptors(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    const std::shared_ptr<ZarnProtocolMessage::ObjectService_Stub> stub = GetStub(rig.mClient, &Client::Stubs::object);
    ZarnProtocolMessage::GetDeepDigestRequest request;
    request.mutable_object_path()->set_path("|Prefs");
    std::vector<ObjectReference> held;
    if (!rig.mClient.GetDeepDigest("|Prefs", held)) {
        state.SkipWithError("the first deep digest failed");
        return;
    }
    double directorySeconds = 0;
    double stubSeconds = 0;
    bool directoryFirst = true;
    for (auto _ : state) {
        double directory = 0;
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            if ((side == 0) == directoryFirst) {
                std::vector<ObjectReference> objects;
                if (!rig.mClient.GetDeepDigest("|Prefs", objects) || objects.size() != kPreferences + 1) {
                    state.SkipWithError("the deep digest failed");
                    return;
                }
                objects.clear();
                directory = SecondsSince(start);
            } else {
                ZarnProtocolMessage::GetDeepDigestResponse response;
                stub->GetDeepDigest(request, &response, 10000);
                benchmark::DoNotOptimize(response.digest_size());
                stubSeconds += SecondsSince(start);
            }
        }
        state.PauseTiming();
        rig.mClient.Checkpoint(5000);
        rig.mClient.Checkpoint(5000);
        rig.mServer.ClearRequests();
        state.ResumeTiming();
        directoryFirst = !directoryFirst;
        directorySeconds += directory;
        state.SetIterationTime(directory);
    }
    held.clear();
    const double n = static_cast<double>(state.iterations());
    state.counters["directory_us"] = directorySeconds / n * 1e6;
    state.counters["stub_us"] = stubSeconds / n * 1e6;
    state.counters["ratio"] = stubSeconds > 0 ? directorySeconds / stubSeconds : 0;
}
BENCHMARK(BM_ClientDeepDigestKnownDescriptors)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ClientUploadFile(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    RemoteFileSystem* files = rig.mClient.GetFileSystem();
    const std::shared_ptr<ZarnProtocolMessage::FileSystemService_Stub> stub =
        GetStub(rig.mClient, &Client::Stubs::fileSystem);
    const Poco::Path remote("/data/Internal/Upload.bin");
    double uploadSeconds = 0;
    double stubSeconds = 0;
    bool uploadFirst = true;
    for (auto _ : state) {
        double upload = 0;
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            if ((side == 0) == uploadFirst) {
                if (!files->UploadFile(rig.mFile.string(), remote, nullptr)) {
                    state.SkipWithError("the upload failed");
                    return;
                }
                upload = SecondsSince(start);
            } else {
                for (std::size_t offset = 0; offset < rig.mBytes.size(); offset += RemoteFileSystem::kChunkSize) {
                    ZarnProtocolMessage::WriteFileRequest request;
                    request.set_file_path("/data/Internal/Upload.bin");
                    request.set_file_offset_bytes(offset);
                    request.set_buffer(rig.mBytes.substr(offset, RemoteFileSystem::kChunkSize));
                    ZarnProtocolMessage::WriteFileResponse response;
                    stub->WriteFile(request, &response, 10000);
                }
                stubSeconds += SecondsSince(start);
            }
        }
        state.PauseTiming();
        rig.mServer.ClearRequests();
        state.ResumeTiming();
        uploadFirst = !uploadFirst;
        uploadSeconds += upload;
        state.SetIterationTime(upload);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["upload_ms"] = uploadSeconds / n * 1e3;
    state.counters["stub_ms"] = stubSeconds / n * 1e3;
    state.counters["upload_MBps"] = uploadSeconds > 0 ? kUploadBytes * n / uploadSeconds / 1e6 : 0;
    state.counters["ratio"] = stubSeconds > 0 ? uploadSeconds / stubSeconds : 0;
}
BENCHMARK(BM_ClientUploadFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
