// The screen toolkit over the landed product, in process: an engine set up
// as the program sets up its own (the rig's), the performance recalled from
// the factory defaults the defaults writer makes and bent into the
// instrument's four layers, periods running on a thread of their
// own as "Main Audio" runs them, edits drained on "Edit Transaction"; a test
// panel on the emulated controllers whose pages are built from toolkit
// pieces bound to the performance (a local list field, a mapped list field
// on "Octave Shift", an object list field on "Transpose", a text field on
// the performance's name, the envelope graphic on the first layer's
// amplifier envelope). The panel script drives it through the real panel
// link; each step's screen matches its golden (tests/data/Goldens/
// ToolkitEndToEnd); the front panel's timed popup, shown through its popup
// calls as the product service makes them, hides on the test clock or at
// once and leaves the page's golden. An undo as the undo service runs it
// restores the name and the screen follows; an attack time set by another thread, as an RPC
// worker sets it, redraws the envelope once. A layer page holds a database
// field on the track's program and a value bar fed with the layer's
// amplifier level: a program change from an external port, through the
// product object's MIDI router and the panel's favourites, loads another program of
// a sound library on the rig's data root (records of our own), and the field
// shows its name. The real server runs on a free port pair: the Python
// client of the RPC tests reads the new name and values back, its undo
// through the undo service restores the name and the screen follows, and an
// attack time it sets redraws the envelope once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bank/Program.pb.h"
#include "Bank/ProgramChangeLibraryRecords.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "MIDI/MidiMessageSource.h"
#include "Products/Common/MainLib/MidiRouter.h"
#include "Products/Common/MainLib/Panel/CommonPageSetup.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "Storage/DefaultsManager.h"
#include "Storage/ServerObjectListener.h"
#include "Storage/StoredFile.h"
#include "Storage/UndoManager.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "UI/Panel/AdsrGraphic.h"
#include "UI/Panel/CustomValueMappingListBoxField.h"
#include "UI/Panel/DatabaseSelectNameValueField.h"
#include "UI/Panel/Hardware/ToolkitGoldenRig.h"
#include "UI/Panel/LocalListBoxField.h"
#include "UI/Panel/ObjectListBoxField.h"
#include "UI/Panel/TimedPopupMessage.h"
#include "UI/Panel/ValueDisplayBar.h"
#include "TestSupport/FreeLoopbackPort.h"
#include "TestSupport/ToolRun.h"
#include "FactoryDefaultsWriter/FactoryDefaultsWriter.h"
#include "platform/ContextObjectPools.h"
#include "platform/PerformanceTestRig.h"
#include "rpcz/Server/QRBServer.h"

namespace Quorvane::Tessal8 {
namespace {

using namespace Testing::PanelTesting;
using namespace CommonPanel;

constexpr int kEnvelopePage = 12;
constexpr int kLayerPage = 13;
constexpr const char* kAmpEnvelope = "Tracks|0|Object|Program|Patches|0|Object|Voice|Amp EG";
constexpr const char* kAmpLevel = "Tracks|0|Object|Program|Patches|0|Object|Voice|Amp|Level";
constexpr const char* kTrackProgram = "Tracks|0|Object|Program";
namespace Db = ZarnProtocolMessage::SoundDatabase;

// Feeds a value bar (0 to 1) with a parameter's control position, as a
// page does.
class ValueBarFeed final : public ServerObjectListener {
public:
    explicit ValueBarFeed(ValueDisplayBar& bar) : mBar(bar) {}
    void ObjectValueChanged(Object* object) override { mBar.SetValue(PositionOf(*object)); }
    static float PositionOf(Object& object)
    {
        const auto* descriptor = dynamic_cast<const ParameterDescriptor*>(object.GetParameterDescriptor());
        return descriptor != nullptr ? descriptor->ConvertValueToControlPosition(object.GetValue()) : 0.0f;
    }

private:
    ValueDisplayBar& mBar;
};

class Tessal8ToolkitEndToEndGoldenTest : public Testing::PerformanceTestRig {
protected:
    void RegisterAlgorithms(EffectAlgorithmManager& manager) override { RegisterEffectAlgorithms(manager); }

