// The sound pages' costs, each beside a reference measured in the same run,
// on the tessaloom's front panel as the pages' tests build it (an engine
// context with the product's pools and effects, a sound library of our own
// on a temporary data root, a performance of four layers built from the
// factory defaults), stepped on the timers' test clock:
//
//   BM_BrowserScrollStep / BM_ViewReadFive
//     one scroll step of the sound browser over a view of 10,000 set lists
//     of our own: the value encoder's step (the selection moves), the load
//     debounce's expiry on the test clock, the load of the row-id target
//     and the list's redraw on the panel's turn; against the same view's
//     raw read of five records (the rows a list page shows), without its
//     page cache, from the same positions.
//   BM_PerformPageButton / BM_PerformPageReplay
//     the Perform button pressed on another page (the Pitch page), up to
//     the last screen command of the Perform page queued on the panel link,
//     against the same recorded commands replayed through the same encoders
//     and link queue; with the bytes of the page and their time on the link
//     at its frame rate (32 bytes a millisecond). Both start from the same
//     state: the Pitch page drawn and the link drained, and both are timed
//     to the moment their last screen command was queued (a clock read
//     after each command in both). The press's handling after its last
//     command (the navigation LEDs, the button's other listeners) is timed
//     apart (handled_us, from the press to its return), and so is the
//     button's release, which comes later and draws nothing (release_us).
//     The press runs on the program's screen class, not the recording one;
//     the panel's LEDs are the hardware form on the same link, with the
//     product's LED wiring, so that the press pays for the LED commands it
//     queues as the program does.
//
// The link queue is drained outside the timed parts.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Database/DatabaseSelectorParameterDescriptor.h"
#include "Database/ScopedTransaction.h"
#include "Parameter/IdParameter.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectScreenPage.h"
#include "ScreenCommandReplay.h"
#include "TestSupport/SoundPagesRig.h"
#include "UI/Panel/Hardware/PanelHardwareDescription.h"
#include "UI/Panel/Hardware/PanelMessageProcessor.h"
#include "UI/Panel/Hardware/PanelObjectLedHardware.h"

namespace {

using namespace Quorvane;
namespace Db = ZarnProtocolMessage::SoundDatabase;
using Benchmarks::RecordingHardwareScreen;
using Benchmarks::SinkControllers;

constexpr int kSetListCount = 10000;
constexpr int kScrollSteps = 3000;
constexpr int kDrainedIterations = 2000;
constexpr int kSetListType = 0;

// The pages' rig outside a test: built once per benchmark, its screen the
// hardware screen on sink controllers (the link worked by hand), as the
// program has it or in the form that records its drawing calls.
class PagesWorld final : public Testing::SoundPagesRig {
public:
    explicit PagesWorld(bool hardwareScreen, bool recording = false)
        : mHardwareScreen(hardwareScreen), mRecordingScreen(recording)
    {
    }
    ~PagesWorld() override
    {
        if (mBuilt)
            TearDown();
    }

