#include "Bank/ProgramChangeScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bank/InstrumentTrack.h"
#include "Bank/Loading/BackgroundLoader.h"
#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/Program.h"
#include "Bank/ProgramChangeRecords.h"
#include "Bank/ProgramChangeTrack.h"
#include "Bank/ProgramContainer.h"
#include "Bank/RecallConformance.h"
#include "Database/SoundDatabase.pb.h"
#include "Storage/CodedStream.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/StoredFile.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/DrainEditsOnEditThread.h"
#include "TestSupport/RunOnAudioThread.h"
#include "core/Bank/TrackTestFixture.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane::Testing {
namespace {

using ProgramMessage = ZarnProtocolMessage::Program;
using Record = ProgramChangeRecords::Record;
namespace Db = ZarnProtocolMessage::SoundDatabase;

std::string UuidBytes(std::uint8_t last)
{
    std::string bytes(16, '\x11');
    bytes[15] = static_cast<char>(last);
    return bytes;
}

ProgramMessage NamedProgram(const std::string& name)
{
    Program program("Program", nullptr);
    program.GetNameParameter().SetValue(ParameterValue(name), Object::DIRECT);
    ProgramMessage message;
    program.Store(message);
    return message;
}

std::string NameOf(Program& program)
{
    const ParameterValue value = program.GetNameParameter().GetValue();
    return value.IsString() ? std::string(value.GetString()) : std::string();
}

// Records of the tests: rows by id and stored files by UUID.
class TestRecords : public ProgramChangeRecords {
public:
    void AddProgram(std::int64_t rowId, std::uint8_t uuid, const std::string& recordName, const std::string& stored)
    {
        Record record = MakeRecord(rowId, Db::DATA_TYPE_PROGRAM, uuid, recordName);
        std::string image;
        CodedStreamOutput out(image);
        ASSERT_TRUE(WriteMessageToStream(out, NamedProgram(stored), "Program", ProgramMessage::CURRENT_VERSION,
                                         &record.info()));
        std::lock_guard<std::mutex> lock(mMutex);
        mRecords[rowId] = record;
        mFiles[UuidBytes(uuid)] = image;
    }
    void AddPerformance(std::int64_t rowId, std::uint8_t uuid, const std::string& recordName)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRecords[rowId] = MakeRecord(rowId, Db::DATA_TYPE_PERFORMANCE, uuid, recordName);
    }

    bool SelectRecord(std::int64_t rowId, Record& record) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mRecords.find(rowId);
        if (found == mRecords.end())
            return false;
        record = found->second;
        return true;
    }
    bool ReadStoredObject(const Uuid& uuid, std::string& image) override
    {
        std::string bytes;
        for (std::uint8_t byte : uuid.GetBytes())
            bytes.push_back(static_cast<char>(byte));
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mFiles.find(bytes);
        if (found == mFiles.end())
            return false;
        image = found->second;
        return true;
    }

private:
    static Record MakeRecord(std::int64_t rowId, Db::DataType type, std::uint8_t uuid, const std::string& name)
    {
        Record record;
        record.set_id(rowId);
        record.set_data_type(type);
        record.mutable_info()->set_uuid(UuidBytes(uuid));
        record.mutable_info()->set_name(name);
        return record;
    }

    std::mutex mMutex;
    std::map<std::int64_t, Record> mRecords;
    std::map<std::string, std::string> mFiles;
};

// How long a step that takes the engine's locks may take before the test
// counts it as stuck.
constexpr std::chrono::seconds kDeadlockWatchdog{30};

// Runs `step` on a thread of its own and waits for it at most the watchdog's
// time. A step still running then waits for locks that are never let go:
// the test fails and the test program ends, since nothing can undo that.
void RunGuardedAgainstDeadlock(const std::function<void()>& step, const char* what)
{
    std::packaged_task<void()> task(step);
    std::future<void> ended = task.get_future();
    std::thread thread(std::move(task));
    if (ended.wait_for(kDeadlockWatchdog) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not end: two threads wait for each other's locks";
        std::fflush(nullptr);
        std::abort();
    }
    thread.join();
    ended.get();
}

// "Engine BG Task" of the tests: the loaders queue here and run when the
// test says, on a thread of their own.
class TestBackground {
public:
    explicit TestBackground(Context& context) : mContext(context) {}

