// The modulation, envelope, lane and vector-envelope pages on the
// tessaloom's panel hardware over the emulated controllers: the panel link,
// the message processor and the panel's thread run, a panel script presses
// and turns the product's inputs by name, and every sub-page and popup of
// the group is compared pixel for pixel with its golden
// (tests/data/Goldens/Pages; `make goldens` writes them). The timers run on
// the test clock, so a timed popup stays until the script advances it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Engine/Context/EditTransactionThread.h"
#include "Products/Common/MainLib/Panel/ModProcessorPages.h"
#include "Products/Common/MainLib/Panel/SequencerLaneUtilityPage.h"
#include "Products/Tessal8/MainLib/Panel/PagesRig.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelHardware.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "UI/Panel/LocalNumberNameValueField.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/PanelScriptRunner.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace PagesGoldenTests {

using Utility = CommonPanel::SequencerLaneScreenPage::UtilityPage;
constexpr int kPitch = 3;

class PagesGoldenTest : public PagesRig {
protected:
    void SetUp() override
    {
        PagesRig::SetUp();
        MakeMacroKnobs();
        // Layer A's first velocity layer plays a wave sequence.
        Set(At(Track(0), std::string(kZone) + "|Type"), 1);
        mScreens = std::filesystem::path(mRoot) / "screens";
        std::filesystem::create_directories(mScreens);
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            hardware = std::make_unique<Tessal8Panel::Tessal8PanelHardware>(0, &controllers, rootObject.get());
        }
        ASSERT_TRUE(hardware->HasHardware());
        hardware->SetServer(&server);
        hardware->SetSystemPreferences(preferences.get());
        hardware->SetUndoableEdits(false);
        // The panel's time is the timers' test clock, moved on past the
        // panel's construction (its page changes count from then).
        hardware->SetClock([] { return SharedThreadTimer::NowMs(); });
        ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(10000));
        MakeCurrent();
        editThread.Start();
        hardware->Start();
        TovikPi::PanelScriptRunner::Options options;
        options.screenFolder = mScreens.string();
        options.goldenFolder = (TestSupport::SourceRoot() / "tests" / "data" / "Goldens" / "Pages").string();
        runner = std::make_unique<TovikPi::PanelScriptRunner>(controllers, hardware->GetScriptHost(), options);
        ASSERT_TRUE(Run("sync"));
        // The page buttons act from a shown page (the perform page is not
        // this group's): the envelope page to begin with.
        Show(CommonPanel::kEnvelopePage, 0);
    }
    void TearDown() override
    {
        runner.reset();
        if (hardware) {
            hardware->Stop();
            hardware.reset();
        }
        editThread.Stop(5000);
        PagesRig::TearDown();
    }
    PanelObjectScreen* PagesScreen() override { return hardware->GetMainScreen(); }

    // The script, then a sync: the panel has handled all of it.
    ::testing::AssertionResult Run(const std::string& script)
    {
        const TovikPi::PanelScriptRunner::ScriptResult result = runner->Run(script + "\nsync");
        if (result.ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << result.error;
    }
    // The screen, once the panel has handled everything, against its golden;
    // the picture is a valid PNG by pngcheck too.
    ::testing::AssertionResult Screen(const std::string& name)
    {
        if (const auto compared = Run("sync\nexpect-screen " + name); !compared)
            return compared;
        if (!Run("save " + name))
            return ::testing::AssertionFailure() << "cannot save " << name;
        const TestSupport::ToolRun check = TestSupport::RunTool({"pngcheck", (mScreens / (name + ".png")).string()});
        if (check.status != 0)
            return ::testing::AssertionFailure() << check.Transcript();
        return ::testing::AssertionSuccess();
    }
    // A press and release, then a quarter of a second (page buttons take
    // one page change per 200 ms).
    static std::string Tap(const std::string& input)
    {
        return "press \"" + input + "\"\nrelease \"" + input + "\"\nsync\nadvance-clock 250\nsync\n";
    }
    static std::string With(const std::string& modifier, const std::string& input)
    {
        return "press \"" + modifier + "\"\npress \"" + input + "\"\nrelease \"" + input + "\"\nrelease \"" + modifier +
               "\"\nsync\nadvance-clock 250\nsync\n";
    }
    // Work as the panel does it: under the object-tree lock, then the
    // panel's own work.
    void AsThePanel(const std::function<void()>& work)
    {
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            work();
        }
        ASSERT_TRUE(Run("sync"));
    }
    void Show(int page, int subPage, int field = -1)
    {
        ShowPage(page, subPage, field);
        ASSERT_TRUE(Run("sync"));
    }
    Object* Cutoff() { return At(Voice(), "Filter|Object|Frequency"); }
    Object* ModulationWithSource(Object* target, int source)
    {
        ObjectTreeLock::ReadGuard tree(context.GetObjectTreeLock());
        for (int i = 0; i < target->GetNumChildren(); ++i) {
            Object* source_ = target->GetChildObject(i)->FindChildByName("Source");
            if (source_ != nullptr && source_->GetValue().GetAsInt() == source)
                return target->GetChildObject(i);
        }
        return nullptr;
    }

    TovikPi::EmulatedMicroControllers controllers;
    EditTransactionThread editThread{context};
    std::unique_ptr<Tessal8Panel::Tessal8PanelHardware> hardware;
    std::unique_ptr<TovikPi::PanelScriptRunner> runner;
    std::filesystem::path mScreens;
};

