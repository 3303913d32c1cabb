// The updater's network update, phase by phase, each against a reference
// measured in the same run: the updater's application as the program runs
// it (its window on a display of its own, the client library's product
// client), joined to a scripted instrument on loopback TCP, updating with
// the package it carries.
//
// - transfer: a whole run of the update page started with Start (the check
//   without its pause), timed at the instrument from the arrival of the
//   first WriteFile to the arrival of StartSystemUpdate, against a loop of
//   the same WriteFile chunks through the client's file-system stub (the
//   bytes already in memory) followed by the same StartSystemUpdate, timed
//   the same way. Goal: within 1.2 times.
// - digest: the package check (ReadInstallInfo without its pause, on a
//   thread that is not the message thread, the page's thread as the
//   progress sink, so that the bar is drawn meanwhile), against reading the same entry streams
//   in the same chunks into the same MD5 in a bare loop. Goal: within 1.2
//   times.
//
// The message thread runs JUCE's dispatch loop as the program's does,
// asleep until something is posted; the benchmarks run on a thread of their
// own and reach the page through posted calls and its state observer, as
// the update thread does. Each iteration runs both sides, alternating which
// goes first; the reported time is the updater's, the counters give both
// sides and their ratio.

#include <benchmark/benchmark.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "API/Client/Client.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Client/StubCall.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/FileSystemMessages.stub.h"
#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/TessaloomClientConnection.h"
#include "Products/Common/Applications/Source/UpdatePackage.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "System/InstallInfo.h"
#include "System/InstallInfoListing.h"
#include "System/Md5.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/TestDisplay.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"
#include "core/API/Client/ScriptedServer/ObjectTable.h"
#include "core/API/Client/ScriptedServer/ScriptedServer.h"

namespace {

using namespace Quorvane;
using Clock = std::chrono::steady_clock;
using Common::SystemUpdateComponent;
using TestSupport::RunMessageLoopUntil;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// When the instrument took the first WriteFile and the start of one run.
class TransferClock {
public:
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFirstWrite.reset();
        mStart.reset();
        mWrites = 0;
    }
    void Write()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mFirstWrite)
            mFirstWrite = Clock::now();
        ++mWrites;
    }
    void Start()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStart = Clock::now();
    }
    // The span from the first write to the start (-1 before the start).
    double Span(int& writes)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mStart || !mFirstWrite)
            return -1;
        writes = mWrites;
        return std::chrono::duration<double>(*mStart - *mFirstWrite).count();
    }

private:
    std::mutex mMutex;
    std::optional<Clock::time_point> mFirstWrite;
    std::optional<Clock::time_point> mStart;
    int mWrites = 0;
};

// The page's states as its observer reports them on the message thread.
class StateWaiter {
public:
    void Entered(int state)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mState = state;
        mChanged.notify_all();
    }
    // False when the page did not enter `state` within 30 s.
    bool WaitFor(int state)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mState == state; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mState = -1;
};

// One WriteFile of the package's transfer.
struct Chunk {
    std::string path;
    std::uint64_t offset;
    std::string bytes;
};

class Rig {
public:
    static Rig& Get()
    {
        if (!sRig)
            sRig = std::make_unique<Rig>();
        return *sRig;
    }
    static void Destroy() { sRig.reset(); }