    ProgramChangeServices::BackgroundPoster Poster()
    {
        return [this](ProgramChangeServices::Task task) {
            std::lock_guard<std::mutex> lock(mMutex);
            mTasks.push_back(std::move(task));
        };
    }
    std::size_t Queued()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTasks.size();
    }
    // Runs the queued tasks (and those they queue) on a thread of their own.
    void RunAll()
    {
        std::thread thread([this] {
            Context::ScopedInstall install(&mContext);
            while (ProgramChangeServices::Task task = Take())
                task();
        });
        thread.join();
    }
    // Starts the next task on a thread of its own; Join waits for it.
    void StartNext()
    {
        ProgramChangeServices::Task task = Take();
        ASSERT_TRUE(task);
        mFinished = false;
        mThread = std::thread([this, task = std::move(task)] {
            Context::ScopedInstall install(&mContext);
            task();
            mFinished = true;
        });
    }
    void Join()
    {
        if (mThread.joinable())
            mThread.join();
    }
    bool IsFinished() const { return mFinished; }

private:
    ProgramChangeServices::Task Take()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mTasks.empty())
            return nullptr;
        ProgramChangeServices::Task task = std::move(mTasks.front());
        mTasks.pop_front();
        return task;
    }

    Context& mContext;
    std::mutex mMutex;
    std::deque<ProgramChangeServices::Task> mTasks;
    std::thread mThread;
    std::atomic<bool> mFinished{false};
};

// A sample load of the tests that ends when the test says.
class TestSampleLoad : public PoolObject {
public:
    int DoBackgroundLoad(std::atomic<bool>*) override { return LOADED; }
};

// The sounding side of the track as the tests set it: its activation state
// and its data's SST state, with a log of what the program changes did.
class TestTrackSide : public ProgramChangeTrack {
public:
    class Listener : public PoolObject::LoadStatusListener {
    public:
        explicit Listener(TestTrackSide& side) : mSide(side) {}
        void AllLoaded() override
        {
            if (mSide.mScheduler != nullptr)
                mSide.mScheduler->SetLoadedDataEvent();
        }

    private:
        TestTrackSide& mSide;
    };

    explicit TestTrackSide(ProgramChangeScheduler& scheduler) : mScheduler(&scheduler) { scheduler.SetTrackSide(this); }

    bool IsProgramTrackActive() override { return active; }
    bool IsProgramTrackDeactivating() override { return deactivating; }
    bool HasCurrentSoundingDataFinished() override { return finished; }
    void ForceReleaseCurrentSoundingData() override { Log("ForceRelease"); }
    void RetireCurrentSoundingData() override { Log("Retire"); }
    void DeactivateCurrentSoundingData() override { Log("Deactivate"); }
    void ExchangePreparedSoundingData(bool start) override
    {
        Log(start ? "Exchange started" : "Exchange off");
        std::swap(current, prepared);
    }
    void PrepareSoundingData(const std::shared_ptr<Program>& program) override
    {
        Log("Prepare " + NameOf(*program));
        prepared = program;
    }
    void DeletePreparedSoundingData() override { prepared.reset(); }
    PoolObject::LoadStatusListener* GetProgramLoadStatusListener() override
    {
        if (PoolObject* load = pendingLoad.load())
            listener.Watch(load);
        return &listener;
    }
    void PublishProgramLoadStatus() override { Log("Publish"); }

    std::vector<std::string> TakeLog()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::move(log);
    }
    // The track is gone: nothing may reach this side any more.
    void Forget() { mScheduler = nullptr; }

    std::atomic<bool> active{true};
    std::atomic<bool> deactivating{false};
    std::atomic<bool> finished{false};
    std::atomic<PoolObject*> pendingLoad{nullptr};
    std::shared_ptr<Program> current;
    std::shared_ptr<Program> prepared;
    Listener listener{*this};

private:
    void Log(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        log.push_back(entry);
    }

    ProgramChangeScheduler* mScheduler;
    std::mutex mMutex;
    std::vector<std::string> log;
};

// One instrument track in a bare engine context, the tests' records and
// background queue installed.
class ProgramChangeTest : public TrackTest {
protected:
    ProgramChangeTest()
    {
        performance.AddTracks({TrackType::Instrument});
        ProgramChangeServices::Install(context, &records, background.Poster());
    }

