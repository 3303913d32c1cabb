// The screen toolkit over the landed product, in process: an engine set up
// as the program sets up its own (the rig's), the default performance bent
// into the instrument's four layers, periods running on a thread of their
// own as "Main Audio" runs them, edits drained on "Edit Transaction"; a test
// panel on the emulated controllers whose pages are built from toolkit
// pieces bound to the performance (a local list field, a mapped list field
// on "Octave Shift", an object list field on "Transpose", a text field on
// the performance's name, the envelope graphic on the first layer's
// amplifier envelope). The panel script drives it through the real panel
// link; each step's screen matches its golden (tests/data/Goldens/
// ToolkitEndToEnd). An undo as the undo service runs it restores the name
// and the screen follows; an attack time set by another thread, as an RPC
// worker sets it, redraws the envelope once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "UI/Panel/AdsrGraphic.h"
#include "UI/Panel/CustomValueMappingListBoxField.h"
#include "UI/Panel/Hardware/ToolkitGoldenRig.h"
#include "UI/Panel/LocalListBoxField.h"
#include "UI/Panel/ObjectListBoxField.h"
#include "platform/PerformanceTestRig.h"

namespace Quorvane::Tessal8 {
namespace {

using namespace Testing::PanelTesting;
using namespace CommonPanel;

constexpr int kEnvelopePage = 12;
constexpr const char* kAmpEnvelope = "Tracks|0|Object|Program|Patches|0|Object|Voice|Amp EG";

class Tessal8ToolkitEndToEndGoldenTest : public Testing::PerformanceTestRig {
protected:
    void RegisterAlgorithms(EffectAlgorithmManager& manager) override { RegisterEffectAlgorithms(manager); }

    void SetUp() override
    {
        PerformanceTestRig::SetUp();
        if (HasFatalFailure())
            return;
        Tessal8Conformance().ConformRecalledPerformance(*mPerformance);
        ASSERT_EQ(mPerformance->GetTracks().GetSignalCount(), 4);
        mPerformance->FindChildByName("Name")->SetValue(ParameterValue("Init Perf"), Object::DIRECT);
        mEnvelope = dynamic_cast<ServerObject*>(mPerformance->FindObjectByPath(kAmpEnvelope));
        ASSERT_NE(mEnvelope, nullptr);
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
        if (mPanel) {
            EXPECT_EQ(mPanel->GetScreen(0)->GetAudioThreadDrawRefusals(), 0) << "no drawing on an audio thread";
            mPanel->GetThread().Post([this] {
                if (mAdsr)
                    mAdsr->Bind(nullptr, 0);
                if (mPage != nullptr)
                    mPage->DetachAllFields();
            });
            EXPECT_TRUE(mHost->Sync(10000));
        }
        mAdsr.reset();
        mRunner.reset();
        mHost.reset();
        mPanel.reset();
        if (mEditThread)
            mEditThread->Stop(5000);
        mEditThread.reset();
        TovikPi::MicroControllers::Install(nullptr);
        UndoableAction::SetObjectFinder(nullptr);
        SharedThreadTimer::UseTestClock(false);
        if (mPump.joinable()) {
            mStopPump.store(true, std::memory_order_release);
            mPump.join();
        }
        mServer.reset();
        PerformanceTestRig::TearDown();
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
        // The undo steps find their objects from the performance down.
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(mPerformance.get()));
        TovikPi::MicroControllers::Install(&mControllers);
        mEditThread = std::make_unique<EditTransactionThread>(*mContext);
        mEditThread->Start();
        mServer = std::make_unique<Server>(mContext->GetServerRoot(), "_toolkitendtoend._tcp");
        mPanel = std::make_unique<ToolkitPanel>([this](ToolkitPanel& panel, PanelObjectScreen& screen) {
            MakePages(panel, screen);
        });
        mPanel->onSetup = [this](ToolkitPanel& panel) { BindPages(panel); };
        mPanel->SetClock([] { return SharedThreadTimer::NowMs(); });
        mPanel->SetShiftInput(kToolkitShift);
        mPanel->SetEnterInput(kToolkitEnter);
        mPanel->SetShiftLed(4);
        mPanel->SetServer(mServer.get());
        mPanel->Attach(std::make_unique<PanelHardwareDelegate>(*mPanel, ToolkitHardwareDescription()));
        mHost = std::make_unique<PanelHardwareScriptHost>(*mPanel, mPanel->Delegate());
        ASSERT_TRUE(mPanel->Delegate().Start(&mControllers));
        mPanel->Start();
        mRunner = std::make_unique<TovikPi::PanelScriptRunner>(
            mControllers, *mHost,
            TovikPi::PanelScriptRunner::Options{
                mFolder, 10000, (TestSupport::SourceRoot() / "tests" / "data" / "Goldens" / "ToolkitEndToEnd").string()});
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
    std::string mFolder;
    TovikPi::EmulatedMicroControllers mControllers;
    std::unique_ptr<EditTransactionThread> mEditThread;
    std::unique_ptr<Server> mServer;
    std::unique_ptr<ToolkitPanel> mPanel;
    std::unique_ptr<PanelHardwareScriptHost> mHost;
    std::unique_ptr<TovikPi::PanelScriptRunner> mRunner;
    TestFieldPage* mPage = nullptr;
    std::unique_ptr<AdsrGraphic> mAdsr;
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

TEST_F(Tessal8ToolkitEndToEndGoldenTest, AnAttackTimeSetByAWorkerRedrawsTheEnvelopeOnce)
{
    ASSERT_TRUE(mPanel);
    OnPanelThread([this] {
        mPanel->Manager().ShowPage(PageLocation{kEnvelopePage, -1, -1, -1}, false);
        mAdsr->Bind(mEnvelope, 1);
    });
    EXPECT_TRUE(Run("advance-clock 50\nsync\nexpect-screen amp-envelope"));
    EXPECT_EQ(mAdsr->GetDrawCount(), 1);
    Object* attack = mEnvelope->FindChildByName("Attack Time");
    ASSERT_NE(attack, nullptr);
    AsAWorker([&] {
        const ValueDescriptor* descriptor = attack->GetParameterDescriptor();
        ASSERT_NE(descriptor, nullptr);
        attack->SetValue(descriptor->GetMaximumValue(), Object::EDIT);
    });
    EXPECT_TRUE(Run("advance-clock 49\nsync"));
    EXPECT_EQ(mAdsr->GetDrawCount(), 1) << "coalesced: not before 50 ms";
    EXPECT_TRUE(Run("advance-clock 1\nsync\nexpect-screen amp-envelope-long-attack"));
    EXPECT_EQ(mAdsr->GetDrawCount(), 2);
}

} // namespace
} // namespace Quorvane::Tessal8