    bool Build()
    {
        SetUp();
        mBuilt = true;
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "ERROR: the pages' world could not be built\n");
            return false;
        }
        return true;
    }

    void TearDown() override
    {
        if (mPanel)
            mPanel->Stop();
        if (mProcessor)
            mProcessor->Stop();
        mHardwareLeds.clear();
        {
            auto lock = Lock();
            mSetList.reset();
            mSetListOwner.reset();
        }
        SoundPagesRig::TearDown();
        mProcessor.reset();
    }

    PanelObjectScreen* MakeMainScreen(PanelBase& panel) override
    {
        if (!mHardwareScreen)
            return nullptr;
        mProcessor = std::make_unique<PanelMessageProcessor>(panel, Tessal8Panel::Tessal8PanelHardware::MakeDescription());
        mProcessor->Start(&mControllersSink);
        mProcessor->StopLink();
        // In the recording LEDs' places.
        for (int i = 0; i < Tessal8Panel::FrontPanel::kLedCount; ++i)
            mHardwareLeds.push_back(std::make_unique<PanelObjectLedHardware>(&panel, i, *mProcessor));
        if (mRecordingScreen) {
            mRecording = new RecordingHardwareScreen(&panel, 0, CommonPanel::kPageCount, *mProcessor);
            mHardware = mRecording;
        } else {
            // The commands to the processor as the program's screen sends
            // them, each one's time read as it is queued.
            mHardware = new PanelObjectScreenHardware<128, 64>(&panel, 0, CommonPanel::kPageCount,
                                                               [this](const std::vector<std::uint8_t>& bytes) {
                                                                   mProcessor->SendScreen(bytes);
                                                                   mLastCommand = std::chrono::steady_clock::now();
                                                               });
        }
        return mHardware;
    }

    void WriteRecords() override
    {
        SoundPagesRig::WriteRecords();
        if (!mHardwareScreen)
            WriteSetLists();
    }

    void WriteSetLists()
    {
        SoundDatabase& database = *mLibrary->GetDatabase();
        SQLiteDatabase::ScopedTransaction transaction(database);
        for (int i = 0; i < kSetListCount; ++i) {
            Db::Record record;
            record.set_data_type(Db::DATA_TYPE_SOUND_LIST);
            char name[32];
            std::snprintf(name, sizeof name, "Set List %05d", i);
            record.mutable_info()->set_name(name);
            record.mutable_info()->set_product("m52730");
            record.mutable_info()->set_uuid(Uuid::Parse(NextUuid()).ToBuffer());
            database.WriteRecord(record);
        }
        transaction.commit = true;
    }

    void Drain()
    {
        if (mProcessor == nullptr || mProcessor->GetLink() == nullptr)
            return;
        while (!mProcessor->GetLink()->WaitUntilSent(0))
            mProcessor->GetLink()->Poll();
    }

    // The browser on the set lists, for a row-id parameter of our own.
    CommonPanel::DatabaseSelectScreenPage& OpenSetListBrowser()
    {
        auto lock = Lock();
        auto& browser = PageAt<CommonPanel::DatabaseSelectScreenPage>(CommonPanel::kSoundBrowserPage);
        browser.Setup(kSetListType, mSetList.get(), "", Db::SearchCondition(), true);
        Pages().PushPage(CommonPanel::kSoundBrowserPage, PageLocation{});
        return browser;
    }

    using SoundPagesRig::Advance;
    using SoundPagesRig::Lock;
    using SoundPagesRig::mNow;
    using SoundPagesRig::Press;
    using SoundPagesRig::Release;
    using SoundPagesRig::Service;
    using SoundPagesRig::ShowPage;
    using SoundPagesRig::Tap;
    using SoundPagesRig::Turn;
    using SoundPagesRig::kPerform;

    void TestBody() override {}

    PanelObjectScreenHardware<128, 64>* mHardware = nullptr;
    // The same screen when it records.
    RecordingHardwareScreen* mRecording = nullptr;
    // When the screen that does not record queued its last command.
    std::chrono::steady_clock::time_point mLastCommand;
    std::unique_ptr<PanelMessageProcessor> mProcessor;
    std::vector<std::unique_ptr<PanelObjectLedHardware>> mHardwareLeds;
    SinkControllers mControllersSink;
    std::unique_ptr<ServerObject> mSetListOwner;
    std::unique_ptr<DatabaseIdParameter> mSetList;
    bool mHardwareScreen;
    bool mRecordingScreen;
    bool mBuilt = false;

    // The parameter a set list is chosen in.
    void AddSetListParameter()
    {
        mSetListOwner = std::make_unique<ServerObject>("Set List Choice");
        mSetList = std::make_unique<DatabaseIdParameter>();
        mSetListOwner->AddParameter(mSetList.get(), "Set List",
                                   DatabaseSelectorParameterDescriptor::GetForDataType(Db::DATA_TYPE_SOUND_LIST),
                                   ParameterValue(std::int64_t{0}));
    }
};

// ----- The browser's scroll step -----

void BM_BrowserScrollStep(benchmark::State& state)
{
    PagesWorld world(false);
    if (!world.Build()) {
        state.SkipWithError("no world");
        return;
    }
    world.AddSetListParameter();
    auto& browser = world.OpenSetListBrowser();
    world.Service();
    int loads = browser.GetLoadCount();
    std::int64_t last = 0;
    for (auto _ : state) {
        world.Turn(1);
        world.Advance(CommonPanel::DatabaseSelectScreenPage::kLoadDelayMs);
    }
    {
        auto lock = world.Lock();
        last = world.mSetList->GetValue().GetAsInt64();
        state.counters["records"] = static_cast<double>(browser.GetListInterface().GetCount());
    }
    state.counters["loads"] = static_cast<double>(browser.GetLoadCount() - loads);
    state.counters["row_set"] = last != 0 ? 1.0 : 0.0;
}