    InstrumentTrack& Track() { return As<InstrumentTrack>(0); }
    ProgramContainer& Container() { return Track().GetProgramContainer(); }
    ProgramChangeScheduler& Changes() { return Container().GetProgramChanges(); }
    std::string CurrentName() { return NameOf(Container().GetProgram()); }
    // The edit thread starts what the sub-rate side asked for.
    void DrainEdits() { DrainEditsOnEditThread(context); }
    // One block's call of the track's sub-rate step.
    void Block(bool active) { Changes().ProcessDeferredProgramChange(active); }
    void ChangeFromBuffer(const std::string& name)
    {
        std::string bytes;
        ASSERT_TRUE(NamedProgram(name).SerializeToString(&bytes));
        EXPECT_TRUE(Container().ReadFromBuffer(bytes));
    }
    // Deletes the track as an edit does: a task of the edit queue, which the
    // edit thread runs under the object-tree lock and then the edit lock.
    // `first` runs in that task before the deletion.
    void DeleteTrackAsAnEdit(const std::function<void()>& first)
    {
        ASSERT_TRUE(context.GetSubrateTaskQueue().Post(nullptr, [this, first] {
            first();
            performance.tracks.DeleteChildObject(0, 1, Object::DIRECT);
        }));
        RunGuardedAgainstDeadlock([this] { DrainEdits(); }, "the track's deletion");
    }

    TestRecords records;
    TestBackground background{context};
};

TEST_F(ProgramChangeTest, TwoDatabaseChangesOnASilentTrackRunOneAfterTheOtherTheLaterOneWinning)
{
    records.AddProgram(1, 1, "First", "stored first");
    records.AddProgram(2, 2, "Second", "stored second");
    const std::shared_ptr<Program> original = Container().GetProgramReference();

    EXPECT_TRUE(Container().CopyFromDatabase(1, Object::DIRECT));
    DrainEdits();
    ASSERT_NE(Changes().GetChangeInProgress(), nullptr);
    EXPECT_EQ(background.Queued(), 1u);
    EXPECT_TRUE(Container().CopyFromDatabase(2, Object::UNDO_REDO));
    // The second waits: one change at a time.
    EXPECT_TRUE(Changes().HasPendingChange());
    DrainEdits();
    EXPECT_EQ(background.Queued(), 1u);

    background.RunAll();
    // The first ran while the second was requested: it was cancelled, so its
    // result is discarded; the second starts once the edit thread runs.
    EXPECT_EQ(Container().GetProgramReference(), original);
    EXPECT_EQ(Changes().GetChangeInProgress(), nullptr);
    EXPECT_TRUE(Changes().HasPendingChange());

    DrainEdits();
    background.RunAll();
    // Installed and named after its record, the record as its origin.
    EXPECT_EQ(CurrentName(), "Second");
    EXPECT_EQ(Container().GetProgram().GetCopiedFromDatabaseUuid().GetBytes()[15], 2);
    EXPECT_FALSE(Changes().HasPendingChange());
    EXPECT_EQ(Changes().GetChangeInProgress(), nullptr);

    // With nothing in progress, a change runs at once and is installed.
    Changes().ChangeProgramFromDatabase(1);
    DrainEdits();
    background.RunAll();
    EXPECT_EQ(CurrentName(), "First");
}

// Records the programs it conforms and the name each had then.
class RecordingConformance final : public RecallConformance {
public:
    void ConformRecalledPerformance(Performance&) override {}
    bool ConformRecalledProgram(Program& program) override
    {
        seen.push_back(NameOf(program));
        programs.push_back(&program);
        return true;
    }
    std::vector<std::string> seen;
    std::vector<Program*> programs;
};

TEST_F(ProgramChangeTest, TheLoadedProgramIsConformedBeforeItIsInstalled)
{
    records.AddProgram(1, 1, "First", "stored first");
    RecordingConformance conformance;
    RecallConformance::Install(context, &conformance);
    EXPECT_TRUE(Container().CopyFromDatabase(1, Object::DIRECT));
    DrainEdits();
    background.RunAll();
    RecallConformance::Install(context, nullptr);
    // Conformed as read from its record, before it was installed.
    EXPECT_EQ(conformance.seen, std::vector<std::string>{"First"});
    EXPECT_EQ(conformance.programs, std::vector<Program*>{&Container().GetProgram()});
    EXPECT_EQ(CurrentName(), "First");
}