TEST_F(PagesGoldenTest, LearnDialogueListAndDeletion)
{
    ASSERT_TRUE(Run(Tap("Mod")));
    EXPECT_EQ(PagesScreen()->GetPageManager().GetCurrentPageIndex(), CommonPanel::kModPage);
    EXPECT_TRUE(Screen("mod-list"));
    ASSERT_TRUE(Run(With("Mod", "Increment")));
    EXPECT_TRUE(Screen("mod-add-new-modulation"));
    ASSERT_TRUE(Run("set \"Filter Cutoff\" 0.3"));
    EXPECT_TRUE(Screen("mod-select-source"));
    ASSERT_TRUE(Run("set \"Mod Wheel\" 0.6\nsync\nadvance-clock 60"));
    EXPECT_EQ(ModPage()->GetSelectSourcePopup().pendingSource, 5);
    EXPECT_TRUE(Screen("mod-select-source-mod-wheel"));
    ASSERT_TRUE(Run(Tap("Enter")));
    EXPECT_NE(ModulationWithSource(Cutoff(), 5), nullptr);
    EXPECT_TRUE(Screen("mod-list-new-row"));
    ASSERT_TRUE(Run(With("Shift", "Mod")));
    EXPECT_TRUE(Screen("mod-confirm-delete"));
    ASSERT_TRUE(Run(Tap("Enter")));
    EXPECT_EQ(ModulationWithSource(Cutoff(), 5), nullptr);
    EXPECT_TRUE(Screen("mod-deleted"));
    ASSERT_TRUE(Run("advance-clock 1000"));
    EXPECT_TRUE(Screen("mod-list"));
    // A target that cannot be modulated.
    ASSERT_TRUE(Run(With("Mod", "Increment") + Tap("Octave Up")));
    EXPECT_TRUE(Screen("mod-cant-be-modulated"));
    ASSERT_TRUE(Run("advance-clock 1500"));
}

TEST_F(PagesGoldenTest, ModulationSubPages)
{
    AddModulation(Cutoff(), 5);
    AsThePanel([this] { hardware->BindToCurrentLayer(); });
    const struct {
        int subPage;
        const char* name;
    } pages[] = {{0, "mod-list-two-rows"},   {1, "mod-list-info"},       {2, "mod-processor-1"},
                 {3, "mod-processor-2"},     {4, "mod-layer-knobs"},     {5, "mod-performance-knobs"}};
    for (const auto& page : pages) {
        Show(CommonPanel::kModPage, page.subPage);
        EXPECT_TRUE(Screen(page.name)) << page.name;
    }
    // A Show setting without results draws its help.
    AsThePanel([this] {
        const auto& entries = QuickFilter()->GetCategoryEntry(0)->GetEntries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kind == 25 && entries[i].value == 0)
                QuickFilter()->SelectCategoryValue(0, static_cast<int>(i));
        }
        ModList()->RebuildModulationList();
    });
    Show(CommonPanel::kModPage, 0);
    EXPECT_TRUE(Screen("mod-list-no-results"));
}