    void SetUp() override
    {
        // The factory defaults as the writer makes them for the rig's bank,
        // written while no engine context lives, into a data root of their
        // own; the rig's data root takes them once its context exists.
        char pattern[] = "/tmp/toolkit-factory-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string factory = pattern;
        std::string error;
        const bool written = QuorvaneTools::WriteFactoryDefaults(factory, kOwner, kBank, &error);
        PerformanceTestRig::SetUp();
        if (written) {
            std::filesystem::create_directories(QuorvaneTools::FactoryDefaultsFolder(Root()));
            std::filesystem::copy(QuorvaneTools::FactoryDefaultsFolder(factory), QuorvaneTools::FactoryDefaultsFolder(Root()),
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        }
        std::error_code ignored;
        std::filesystem::remove_all(factory, ignored);
        ASSERT_TRUE(written) << error;
        if (HasFatalFailure())
            return;
        // The performance recalls the factory default, as a new performance
        // of the program does, then takes the instrument's four layers.
        DefaultsManager::GetInstance()->LoadAll();
        mFactoryDefaultsLoaded = true;
        ASSERT_TRUE(DefaultsManager::GetInstance()->HasDefaultSettings(*mPerformance));
        ASSERT_TRUE(mPerformance->RecallDefaultSettings());
        Tessal8Conformance().ConformRecalledPerformance(*mPerformance);
        ASSERT_EQ(mPerformance->GetTracks().GetSignalCount(), 4);
        mPerformance->FindChildByName("Name")->SetValue(ParameterValue("Init Perf"), Object::DIRECT);
        mEnvelope = dynamic_cast<ServerObject*>(mPerformance->FindObjectByPath(kAmpEnvelope));
        ASSERT_NE(mEnvelope, nullptr);
        OpenLibrary();
        if (HasFatalFailure())
            return;
        // Program changes from the database read the library's records; the
        // loaders run on threads of their own, as on "Engine BG Task".
        ProgramChangeServices::Install(*mContext, &mRecords, [this](ProgramChangeServices::Task task) {
            std::lock_guard<std::mutex> lock(mLoadersMutex);
            mLoaders.emplace_back([this, task = std::move(task)] {
                Context::ScopedInstall install(mContext.get());
                task();
            });
        });
        // The product object takes its place in the block schedule (an
        // external port's program change goes to it) and makes its MIDI
        // router, which hands program changes to the panel's favourites.
        mProduct = std::make_unique<Product>();
        mProduct->AttachContext();
        mProduct->CreateMidiRouter();
        ASSERT_NE(mProduct->GetMidiRouter(), nullptr);
        StartActive();
        if (HasFatalFailure())
            return;
        // From here the periods run on a thread of their own, paced as the
        // null sink paces them, and nothing else runs periods.
        mPump = std::thread([this] {
            Context::ScopedInstall install(mContext.get());
            while (!mStopPump.load(std::memory_order_acquire)) {
                RunPeriodsOnly(1);
                std::this_thread::sleep_for(std::chrono::microseconds(1333));
            }
        });
        // This thread ran the periods so far and counts as the audio thread
        // that runs the blocks until the pump has run one: the panel, which
        // draws nothing on an audio thread, starts after that.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (mContext->IsOnAudioThread() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_FALSE(mContext->IsOnAudioThread());
        StartPanel();
    }

    void TearDown() override
    {
        // While periods run: a program change's loader ends with steps that
        // wait for a period, and so does the sounding-track manager's timer,
        // which holds the tree lock that the server's teardown takes.
        {
            std::lock_guard<std::mutex> lock(mLoadersMutex);
            for (std::thread& loader : mLoaders)
                loader.join();
            mLoaders.clear();
        }
        if (mPanel) {
            EXPECT_EQ(mPanel->GetScreen(0)->GetAudioThreadDrawRefusals(), 0) << "no drawing on an audio thread";
            if (CommonProduct::MidiRouter* router = mProduct ? mProduct->GetMidiRouter() : nullptr)
                router->SetFrontPanel(nullptr);
            mPanel->GetThread().Post([this] {
                if (mAdsr)
                    mAdsr->Bind(nullptr, 0);
                mLevelFeed.reset();
                if (mBar)
                    mBar->Cancel();
                if (mLayerPage != nullptr)
                    mLayerPage->DetachAllFields();
                if (mPage != nullptr)
                    mPage->DetachAllFields();
                mPopup.reset();
            });
            EXPECT_TRUE(mHost->Sync(10000));
        }
        mAdsr.reset();
        mBar.reset();
        mRunner.reset();
        mHost.reset();
        mPanel.reset();
        if (mEditThread)
            mEditThread->Stop(5000);
        mEditThread.reset();
        TovikPi::MicroControllers::Install(nullptr);
        UndoableAction::SetObjectFinder(nullptr);
        SharedThreadTimer::UseTestClock(false);
        // The product leaves the schedule while periods still run (the
        // schedule changes its stages between periods).
        if (mProduct) {
            mProduct->Destroy();
            mProduct.reset();
        }
        mServer.reset();
        mPools.reset();
        if (mPump.joinable()) {
            mStopPump.store(true, std::memory_order_release);
            mPump.join();
        }
        if (mContext)
            ProgramChangeServices::Install(*mContext, nullptr);
        PerformanceTestRig::TearDown();
        SoundLibrary::DeleteInstance();
        // The factory defaults leave with the rig's data root.
        if (mFactoryDefaultsLoaded) {
            DefaultsManager::GetInstance()->Forget("Performance");
            DefaultsManager::GetInstance()->Forget("Program");
        }
        std::error_code ignored;
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder, ignored);
    }