TEST_F(ProgramChangeTest, ARowIdWithoutARecordChangesNothingAndLetsTheNextChangeStart)
{
    const std::shared_ptr<Program> original = Container().GetProgramReference();
    TestTrackSide side(Changes());
    Changes().ChangeProgramFromDatabase(99);
    DrainEdits();
    ChangeFromBuffer("After");
    EXPECT_TRUE(Changes().HasPendingChange());
    side.TakeLog();

    background.RunAll();
    // Nothing happened for the missing row: no sounding data built, the
    // program is the one there was; the buffer change may start now.
    EXPECT_EQ(Container().GetProgramReference(), original);
    EXPECT_EQ(side.TakeLog(), std::vector<std::string>{});
    EXPECT_EQ(Changes().GetChangeInProgress(), nullptr);

    side.finished = true;
    Block(true);
    DrainEdits();
    background.RunAll();
    EXPECT_EQ(CurrentName(), "After");
}

TEST_F(ProgramChangeTest, ABufferChangeWhileADatabaseChangeLoadsCancelsItAndRunsAfterTheFade)
{
    records.AddProgram(1, 1, "From Database", "stored");
    TestTrackSide side(Changes());
    side.current = Container().GetProgramReference();

    Changes().ChangeProgramFromDatabase(1);
    DrainEdits();
    const auto loading = Changes().GetChangeInProgress();
    ASSERT_NE(loading, nullptr);
    // The database change keeps the sound: no fade.
    EXPECT_EQ(side.TakeLog(), std::vector<std::string>{});

    ChangeFromBuffer("Edited");
    EXPECT_TRUE(loading->IsCancelled());
    EXPECT_EQ(side.TakeLog(), std::vector<std::string>{"ForceRelease"});

    // The cancelled change completes: its program is discarded.
    background.RunAll();
    EXPECT_EQ(CurrentName(), "Test Name");
    EXPECT_EQ(side.TakeLog(), std::vector<std::string>{});
    EXPECT_EQ(Changes().GetChangeInProgress(), nullptr);

    // Still fading: the buffer change waits.
    Block(true);
    DrainEdits();
    EXPECT_EQ(background.Queued(), 0u);
    EXPECT_TRUE(Changes().HasPendingChange());

    side.finished = true;
    Block(true);
    DrainEdits();
    background.RunAll();
    EXPECT_EQ(CurrentName(), "Edited");
    EXPECT_EQ(side.TakeLog(), (std::vector<std::string>{"Prepare Edited", "Deactivate", "Exchange started"}));
    EXPECT_EQ(side.current, Container().GetProgramReference());
}

TEST_F(ProgramChangeTest, AFailedBufferParseBringsTheOldProgramBackAfterItsFade)
{
    TestTrackSide side(Changes());
    const std::shared_ptr<Program> original = Container().GetProgramReference();
    EXPECT_TRUE(Container().ReadFromBuffer("\xff\xff not a program"));
    EXPECT_EQ(side.TakeLog(), std::vector<std::string>{"ForceRelease"});
    DrainEdits();
    EXPECT_EQ(background.Queued(), 0u);

    side.finished = true;
    Block(true);
    DrainEdits();
    background.RunAll();
    EXPECT_EQ(Container().GetProgramReference(), original);
    EXPECT_EQ(side.TakeLog(), (std::vector<std::string>{"Prepare Test Name", "Deactivate", "Exchange started"}));
    EXPECT_EQ(side.current, original);
}

TEST_F(ProgramChangeTest, ADatabaseChangeOnAnActiveTrackRetiresTheOldData)
{
    struct Case {
        bool deactivating;
        const char* exchange;
    };
    for (const Case& c : {Case{false, "Exchange started"}, Case{true, "Exchange off"}}) {
        records.AddProgram(1, 1, "New", "stored");
        TestTrackSide side(Changes());
        side.deactivating = c.deactivating;
        Changes().ChangeProgramFromDatabase(1);
        DrainEdits();
        background.RunAll();
        EXPECT_EQ(side.TakeLog(), (std::vector<std::string>{"Prepare New", "Retire", c.exchange})) << c.deactivating;
        EXPECT_EQ(side.current, Container().GetProgramReference());
        Changes().SetTrackSide(nullptr);
    }
}