void BM_ViewReadFive(benchmark::State& state)
{
    PagesWorld world(false);
    if (!world.Build()) {
        state.SkipWithError("no world");
        return;
    }
    world.AddSetListParameter();
    auto& browser = world.OpenSetListBrowser();
    world.Service();
    SoundDatabaseView* view = browser.GetListInterface().GetView();
    const int count = browser.GetListInterface().GetCount();
    int start = 0;
    google::protobuf::RepeatedPtrField<SoundDatabase::Record> records;
    for (auto _ : state) {
        records.Clear();
        view->ReadRecords(&records, 5, start);
        benchmark::DoNotOptimize(records);
        start = (start + 1) % (count - 5);
    }
    state.counters["records"] = static_cast<double>(count);
    state.counters["read"] = static_cast<double>(records.size());
}

BENCHMARK(BM_BrowserScrollStep)->Iterations(kScrollSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewReadFive)->Iterations(kScrollSteps)->Unit(benchmark::kMicrosecond);

// ----- The Perform page's button -----

// The state both cases start from: the Pitch page shown, the link drained.
void ShowPitchPage(PagesWorld& world)
{
    world.ShowPage(CommonPanel::kPitchPage, 0, 0);
    world.Drain();
}

// The Perform button's release, as long after the press as a tap; its time.
double ReleasePerform(PagesWorld& world)
{
    world.mNow += 30;
    const auto start = std::chrono::steady_clock::now();
    world.Release(PagesWorld::kPerform);
    const auto end = std::chrono::steady_clock::now();
    world.mNow += 250;
    return std::chrono::duration<double>(end - start).count();
}

// Shows another page, then records the calls of the Perform button's press.
void RecordPerformPage(PagesWorld& world)
{
    ShowPitchPage(world);
    world.mRecording->calls.clear();
    world.mRecording->recording = true;
    world.Press(PagesWorld::kPerform);
    world.mRecording->recording = false;
    ReleasePerform(world);
    world.Drain();
}

void BM_PerformPageButton(benchmark::State& state)
{
    PagesWorld world(true);
    if (!world.Build()) {
        state.SkipWithError("no world");
        return;
    }
    std::uint64_t commands = 0;
    double handled = 0.0;
    double released = 0.0;
    for (auto _ : state) {
        ShowPitchPage(world);
        const std::uint64_t before = world.mHardware->GetCommandCount();
        const auto start = std::chrono::steady_clock::now();
        world.Press(PagesWorld::kPerform);
        const auto end = std::chrono::steady_clock::now();
        commands = world.mHardware->GetCommandCount() - before;
        if (commands == 0) {
            state.SkipWithError("the press queued no command");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(world.mLastCommand - start).count());
        handled += std::chrono::duration<double>(end - start).count();
        released += ReleasePerform(world);
        world.Drain();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["commands"] = static_cast<double>(commands);
    // To the return of the press's handling (after its last command: the
    // navigation LEDs, the other listeners of the button, the lock's release).
    state.counters["handled_us"] = handled * 1e6 / iterations;
    state.counters["release_us"] = released * 1e6 / iterations;
}

void BM_PerformPageReplay(benchmark::State& state)
{
    PagesWorld world(true, true);
    if (!world.Build()) {
        state.SkipWithError("no world");
        return;
    }
    RecordPerformPage(world);
    const std::vector<Benchmarks::RecordedCall>& calls = world.mRecording->calls;
    Benchmarks::TimeReplayToLastCommand(
        state, calls, *world.mProcessor->GetLink(), [&world] { world.Drain(); }, [&world] { ShowPitchPage(world); });
    // The page's bytes and their time on the link (the replayed commands,
    // counted as the replay counted them).
    const double commands = state.counters["commands"];
    Benchmarks::SetRedrawCounters(state, static_cast<std::uint64_t>(commands), calls);
}

BENCHMARK(BM_PerformPageButton)->UseManualTime()->Iterations(kDrainedIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerformPageReplay)->UseManualTime()->Iterations(kDrainedIterations)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