    void StartPanel()
    {
        char pattern[] = "/tmp/toolkit-end-to-end-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
        SharedThreadTimer::UseTestClock(true);
        TovikPi::MicroControllers::Install(&mControllers);
        mEditThread = std::make_unique<EditTransactionThread>(*mContext);
        mEditThread->Start();
        StartServer();
        // The undo steps find their objects from the performance down (the
        // program's server finds them from its root, where the program's
        // current performance sits).
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(mPerformance.get()));
        mPanel = std::make_unique<ToolkitPanel>([this](ToolkitPanel& panel, PanelObjectScreen& screen) {
            MakePages(panel, screen);
        });
        mPanel->onSetup = [this](ToolkitPanel& panel) { BindPages(panel); };
        // The favourites of this test: program n is the library's program n.
        mPanel->onFavorite = [this](int program) {
            if (program < 0 || program >= static_cast<int>(mProgramRows.size()))
                return;
            if (Object* container = mPerformance->FindObjectByPath(kTrackProgram))
                container->CopyFromDatabase(mProgramRows[static_cast<std::size_t>(program)], Object::DIRECT);
        };
        mPanel->SetClock([] { return SharedThreadTimer::NowMs(); });
        mPanel->SetShiftInput(kToolkitShift);
        mPanel->SetEnterInput(kToolkitEnter);
        mPanel->SetShiftLed(4);
        mPanel->SetServer(mServer.get());
        mPanel->Attach(std::make_unique<PanelHardwareDelegate>(*mPanel, ToolkitHardwareDescription()));
        mHost = std::make_unique<PanelHardwareScriptHost>(*mPanel, mPanel->Delegate());
        ASSERT_TRUE(mPanel->Delegate().Start(&mControllers));
        mPanel->Start();
        if (CommonProduct::MidiRouter* router = mProduct ? mProduct->GetMidiRouter() : nullptr)
            router->SetFrontPanel(mPanel.get());
        mRunner = std::make_unique<TovikPi::PanelScriptRunner>(
            mControllers, *mHost,
            TovikPi::PanelScriptRunner::Options{
                mFolder, 10000, (TestSupport::SourceRoot() / "tests" / "data" / "Goldens" / "ToolkitEndToEnd").string()});
    }

    // The program's server on a free port pair (requests on the port,
    // notifications on the next), not announced.
    void StartServer()
    {
        mPools = std::make_unique<ContextObjectPools>(*mContext);
        mServer = std::make_unique<QRBServer>(*mContext);
        mServer->SetObjectPoolFinder(mPools.get());
        for (int attempt = 0; attempt < 20 && !mServer->IsRunning(); ++attempt) {
            const int port = Testing::FreeLoopbackPort();
            if (port > 0)
                mServer->Start(port, "Toolkit End To End", false);
        }
        ASSERT_TRUE(mServer->IsRunning()) << "no free port pair for the server";
    }