TEST_F(ProgramChangeTest, AReplacedProgramLivesWhileItsOlderDataStillHoldIt)
{
    records.AddProgram(1, 1, "New", "stored");
    records.AddProgram(2, 2, "Newer", "stored");
    TestTrackSide side(Changes());
    // The retired data hold their program by its shared reference, as
    // sounding data do.
    std::weak_ptr<Program> old = Container().GetProgramReference();
    std::shared_ptr<Program> heldByOlderData = old.lock();
    Changes().ChangeProgramFromDatabase(1);
    DrainEdits();
    background.RunAll();
    ASSERT_EQ(CurrentName(), "New");
    EXPECT_FALSE(old.expired());
    EXPECT_EQ(old.lock()->GetTrack(), nullptr);
    // Once the older data let go, it goes.
    heldByOlderData.reset();
    EXPECT_TRUE(old.expired());

    // A replaced program nothing holds goes with the change.
    std::weak_ptr<Program> unheld = Container().GetProgramReference();
    Changes().ChangeProgramFromDatabase(2);
    DrainEdits();
    background.RunAll();
    ASSERT_EQ(CurrentName(), "Newer");
    EXPECT_TRUE(unheld.expired());
    Changes().SetTrackSide(nullptr);
}

TEST_F(ProgramChangeTest, TheLoaderWaitsForTheSampleDataAndWakesOnTheirEnd)
{
    TestTrackSide side(Changes());
    side.finished = true;
    TestSampleLoad load;
    side.pendingLoad = &load;
    ChangeFromBuffer("Loaded");
    DrainEdits();
    const auto change = Changes().GetChangeInProgress();
    ASSERT_NE(change, nullptr);
    side.TakeLog();

    background.StartNext();
    while (!change->AreSamplesRequested())
        std::this_thread::yield();
    // Still loading: nothing is installed yet.
    EXPECT_EQ(CurrentName(), "Test Name");
    side.pendingLoad = nullptr;
    load.SetLoadStatus(PoolObject::FAILED);
    background.Join();
    EXPECT_EQ(CurrentName(), "Loaded");
    EXPECT_EQ(side.TakeLog(),
              (std::vector<std::string>{"Publish", "Prepare Loaded", "Deactivate", "Exchange started"}));
}

// The track is deleted while its loader waits for the sample data: asleep
// until its next look, or woken just then and asking for the locks that the
// deletion holds. Either way the loader waits for the deletion and finishes
// without the track.
TEST_F(ProgramChangeTest, TheTrackDeletedWhileItsLoaderWaitsLetsTheLoaderFinishWithoutIt)
{
    for (const bool wakeLoader : {false, true}) {
        if (performance.tracks.GetNumChildren() == 0)
            performance.AddTracks({TrackType::Instrument});
        auto side = std::make_unique<TestTrackSide>(Changes());
        side->finished = true;
        TestSampleLoad load;
        side->pendingLoad = &load;
        ChangeFromBuffer("Orphan");
        DrainEdits();
        const auto change = Changes().GetChangeInProgress();
        ASSERT_NE(change, nullptr);
        side->TakeLog();

        background.StartNext();
        while (!change->AreSamplesRequested())
            std::this_thread::yield();
        EXPECT_FALSE(background.IsFinished()) << wakeLoader;
        const std::shared_ptr<ProgramChangeLoadedDataEvent> loadedData = Changes().GetLoadedDataEvent();
        DeleteTrackAsAnEdit([&] {
            side->Forget();
            if (!wakeLoader)
                return;
            // The loader takes the event and goes for the locks.
            loadedData->Set();
            while (loadedData->IsSet())
                std::this_thread::yield();
        });
        RunGuardedAgainstDeadlock([this] { background.Join(); }, "the loader");
        EXPECT_TRUE(background.IsFinished()) << wakeLoader;
        EXPECT_EQ(change->GetTrack(), nullptr) << wakeLoader;
        // Nothing reached the track's sounding side after it went.
        EXPECT_EQ(side->TakeLog(), std::vector<std::string>{}) << wakeLoader;
        side->listener.StopWatchingAll();
    }
}