    Rig()
    {
        std::string whyNot;
        if (!mDisplay.Start(whyNot)) {
            std::fprintf(stderr, "ERROR: no display for the updater: %s\n", whyNot.c_str());
            std::exit(1);
        }
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        mFake = std::make_unique<TestSupport::FakeDnsSd>();
        mServer = std::make_unique<Testing::ScriptedServer>();
        // Its pings (every 200 ms) keep the join alive, as the instrument's
        // do.
        mTable = std::make_unique<Testing::ObjectTable>(*mServer);
        mTable->Add(Testing::Digest(1, "Root", "|"));
        ZarnProtocolMessage::GetAvailableUserStorageSpaceResponse space;
        space.set_available_space_bytes(std::uint64_t{1} << 34);
        mServer->SetResponse("FileSystemService", "GetAvailableUserStorageSpace", space);
        mServer->SetHandler("FileSystemService", "WriteFile", [this](const Testing::RecordedRequest&) {
            mClock.Write();
            return Testing::ScriptedServer::Answer{};
        });
        mServer->SetHandler("FileSystemService", "StartSystemUpdate", [this](const Testing::RecordedRequest&) {
            mClock.Start();
            return Testing::ScriptedServer::Answer{};
        });

        mApplication = std::make_unique<TestSupport::RecordingUpdaterApplication>(Tessaloom::MakeTessaloomClientConnection());
        mApplication->SetShutsDownProtobuf(false);
        mApplication->initialise({});
        if (!mApplication->ConnectToDevice({"127.0.0.1", "127.0.0.1", static_cast<std::uint16_t>(mServer->Port()), true}) ||
            !RunMessageLoopUntil([this] { return IsIdle(); })) {
            std::fprintf(stderr, "ERROR: the updater does not join the scripted instrument\n");
            std::exit(1);
        }
        Page().SetHashPause(false);
        Page().SetStateObserver([this](int state) { mStates.Entered(state); });

        // The package the updater carries, its chunks as the transfer writes
        // them.
        mPackageSource = std::make_unique<Common::EmbeddedUpdatePackage>(
            Common::UpdatePackageResourceName(Context().GetProductName(), Context().GetVersion()));
        mPackage = Common::OpenPackage(*mPackageSource);
        if (mPackage.CountEntries() < 2) {
            std::fprintf(stderr, "ERROR: the updater carries no package\n");
            std::exit(1);
        }
        for (int i = 0; i < mPackage.CountEntries(); ++i) {
            const juce::ZipFile::ZipEntry* entry = mPackage.archive->getEntry(i);
            std::unique_ptr<juce::InputStream> stream(mPackage.archive->createStreamForEntry(i));
            juce::MemoryBlock bytes;
            stream->readIntoMemoryBlock(bytes);
            const std::string path = Common::UpdateEntryDestination(entry->filename);
            for (std::size_t offset = 0; offset < bytes.getSize(); offset += Common::kUpdateChunkSize) {
                const std::size_t n = std::min<std::size_t>(Common::kUpdateChunkSize, bytes.getSize() - offset);
                mChunks.push_back({path, offset, std::string(static_cast<const char*>(bytes.getData()) + offset, n)});
            }
        }
    }

    // The scripted server shares the process's ZeroMQ context, which the
    // application's ordered shutdown deletes: the server goes first.
    ~Rig()
    {
        Context().GetClient()->Disconnect();
        mServer.reset();
        mTable.reset();
        mApplication->shutdown();
        mApplication.reset();
        mFake.reset();
        mJuce.reset();
    }

    Common::ApplicationContext& Context() { return *mApplication->GetContext(); }
    SystemUpdateComponent& Page()
    {
        return dynamic_cast<Common::UpdaterMainComponent&>(*mApplication->GetMainComponent()).GetSystemUpdatePage();
    }
    Client& LibraryClient() { return *Context().GetClient()->GetLibraryClient(); }
    bool IsIdle()
    {
        return Page().GetCurrentState() == SystemUpdateComponent::kIdle && !Page().isUpdatePending() &&
               !Page().GetThread().isThreadRunning() && Page().GetStartButton().isVisible();
    }
    // Start pressed on the message thread, as a user presses it.
    void PressStart()
    {
        juce::MessageManager::callAsync([this] { Page().buttonClicked(&Page().GetStartButton()); });
    }

    TestSupport::TestDisplay mDisplay;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
    std::unique_ptr<TestSupport::FakeDnsSd> mFake;
    std::unique_ptr<Testing::ScriptedServer> mServer;
    std::unique_ptr<Testing::ObjectTable> mTable;
    std::unique_ptr<TestSupport::RecordingUpdaterApplication> mApplication;
    std::unique_ptr<Common::UpdatePackageSource> mPackageSource;
    Common::OpenUpdatePackage mPackage;
    std::vector<Chunk> mChunks;
    TransferClock mClock;
    StateWaiter mStates;

private:
    static inline std::unique_ptr<Rig> sRig;
};