    // Why the Python client cannot run here; empty when it can: an
    // interpreter with zmq and protobuf, and the schema's modules of the
    // build (beside the test program).
    std::string PythonClientMissing()
    {
        const std::filesystem::path modules = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "python";
        if (!std::filesystem::is_directory(modules / "API" / "Message"))
            return "no generated Python modules in " + modules.string();
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            if (TestSupport::RunTool({candidate, "-c", "import zmq, google.protobuf"}, "/dev/null", false).status == 0) {
                mPython = candidate;
                mPythonPath = modules.string() + ":" + (TestSupport::SourceRoot() / "tests" / "rpcz" / "python").string();
                return {};
            }
        }
        return "no python3 with zmq and google.protobuf (python3-zmq, python3-protobuf)";
    }
    // The client's answers to `steps` (object_values.py), one line a step.
    std::vector<std::string> Client(const std::vector<std::string>& steps)
    {
        std::vector<std::string> arguments = {"env", "PYTHONPATH=" + mPythonPath, "PYTHONDONTWRITEBYTECODE=1", mPython,
                                              (TestSupport::SourceRoot() / "tests" / "rpcz" / "python" / "object_values.py").string(),
                                              std::to_string(mServer->GetPort())};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        const TestSupport::ToolRun run = TestSupport::RunTool(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        return run.Lines();
    }
    static std::string IdOf(Object* object)
    {
        auto* server = dynamic_cast<ServerObject*>(object);
        return server != nullptr ? std::to_string(server->GetID()) : "0";
    }

    void MakePages(ToolkitPanel& panel, PanelObjectScreen& screen)
    {
        auto* group = new PanelScreenPageGroupWithTitleBar(&panel, &screen);
        group->SetTitleBar(11, 0, 0);
        mPage = new TestFieldPage(&panel, &screen, 0);
        mPage->SetTitle("Performance");
        auto* scope = new LocalListBoxField(mPage, "Scope", 13, 60, 66);
        scope->SetStrings({"Performance", "Layer"});
        mPage->SetField(0, scope);
        auto* octave = new CustomValueMappingListBoxField(mPage, "Octave", 1, 23, 60, 66);
        octave->AddEntry(-1, "Down");
        octave->AddEntry(0, "None");
        octave->AddEntry(1, "Up");
        mPage->SetField(1, octave);
        mPage->SetField(2, new ObjectListBoxNameValueField(mPage, "Transpose", 1, 33, 60, 66, nullptr));
        mPage->SetField(3, new TextNameField(mPage, "Name", 1, 43, 60, 66));
        group->SetPage(0, mPage);
        panel.Manager().SetPage(0, group);
        auto* envelopePage = new CanvasPage(&panel, &screen, {});
        envelopePage->SetTitle("A: Amp Env");
        panel.Manager().SetPage(kEnvelopePage, envelopePage);
        mAdsr = std::make_unique<AdsrGraphic>(&screen, envelopePage, PanelRect{2, 36, 124, 27});
        mLayerPage = new TestFieldPage(&panel, &screen, 0);
        mLayerPage->SetTitleBar(11, 0, 0);
        mLayerPage->SetTitle("A: Layer");
        auto* program = new AdjacentDatabasePresetNameValueField(mLayerPage, "Program", 1, 13, 40, 86);
        program->SetDataType(Db::DATA_TYPE_PROGRAM);
        mLayerPage->SetField(0, program);
        panel.Manager().SetPage(kLayerPage, mLayerPage);
        mBar = std::make_unique<ValueDisplayBar>(&screen, 0, PanelRect{2, 30, 124, 12}, 0, 1, 0.0f, 1.0f);
        // The front panel's timed popup, as the common page set-up makes it.
        mPopup = std::make_unique<TimedPopupMessage>(&screen);
    }

    // What the product service's ShowPopupMessage asks of the front panel,
    // on the panel's thread as the front panel runs its popup calls: one
    // line in the message rectangle, hidden after `timeMs` (-1: kept).
    void ShowFrontPanelPopup(const std::string& text, int timeMs)
    {
        OnPanelThread([this, text, timeMs] {
            const PanelRect rect = mPopup->GetMessageRect();
            mPopupCalls.ClearPopupLines();
            mPopupCalls.AddPopupLine(text);
            mPopupCalls.ShowPopup(rect.x, rect.y, rect.width, rect.height);
            if (timeMs != -1)
                mPopupCalls.StartPopupHideTimer(timeMs);
        });
    }
    bool PopupShown()
    {
        bool shown = false;
        OnPanelThread([this, &shown] { shown = mPopup->IsShown(); });
        return shown;
    }

    // The envelope page with the graphic bound to the first layer's
    // amplifier envelope, drawn 50 ms later.
    void ShowAmpEnvelope()
    {
        OnPanelThread([this] {
            mPanel->Manager().ShowPage(PageLocation{kEnvelopePage, -1, -1, -1}, false);
            mAdsr->Bind(mEnvelope, 1);
        });
        EXPECT_TRUE(Run("advance-clock 50\nsync\nexpect-screen amp-envelope"));
        EXPECT_EQ(mAdsr->GetDrawCount(), 1);
    }
    // After the attack time went to its maximum: one redraw, 50 ms later.
    void ExpectOneRedrawOfTheLongAttack()
    {
        EXPECT_TRUE(Run("advance-clock 49\nsync"));
        EXPECT_EQ(mAdsr->GetDrawCount(), 1) << "coalesced: not before 50 ms";
        EXPECT_TRUE(Run("advance-clock 1\nsync\nexpect-screen amp-envelope-long-attack"));
        EXPECT_EQ(mAdsr->GetDrawCount(), 2);
    }

    // Shows the layer page with its field on the track's program and the
    // bar fed with the amplifier level; the bar draws 20 ms later.
    void ShowLayerPage()
    {
        OnPanelThread([this] {
            mLayerPage->BindField(0, mPerformance->FindObjectByPath(kTrackProgram));
            mPanel->Manager().ShowPage(PageLocation{kLayerPage, -1, -1, -1}, false);
            auto* level = dynamic_cast<ServerObject*>(mPerformance->FindObjectByPath(kAmpLevel));
            ASSERT_NE(level, nullptr);
            mLevelFeed = std::make_unique<ValueBarFeed>(*mBar);
            mLevelFeed->SetServerObject(level, false);
            mBar->SetValue(ValueBarFeed::PositionOf(*level));
        });
        EXPECT_TRUE(Run("advance-clock 20\nsync"));
    }
    // Waits until the bar has drawn `count` times (on "Edit Transaction").
    bool WaitForBarDraws(int count)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (mBar->GetDrawCount() < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        return mBar->GetDrawCount() >= count;
    }

    // A sound library on the rig's data root with two programs of our own,
    // each stored as the current program under its record's name.
    void OpenLibrary()
    {
        // The context opened the library on the rig's data root.
        SoundLibrary& library = *SoundLibrary::GetInstance();
        if (library.GetDatabase() == nullptr) {
            ASSERT_TRUE(library.OpenDatabase());
        }
        ZarnProtocolMessage::Program stored;
        GetProgram().Store(stored);
        const char* const names[] = {"Warm Pad", "Cold Lead"};
        for (std::uint8_t n = 0; n < 2; ++n) {
            Db::Record record;
            record.set_data_type(Db::DATA_TYPE_PROGRAM);
            ZarnProtocolMessage::ObjectInfo& info = *record.mutable_info();
            info.set_name(names[n]);
            Uuid::Bytes bytes{};
            bytes[0] = 0x56;
            bytes[15] = static_cast<std::uint8_t>(n + 1);
            info.set_uuid(Uuid(bytes).ToBuffer());
            const std::int64_t rowId = library.GetDatabase()->WriteRecordGetRowId(record);
            ASSERT_GT(rowId, 0);
            stored.set_name(names[n]);
            ASSERT_TRUE(StoredFile::Write(library.FindStoredObject(Uuid(bytes)), "Program",
                                          ZarnProtocolMessage::Program::CURRENT_VERSION, stored, &info));
            mProgramRows.push_back(rowId);
        }
    }
    std::string TrackProgramName()
    {
        ObjectTreeLock::ReadGuard tree(mContext->GetObjectTreeLock());
        Object* container = mPerformance->FindObjectByPath(kTrackProgram);
        Object* name = container != nullptr ? container->FindChildByName("Name") : nullptr;
        return name != nullptr ? name->GetValue().GetString() : std::string();
    }

    void BindPages(ToolkitPanel& panel)
    {
        mPage->BindField(1, mPerformance->FindChildByName("Octave Shift"));
        mPage->BindField(2, mPerformance->FindChildByName("Transpose"));
        mPage->BindField(3, mPerformance->FindChildByName("Name"));
        panel.Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    }

    ::testing::AssertionResult Run(const std::string& script)
    {
        const auto result = mRunner->Run(script);
        if (result.ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << result.error;
    }
    void OnPanelThread(std::function<void()> work)
    {
        mPanel->GetThread().Post(std::move(work));
        EXPECT_TRUE(mHost->Sync(10000));
    }
    // What an RPC worker does: the work under the tree's write lock on a
    // thread of its own.
    void AsAWorker(const std::function<void()>& work)
    {
        std::thread worker([&] {
            Context::ScopedInstall install(mContext.get());
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            work();
        });
        worker.join();
    }
    std::string PerformanceName()
    {
        ObjectTreeLock::ReadGuard tree(mContext->GetObjectTreeLock());
        return mPerformance->FindChildByName("Name")->GetValue().GetString();
    }
    int IntOf(const char* name)
    {
        ObjectTreeLock::ReadGuard tree(mContext->GetObjectTreeLock());
        return mPerformance->FindChildByName(name)->GetValue().GetAsInt();
    }

    std::thread mPump;
    std::atomic<bool> mStopPump{false};
    ServerObject* mEnvelope = nullptr;
    bool mFactoryDefaultsLoaded = false;
    std::string mPython;
    std::string mPythonPath;
    std::string mFolder;
    TovikPi::EmulatedMicroControllers mControllers;
    std::unique_ptr<EditTransactionThread> mEditThread;
    std::unique_ptr<ContextObjectPools> mPools;
    std::unique_ptr<QRBServer> mServer;
    std::unique_ptr<ToolkitPanel> mPanel;
    std::unique_ptr<PanelHardwareScriptHost> mHost;
    std::unique_ptr<TovikPi::PanelScriptRunner> mRunner;
    TestFieldPage* mPage = nullptr;
    std::unique_ptr<AdsrGraphic> mAdsr;
    TestFieldPage* mLayerPage = nullptr;
    std::unique_ptr<ValueDisplayBar> mBar;
    std::unique_ptr<ValueBarFeed> mLevelFeed;
    std::unique_ptr<TimedPopupMessage> mPopup;
    FrontPanelPopupCalls mPopupCalls{mPopup};
    ProgramChangeLibraryRecords mRecords;
    std::vector<std::int64_t> mProgramRows;
    std::mutex mLoadersMutex;
    std::vector<std::thread> mLoaders;
    std::unique_ptr<Product> mProduct;
};

const char* const kNextField = "press Increment\nrelease Increment\n";

TEST_F(Tessal8ToolkitEndToEndGoldenTest, FieldsOnThePerformanceTheListPageAndTheMappedValue)
{
    ASSERT_TRUE(mPanel);
    EXPECT_TRUE(Run("sync\nexpect-screen performance-page"));
    // The mapped field's list: one up from "None" commits "Up".
    EXPECT_TRUE(Run(std::string(kNextField) + "turn Value 1\nsync\nexpect-screen octave-list"));
    EXPECT_TRUE(Run("turn Value 1\nsync\nadvance-clock 50\nsync\npress Enter\nrelease Enter\nsync\n"
                    "expect-screen performance-page-octave-up"));
    EXPECT_EQ(IntOf("Octave Shift"), 1);
    // The object list over the descriptor's values: three up.
    EXPECT_TRUE(Run(std::string(kNextField) + "turn Value 1\nsync\nturn Value 3\nsync\nadvance-clock 50\nsync\n"
                    "press Enter\nrelease Enter\nsync\nexpect-screen performance-page-transposed"));
    EXPECT_EQ(IntOf("Transpose"), 3);
}

TEST_F(Tessal8ToolkitEndToEndGoldenTest, TheFrontPanelsPopupShowsOverThePageAndHidesOnItsTimeOrAtOnce)
{
    ASSERT_TRUE(mPanel);
    EXPECT_TRUE(Run("sync\nexpect-screen performance-page"));
    // A timed popup: shown until its second is up on the test clock.
    ShowFrontPanelPopup("Performance saved", 1000);
    EXPECT_TRUE(Run("sync\nexpect-screen popup-performance-saved"));
    EXPECT_TRUE(Run("advance-clock 999\nsync\nexpect-screen popup-performance-saved"));
    EXPECT_TRUE(Run("advance-clock 1\nsync\nexpect-screen performance-page")) << "the page under the hidden popup";
    EXPECT_FALSE(PopupShown());
    // Shown again inside its time: the new line, and the time-out restarts.
    ShowFrontPanelPopup("Performance saved", 1000);
    EXPECT_TRUE(Run("advance-clock 600\nsync"));
    ShowFrontPanelPopup("Performance copied", 1000);
    EXPECT_TRUE(Run("advance-clock 600\nsync\nexpect-screen popup-performance-copied")) << "the first time-out was restarted";
    EXPECT_TRUE(Run("advance-clock 400\nsync\nexpect-screen performance-page"));
    // Kept until hidden: no time-out, then hidden at once.
    ShowFrontPanelPopup("Performance saved", -1);
    EXPECT_TRUE(Run("advance-clock 60000\nsync\nexpect-screen popup-performance-saved"));
    OnPanelThread([this] { mPopupCalls.HidePopup(); });
    EXPECT_TRUE(Run("sync\nexpect-screen performance-page")) << "hidden at once";
    EXPECT_FALSE(PopupShown());
    // The page is live under it: the encoder still edits the page.
    EXPECT_TRUE(Run(std::string(kNextField) + "turn Value 1\nsync\nexpect-screen octave-list"));
}

TEST_F(Tessal8ToolkitEndToEndGoldenTest, TheNameRenamedThroughTheTextEntryAndUndoneAsTheUndoServiceDoes)
{
    ASSERT_TRUE(mPanel);
    EXPECT_TRUE(Run(std::string(kNextField) + kNextField + kNextField +
                    "sync\npress Enter\nrelease Enter\nsync\nexpect-screen text-entry"));
    // The first character three up: "I" becomes "L"; then done.
    EXPECT_TRUE(Run("turn Value 3\nsync\nexpect-screen text-entry-typed"));
    EXPECT_TRUE(Run("press Enter\nrelease Enter\nsync\nexpect-screen performance-page-renamed"));
    EXPECT_EQ(PerformanceName(), "Lnit Perf");
    AsAWorker([this] { EXPECT_TRUE(mPerformance->GetUndoManager()->Undo()); });
    EXPECT_EQ(PerformanceName(), "Init Perf");
    EXPECT_TRUE(Run("sync\nexpect-screen performance-page-undone")) << "the screen follows the undo";
}

TEST_F(Tessal8ToolkitEndToEndGoldenTest, TheClientReadsTheNewNameAndValuesBackAndItsUndoRestoresTheName)
{
    ASSERT_TRUE(mPanel);
    if (const std::string missing = PythonClientMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    // The octave through its list, then the name through the text entry.
    EXPECT_TRUE(Run(std::string(kNextField) + "turn Value 1\nsync\nturn Value 1\nsync\nadvance-clock 50\nsync\n"
                    "press Enter\nrelease Enter\nsync\nexpect-screen performance-page-octave-up"));
    EXPECT_TRUE(Run(std::string(kNextField) + kNextField + "sync\npress Enter\nrelease Enter\nsync\n"
                    "turn Value 3\nsync\npress Enter\nrelease Enter\nsync"));
    ASSERT_EQ(PerformanceName(), "Lnit Perf");
    const std::string name = IdOf(mPerformance->FindChildByName("Name"));
    const std::string octave = IdOf(mPerformance->FindChildByName("Octave Shift"));
    const std::string transpose = IdOf(mPerformance->FindChildByName("Transpose"));
    EXPECT_EQ(Client({"get", name, "get", octave, "get", transpose}),
              (std::vector<std::string>{"string Lnit Perf", "int 1", "int 0"}));
    // The rename is the last undoable step: the undo service takes it back.
    auto* undo = dynamic_cast<UndoManager*>(mPerformance->GetUndoManager());
    ASSERT_NE(undo, nullptr);
    const std::string manager = std::to_string(undo->GetId());
    EXPECT_EQ(Client({"undo", manager, "get", name}), (std::vector<std::string>{"ok", "string Init Perf"}));
    EXPECT_EQ(PerformanceName(), "Init Perf");
    EXPECT_TRUE(Run("sync\nexpect-screen performance-page-undone-octave-up")) << "the screen follows the undo";
}

TEST_F(Tessal8ToolkitEndToEndGoldenTest, AnAttackTimeSetOverRpcRedrawsTheEnvelopeOnce)
{
    ASSERT_TRUE(mPanel);
    if (const std::string missing = PythonClientMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    ShowAmpEnvelope();
    Object* attack = mEnvelope->FindChildByName("Attack Time");
    ASSERT_NE(attack, nullptr);
    const ValueDescriptor* descriptor = attack->GetParameterDescriptor();
    ASSERT_NE(descriptor, nullptr);
    const ParameterValue maximum = descriptor->GetMaximumValue();
    const bool isInt = maximum.GetType() == ParameterValue::INT;
    const std::string id = IdOf(attack);
    const std::vector<std::string> answers =
        Client({isInt ? "set-int" : "set-float", id,
                isInt ? std::to_string(maximum.GetAsInt()) : std::to_string(maximum.GetAsFloat()), "get", id});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], "ok");
    EXPECT_EQ(answers[1].rfind(isInt ? "int " : "float ", 0), 0u) << answers[1];
    {
        ObjectTreeLock::ReadGuard tree(mContext->GetObjectTreeLock());
        EXPECT_EQ(attack->GetValue(), maximum) << "the client's value reached the envelope";
    }
    ExpectOneRedrawOfTheLongAttack();
}

TEST_F(Tessal8ToolkitEndToEndGoldenTest, AnAttackTimeSetByAWorkerRedrawsTheEnvelopeOnce)
{
    ASSERT_TRUE(mPanel);
    ShowAmpEnvelope();
    Object* attack = mEnvelope->FindChildByName("Attack Time");
    ASSERT_NE(attack, nullptr);
    AsAWorker([&] {
        const ValueDescriptor* descriptor = attack->GetParameterDescriptor();
        ASSERT_NE(descriptor, nullptr);
        attack->SetValue(descriptor->GetMaximumValue(), Object::EDIT);
    });
    ExpectOneRedrawOfTheLongAttack();
}

TEST_F(Tessal8ToolkitEndToEndGoldenTest, TheValueBarFollowsTheLayersAmplifierLevelOnTheEditThread)
{
    ASSERT_TRUE(mPanel);
    ShowLayerPage();
    ASSERT_TRUE(WaitForBarDraws(1));
    EXPECT_TRUE(mBar->WasLastDrawOnEditThread());
    EXPECT_TRUE(Run("sync\nexpect-screen layer-page"));
    Object* level = mPerformance->FindObjectByPath(kAmpLevel);
    ASSERT_NE(level, nullptr);
    // Two changes by a worker inside 20 ms draw once, with the last value.
    AsAWorker([&] {
        level->SetValue(ParameterValue(std::int32_t{20}), Object::EDIT);
        level->SetValue(ParameterValue(std::int32_t{40}), Object::EDIT);
    });
    EXPECT_TRUE(Run("advance-clock 19\nsync"));
    EXPECT_EQ(mBar->GetDrawCount(), 1) << "not before 20 ms";
    EXPECT_TRUE(Run("advance-clock 1\nsync"));
    ASSERT_TRUE(WaitForBarDraws(2));
    EXPECT_TRUE(mBar->WasLastDrawOnEditThread());
    EXPECT_TRUE(Run("sync\nexpect-screen layer-page-level-40"));
    EXPECT_EQ(mBar->GetDrawCount(), 2);
}

TEST_F(Tessal8ToolkitEndToEndGoldenTest, AProgramChangeFromAnExternalPortLoadsALibraryProgramAndTheFieldShowsItsName)
{
    ASSERT_TRUE(mPanel);
    ShowLayerPage();
    ASSERT_TRUE(WaitForBarDraws(1));
    const std::string before = TrackProgramName();
    EXPECT_NE(before, "Cold Lead");
    // Program 2 (index 1) on channel 1 from an external port (source 2).
    MidiMessageContext external;
    external.kind = kMidiSourceExternal;
    ASSERT_TRUE(Schedule().GetMidiInput().Push(external, MidiMessage(0xC0, 1, 0)));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TrackProgramName() != "Cold Lead" && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(TrackProgramName(), "Cold Lead");
    ASSERT_EQ(mPanel->favorites.size(), 1u);
    EXPECT_EQ(mPanel->favorites[0][3], 1) << "the router handed the program over";
    EXPECT_TRUE(Run("advance-clock 20\nsync\nexpect-screen layer-page-cold-lead")) << "the field shows the new name";
}

} // namespace
} // namespace Quorvane::Tessal8