TEST_F(ProgramChangeTest, ARequestReplacesThePendingOneAndARecallDropsIt)
{
    TestTrackSide side(Changes());
    ChangeFromBuffer("First");
    ChangeFromBuffer("Second");
    side.finished = true;
    // Every block may ask; one start is on its way at a time.
    for (int block = 0; block < 4; ++block)
        Block(true);
    EXPECT_EQ(context.GetSubrateTaskQueue().GetQueuedCount(), 1u);
    DrainEdits();
    EXPECT_EQ(background.Queued(), 1u);
    background.RunAll();
    EXPECT_EQ(CurrentName(), "Second");

    side.finished = false;
    ChangeFromBuffer("Dropped");
    ASSERT_TRUE(Changes().HasPendingChange());
    Changes().DropPendingProgramChange();
    EXPECT_FALSE(Changes().HasPendingChange());
    side.finished = true;
    Block(true);
    DrainEdits();
    EXPECT_EQ(background.Queued(), 0u);
    EXPECT_EQ(CurrentName(), "Second");
}

TEST_F(ProgramChangeTest, TheSubRateStepAsksForTheStartWithoutAllocating)
{
    TestTrackSide side(Changes());
    ChangeFromBuffer("Quiet");
    DrainEdits();
    ASSERT_TRUE(Changes().HasPendingChange());
    side.finished = true;
    std::uint64_t allocations = 1;
    RunOnAudioThread(context, [&] {
        AllocationCountingScope counting;
        for (int block = 0; block < 3; ++block)
            Block(true);
        allocations = counting.GetCount();
    });
    EXPECT_EQ(allocations, 0u);
    DrainEdits();
    background.RunAll();
    EXPECT_EQ(CurrentName(), "Quiet");
}

TEST_F(ProgramChangeTest, AStartRefusedByAFullEditQueueIsAskedForAgainInTheNextBlock)
{
    TestTrackSide side(Changes());
    ChangeFromBuffer("Later");
    DrainEdits();
    side.finished = true;
    SubrateTaskQueue& queue = context.GetSubrateTaskQueue();
    while (queue.Post(nullptr, [] {})) {
    }
    const std::uint64_t dropped = queue.GetDroppedCount();
    Block(true);
    EXPECT_EQ(queue.GetDroppedCount(), dropped + 1);
    DrainEdits();
    EXPECT_EQ(background.Queued(), 0u);

    Block(true);
    DrainEdits();
    background.RunAll();
    EXPECT_EQ(CurrentName(), "Later");
}

TEST_F(ProgramChangeTest, TheDefaultChangeWithoutDefaultSettingsKeepsTheProgram)
{
    const std::shared_ptr<Program> original = Container().GetProgramReference();
    EXPECT_TRUE(Container().RecallDefaultSettings());
    DrainEdits();
    background.RunAll();
    EXPECT_EQ(Container().GetProgramReference(), original);
    EXPECT_EQ(Changes().GetChangeInProgress(), nullptr);
}

// A program change to a performance record: the program of the
// performance's first instrument track, from the engine's performance pool.
class ProgramChangePerformanceRecordTest : public EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(Build(), nullptr);
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        ASSERT_TRUE(mContext->GetBackgroundLoader().Start());
        ASSERT_NE(PerformancePool::Install(*mContext), nullptr);
        mBackground = std::make_unique<TestBackground>(*mContext);
        ProgramChangeServices::Install(*mContext, &mRecords, mBackground->Poster());
    }
    void TearDown() override
    {
        mTarget.reset();
        mBackground.reset();
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    static InstrumentTrack* InstrumentAt(Performance& performance, int index)
    {
        return dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(index)->GetTrack());
    }
    static void AddTracks(Performance& performance, std::initializer_list<int> types)
    {
        const int count = static_cast<int>(types.size());
        ASSERT_EQ(performance.GetTracks().CreateChildObject(-1, count, Object::DIRECT), count);
        int i = 0;
        for (int type : types)
            performance.GetTracks().GetTrack(i++)->GetTypeParameter()->SetValue(ParameterValue(std::int32_t{type}),
                                                                                Object::DIRECT);
    }

    TestRecords mRecords;
    std::unique_ptr<TestBackground> mBackground;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    std::unique_ptr<Performance> mTarget;
};