TEST_F(PagesGoldenTest, ShowAndSourcePages)
{
    ASSERT_TRUE(Run(Tap("Mod") + With("Mod", "Decrement")));
    EXPECT_EQ(PagesScreen()->GetPageManager().GetCurrentPageIndex(), CommonPanel::kModQuickFilterPage);
    EXPECT_TRUE(Screen("mod-show"));
    ASSERT_TRUE(Run("set \"Filter Resonance\" 0.5"));
    EXPECT_TRUE(Screen("mod-show-filter"));

    // The source page for a voice-level destination, then for the
    // performance's tempo, where the envelope buttons are refused.
    Object* level = AddModulation(At(Voice(), "Amp|Level"), 5)->FindChildByName("Source");
    AsThePanel([&] {
        SourcePage()->SetTarget(dynamic_cast<ServerObject*>(level), false);
        PagesScreen()->GetPageManager().PushPage(CommonPanel::kModSourceSelectPage, PageLocation{});
    });
    EXPECT_TRUE(Screen("mod-source-voice"));
    Object* tempo = AddModulation(performance->FindChildByName("Tempo"), 0)->FindChildByName("Source");
    AsThePanel([&] {
        SourcePage()->SetTarget(dynamic_cast<ServerObject*>(tempo), false);
        PagesScreen()->GetPageManager().PushPage(CommonPanel::kModSourceSelectPage, PageLocation{});
    });
    EXPECT_TRUE(Screen("mod-source-performance"));
    ASSERT_TRUE(Run(Tap("Filter Env")));
    EXPECT_TRUE(SourcePage()->GetRefusalPopup().IsShown());
    EXPECT_TRUE(Screen("mod-source-refused"));
    ASSERT_TRUE(Run("advance-clock 2000"));
}

TEST_F(PagesGoldenTest, EnvelopeSubPages)
{
    ASSERT_TRUE(Run(Tap("Filter Env")));
    EXPECT_EQ(PagesScreen()->GetPageManager().GetCurrentPageIndex(), CommonPanel::kEnvelopePage);
    for (int subPage = 0; subPage < 3; ++subPage) {
        Show(CommonPanel::kEnvelopePage, subPage);
        EXPECT_TRUE(Screen("envelope-filter-" + std::to_string(subPage))) << subPage;
    }
    ASSERT_TRUE(Run(Tap("Amp Env")));
    Show(CommonPanel::kEnvelopePage, 2);
    EXPECT_TRUE(Screen("envelope-amp-2"));
}

TEST_F(PagesGoldenTest, LaneMainAndStepPages)
{
    const struct {
        const char* button;
        const char* name;
        bool steps;
    } lanes[] = {{"Master Lane", "master", false}, {"Timing Lane", "timing", true}, {"Sample Lane", "sample", true},
                 {"Pitch Lane", "pitch", true},    {"Shape Lane", "shape", true},   {"Gate Lane", "gate", true},
                 {"Step Seq Lane", "step-seq", true}};
    for (int lane = 1; lane <= 6; ++lane)
        SetStepCount(lane, 4 + lane);
    for (const auto& lane : lanes) {
        ASSERT_TRUE(Run(Tap(lane.button)));
        EXPECT_EQ(PagesScreen()->GetPageManager().GetCurrentPageIndex(), CommonPanel::kSequencerLanePage) << lane.name;
        EXPECT_TRUE(Screen(std::string("lane-") + lane.name)) << lane.name;
        if (!lane.steps)
            continue;
        // The step buttons in their steps mode with bank A (Seq Steps held
        // and the first step), then the first step.
        ASSERT_TRUE(Run("press \"Seq Steps\"\n" + Tap("Step 1") + "release \"Seq Steps\"\n" + Tap("Step 1")));
        EXPECT_TRUE(Lanes()->IsStepPageShown()) << lane.name;
        EXPECT_TRUE(Screen(std::string("lane-") + lane.name + "-step")) << lane.name;
    }
}