void BM_UpdaterTransfer(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    SystemUpdateComponent& page = rig.Page();
    const std::shared_ptr<ZarnProtocolMessage::FileSystemService_Stub> stub =
        GetStub(rig.LibraryClient(), &Client::Stubs::fileSystem);
    const int deadlineMs = rig.LibraryClient().GetTransferTimeout();
    const int expectedWrites = static_cast<int>(rig.mChunks.size());
    double updaterSeconds = 0;
    double stubSeconds = 0;
    bool updaterFirst = true;
    for (auto _ : state) {
        double updater = 0;
        for (int side = 0; side < 2; ++side) {
            rig.mServer->ClearRequests();
            rig.mClock.Reset();
            int writes = 0;
            if ((side == 0) == updaterFirst) {
                rig.PressStart();
                // The run ends right after it asked for INSTALLING.
                const bool installing = rig.mStates.WaitFor(SystemUpdateComponent::kInstalling) &&
                                        page.GetThread().waitForThreadToExit(10000);
                updater = rig.mClock.Span(writes);
                if (!installing || updater < 0 || writes != expectedWrites) {
                    state.SkipWithError("the update did not reach the start");
                    return;
                }
                page.ResetToIdle();
                if (!rig.mStates.WaitFor(SystemUpdateComponent::kIdle)) {
                    state.SkipWithError("the page did not go back to IDLE");
                    return;
                }
            } else {
                ZarnProtocolMessage::WriteFileRequest request;
                ZarnProtocolMessage::WriteFileResponse response;
                for (const Chunk& chunk : rig.mChunks) {
                    request.set_file_path(chunk.path);
                    request.set_file_offset_bytes(chunk.offset);
                    request.set_buffer(chunk.bytes);
                    response.Clear();
                    if (!CallStubOk(stub.get(), &ZarnProtocolMessage::FileSystemService_Stub::WriteFile, request,
                                    response, deadlineMs)) {
                        state.SkipWithError("a WriteFile through the stub failed");
                        return;
                    }
                }
                ZarnProtocolMessage::StartSystemUpdateRequest start;
                start.set_updater_path(RemoteFileSystem::kUpdaterFolder);
                ZarnProtocolMessage::StartSystemUpdateResponse started;
                CallStub(stub.get(), &ZarnProtocolMessage::FileSystemService_Stub::StartSystemUpdate, start, started,
                         RemoteFileSystem::kStartSystemUpdateDeadlineMs);
                // The server's handler ran before it answered.
                const double span = rig.mClock.Span(writes);
                if (span < 0 || writes != expectedWrites) {
                    state.SkipWithError("the stub's transfer did not reach the start");
                    return;
                }
                stubSeconds += span;
            }
        }
        updaterFirst = !updaterFirst;
        updaterSeconds += updater;
        state.SetIterationTime(updater);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["writes"] = expectedWrites;
    double packageBytes = 0;
    for (const Chunk& chunk : rig.mChunks)
        packageBytes += static_cast<double>(chunk.bytes.size());
    state.counters["bytes"] = packageBytes;
    state.counters["updater_ms"] = updaterSeconds / n * 1e3;
    state.counters["stub_ms"] = stubSeconds / n * 1e3;
    state.counters["ratio"] = stubSeconds > 0 ? updaterSeconds / stubSeconds : 0;
}
BENCHMARK(BM_UpdaterTransfer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_UpdaterDigest(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    juce::ZipFile& archive = *rig.mPackage.archive;
    SystemUpdateComponent::SystemUpdateThread& sink = rig.Page().GetThread();
    // The listed entries, found once for the bare loop.
    std::vector<int> listed;
    {
        const int info = Common::FindPackageEntry(archive, InstallInfo::kFileName);
        std::unique_ptr<juce::InputStream> stream(archive.createStreamForEntry(info));
        const InstallInfoListing listing = InstallInfoListing::Parse(stream->readEntireStreamAsString().toStdString());
        for (const auto& entry : listing.files)
            listed.push_back(Common::FindPackageEntry(archive, entry.first));
    }
    std::vector<char> buffer(Common::kUpdateChunkSize);
    double updaterSeconds = 0;
    double bareSeconds = 0;
    bool updaterFirst = true;
    for (auto _ : state) {
        double updater = 0;
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            if ((side == 0) == updaterFirst) {
                std::string version;
                std::int32_t estimate = 0;
                const std::uint64_t total = Common::ReadInstallInfo(archive, version, estimate, sink, false);
                updater = SecondsSince(start);
                if (total == 0) {
                    state.SkipWithError("the package check failed");
                    return;
                }
            } else {
                for (const int index : listed) {
                    std::unique_ptr<juce::InputStream> stream(archive.createStreamForEntry(index));
                    Md5 md5;
                    for (juce::int64 left = archive.getEntry(index)->uncompressedSize; left > 0;) {
                        const int n = static_cast<int>(std::min<juce::int64>(left, Common::kUpdateChunkSize));
                        stream->read(buffer.data(), n);
                        md5.Update(buffer.data(), static_cast<std::size_t>(n));
                        left -= n;
                    }
                    unsigned char digest[Md5::kDigestSize];
                    md5.Final(digest);
                    benchmark::DoNotOptimize(digest);
                }
                bareSeconds += SecondsSince(start);
            }
        }
        updaterFirst = !updaterFirst;
        updaterSeconds += updater;
        state.SetIterationTime(updater);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["updater_ms"] = updaterSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = bareSeconds > 0 ? updaterSeconds / bareSeconds : 0;
}
BENCHMARK(BM_UpdaterDigest)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Made on this thread, which is the message thread from now on.
    Rig::Get();
    std::thread benchmarks([] {
        benchmark::RunSpecifiedBenchmarks();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    benchmarks.join();
    benchmark::Shutdown();
    Rig::Destroy();
    return 0;
}