TEST_F(ProgramChangePerformanceRecordTest, TakesTheFirstInstrumentTracksProgramNamedAfterTheRecord)
{
    std::int64_t row = 0;
    {
        Performance saved("Saved");
        AddTracks(saved, {2, 1, 1});
        Program& first = InstrumentAt(saved, 1)->GetProgramContainer().GetProgram();
        first.GetNameParameter().SetValue(ParameterValue(std::string()), Object::DIRECT);
        first.GetTransposeParameter().SetValue(ParameterValue(std::int32_t{5}), Object::DIRECT);
        InstrumentAt(saved, 2)->GetProgramContainer().GetProgram().GetTransposeParameter().SetValue(
            ParameterValue(std::int32_t{7}), Object::DIRECT);
        row = saved.WriteToDatabase(0, nullptr);
        ASSERT_NE(row, 0);
    }
    mRecords.AddPerformance(row, 9, "Stage Set");

    mTarget = std::make_unique<Performance>("Target");
    AddTracks(*mTarget, {1});
    ProgramContainer& container = InstrumentAt(*mTarget, 0)->GetProgramContainer();
    container.GetProgramChanges().ChangeProgramFromDatabase(row);
    DrainEditsOnEditThread(*mContext);
    mBackground->RunAll();

    Program& program = container.GetProgram();
    EXPECT_EQ(program.GetTransposeParameter().GetIntValue(), 5);
    EXPECT_EQ(NameOf(program), "Stage Set");
    EXPECT_EQ(container.GetProgramChanges().GetChangeInProgress(), nullptr);
}

TEST_F(ProgramChangePerformanceRecordTest, AReloadFromTheDatabaseChangesEveryInstrumentTrackWithARowToItsRecord)
{
    mRecords.AddProgram(5, 5, "Reloaded", "stored reloaded");
    mTarget = std::make_unique<Performance>("Target");
    AddTracks(*mTarget, {1, 2, 1});
    Program& withRow = InstrumentAt(*mTarget, 0)->GetProgramContainer().GetProgram();
    withRow.GetNameParameter().SetValue(ParameterValue(std::string("Edited")), Object::DIRECT);
    withRow.SetDatabaseRowId(5);
    Program& without = InstrumentAt(*mTarget, 2)->GetProgramContainer().GetProgram();
    without.GetNameParameter().SetValue(ParameterValue(std::string("Unsaved")), Object::DIRECT);
    Uuid::Bytes bytes{};
    bytes.fill(0x42);
    without.SetCopiedFromDatabaseUuid(Uuid(bytes));

    std::vector<std::string> before;
    std::vector<std::string> after;
    mTarget->ReloadProgramsFromDatabase(&before, &after);
    EXPECT_EQ(before, (std::vector<std::string>{"Edited", "Unsaved"}));
    // The reload is the track's program change, which has not run yet; the
    // program without a row is named with its origin's UUID.
    EXPECT_EQ(after, (std::vector<std::string>{"Edited", "(!!! missing in database !!! UUID: " +
                                                              Uuid(bytes).ToString() + ")"}));

    DrainEditsOnEditThread(*mContext);
    mBackground->RunAll();
    EXPECT_EQ(NameOf(InstrumentAt(*mTarget, 0)->GetProgramContainer().GetProgram()), "Reloaded");
    EXPECT_EQ(NameOf(InstrumentAt(*mTarget, 2)->GetProgramContainer().GetProgram()), "Unsaved");
}

TEST_F(ProgramChangePerformanceRecordTest, TheTracksLoadsShowInThePerformancesProgressToo)
{
    mTarget = std::make_unique<Performance>("Target");
    AddTracks(*mTarget, {1});
    InstrumentTrack* track = InstrumentAt(*mTarget, 0);
    auto& performanceListener = static_cast<PoolObject::LoadStatusListener&>(*mTarget);
    TestSampleLoad load;
    load.SetLoadStatus(PoolObject::LOADING);
    track->Watch(&load);
    EXPECT_TRUE(track->IsWatching(&load));
    EXPECT_TRUE(performanceListener.IsWatching(&load));
    load.SetLoadStatus(PoolObject::LOADED);
    EXPECT_FALSE(track->IsWatching(&load));
    EXPECT_FALSE(performanceListener.IsWatching(&load));
}

} // namespace
} // namespace Quorvane::Testing