TEST_F(PagesGoldenTest, LaneUtilityAndItsPopups)
{
    // The script alone, as a person at the panel does it: the pitch lane,
    // its sub-pages up to the utility page, Copy of steps 1 to 10, then
    // Paste over steps 61 on of a lane of 62 steps.
    SetStepCount(kPitch, 62);
    ASSERT_TRUE(Run(Tap("Pitch Lane")));
    int pageUps = 0;
    while (Lanes()->GetSubPage() != Lanes()->GetUtilitySubPage() && pageUps < 8) {
        ASSERT_TRUE(Run(Tap("Page Up")));
        ++pageUps;
    }
    ASSERT_EQ(Lanes()->GetSubPage(), Lanes()->GetUtilitySubPage());
    EXPECT_EQ(pageUps, 2) << "the main page, the pitch step page, the utility page";
    EXPECT_TRUE(Screen("lane-utility"));
    Utility* page = Lanes()->GetUtilityPage();
    ASSERT_TRUE(Run("turn \"Value Rotary\" 1\nsync\n" + Tap("Increment") + Tap("Increment") + Tap("Increment") +
                    "turn \"Value Rotary\" 9\nadvance-clock 30"));
    EXPECT_EQ(page->GetActionIndex(), Utility::kCopy);
    EXPECT_EQ(page->GetRangeField(Utility::kThroughField)->GetValue(), 9);
    EXPECT_TRUE(Screen("lane-utility-copy"));
    ASSERT_TRUE(Run(Tap("Enter")));
    EXPECT_EQ(page->GetLaneClipboard().size(), 10u);
    EXPECT_TRUE(Screen("lane-utility-copy-complete"));
    ASSERT_TRUE(Run("advance-clock 1500\n" + Tap("Decrement") + Tap("Decrement") + Tap("Decrement") +
                    "turn \"Value Rotary\" 1\nsync\n" + Tap("Increment") + Tap("Increment") +
                    "turn \"Value Rotary\" 60\nadvance-clock 30"));
    EXPECT_EQ(page->GetActionIndex(), Utility::kPaste);
    EXPECT_EQ(page->GetRangeField(Utility::kPasteAtField)->GetValue(), 60);
    EXPECT_TRUE(Screen("lane-utility-paste"));
    ASSERT_TRUE(Run(Tap("Enter")));
    EXPECT_EQ(StepCount(kPitch), 64);
    EXPECT_TRUE(page->IsErrorShown());
    EXPECT_TRUE(Screen("lane-utility-too-many-steps"));
    ASSERT_TRUE(Run(Tap("Enter")));
    EXPECT_FALSE(page->IsErrorShown());
    EXPECT_EQ(StepCount(kPitch), 64);
}

TEST_F(PagesGoldenTest, VectorEnvelopeSubPagesAndTheGraphAfterAStickMove)
{
    ASSERT_TRUE(Run(Tap("Vector Env")));
    EXPECT_EQ(PagesScreen()->GetPageManager().GetCurrentPageIndex(), CommonPanel::kVectorEnvelopePage);
    const char* names[] = {"vector-levels", "vector-graph", "vector-time", "vector-setup"};
    for (int subPage = 0; subPage < 4; ++subPage) {
        if (subPage > 0)
            ASSERT_TRUE(Run(Tap("Page Up")));
        EXPECT_EQ(VectorPage()->GetSubPage(), subPage);
        EXPECT_TRUE(Screen(names[subPage])) << subPage;
    }
    // Back on the graph page, the next fields up to step 1's, whose stick
    // edit the joystick drives.
    ASSERT_TRUE(Run(Tap("Page Down") + Tap("Page Down")));
    ASSERT_EQ(VectorPage()->GetSubPage(), 1);
    int increments = 0;
    while (!VectorPage()->IsJoystickEditActive() && increments < 8) {
        ASSERT_TRUE(Run(Tap("Increment")));
        ++increments;
    }
    ASSERT_TRUE(VectorPage()->IsJoystickEditActive());
    const int edited = VectorPage()->GetXYPage()->GetEditedStep();
    Object* steps = At(performance.get(), "Vector EG|Value Lanes|0|Object|Step List");
    const int x = IntAt(steps, std::to_string(edited) + "|X Position");
    ASSERT_TRUE(Run("set \"Joystick X\" 1.0\nset \"Joystick Y\" 0.0\nsync\nadvance-clock 50\nadvance-clock 50"));
    EXPECT_NE(IntAt(steps, std::to_string(edited) + "|X Position"), x);
    EXPECT_TRUE(Screen("vector-graph-moved"));
    EXPECT_EQ(increments, 0) << "the graph page edits its step with the stick from its first field";
    EXPECT_EQ(edited, 0);
}

} // namespace PagesGoldenTests
} // namespace Quorvane::Testing::FrontPanelTesting
