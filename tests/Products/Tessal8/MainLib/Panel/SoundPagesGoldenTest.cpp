// The sound pages as the emulated display shows them, page by page and
// sub-page by sub-page, compared with their reviewed goldens; each golden
// is a valid PNG by pngcheck too.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectFilterSortPage.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/EffectsScreenPage.h"
#include "Products/Common/MainLib/Panel/FilterScreenPage.h"
#include "Products/Common/MainLib/Panel/PerformanceEqPage.h"
#include "Products/Tessal8/MainLib/Panel/WaveSequenceScreenPage.h"
#include "TestSupport/SoundPagesRig.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;
using Tessal8Panel::WaveSequenceScreenPage;

class SoundPagesGoldenTest : public SoundPagesRig {
protected:
    bool UsesHardware() const override { return true; }

    // The shown screen against the golden, whose file pngcheck passes.
    ::testing::AssertionResult MatchesGolden(const std::string& name)
    {
        if (auto compared = ShowsGolden(name); !compared)
            return compared;
        const std::string path = TestSupport::GoldenPath("SoundPages/" + name);
        const TestSupport::ToolRun check = TestSupport::RunTool({"pngcheck", path});
        if (check.status != 0)
            return ::testing::AssertionFailure() << path << ": " << check.Transcript();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Shows(int page, int subPage, const std::string& name)
    {
        ShowPage(page, subPage, -1);
        return MatchesGolden(name);
    }

    // Waits until `condition` (read under the object-tree lock) holds: the
    // panel's and the edit thread's work arrive on their own threads.
    ::testing::AssertionResult Eventually(const std::function<bool()>& condition, const std::string& what)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                auto lock = Lock();
                if (condition())
                    return ::testing::AssertionSuccess();
            }
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "no " << what;
            std::this_thread::yield();
        }
    }

    DatabaseSelectScreenPage& Browser() { return PageAt<DatabaseSelectScreenPage>(kSoundBrowserPage); }
    FilterScreenPage& Filter() { return PageAt<FilterScreenPage>(kFilterPage); }
    EffectsScreenPage& Effects() { return PageAt<EffectsScreenPage>(kEffectsPage); }
    Object* Zone() { return At(Voice(0), "Oscillator|MultiSample Set|Velocity Layers|0"); }
    Object* MasterEq() { return At(&Current(), "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|1|Object"); }

    // The browser on the programs of the product (no target), with its
    // filter page, pushed as a field pushes it.
    void OpenProgramBrowser()
    {
        auto lock = Lock();
        Browser().Setup(3, nullptr, "", ZarnProtocolMessage::SoundDatabase::SearchCondition(), true);
        Browser().SetFilterPageEnabled(true);
        Pages().PushPage(kSoundBrowserPage, PageLocation{});
    }
};

TEST_F(SoundPagesGoldenTest, PerformSubPages)
{
    EXPECT_TRUE(MatchesGolden("perform-0-home"));
    const std::vector<std::string> names = {"layer-programs", "velocity-zones", "key-zones", "program-setup",
                                            "voice-assign",   "layer-setup",    "performance-setup"};
    for (int sub = 1; sub <= 7; ++sub)
        EXPECT_TRUE(Shows(kPerformPage, sub, "perform-" + std::to_string(sub) + "-" + names[sub - 1]));
}

TEST_F(SoundPagesGoldenTest, FilterAmpPitchLfoArpeggiatorPages)
{
    EXPECT_TRUE(Shows(kFilterPage, 0, "filter-0-main"));
    EXPECT_TRUE(Shows(kFilterPage, 2, "filter-2-mod"));
    EXPECT_TRUE(Shows(kFilterPage, 3, "filter-3-key-track"));
    EXPECT_TRUE(Shows(kAmpPage, 0, "amp-0-main"));
    EXPECT_TRUE(Shows(kAmpPage, 1, "amp-1-key-track"));
    EXPECT_TRUE(Shows(kPitchPage, 0, "pitch-0-main"));
    EXPECT_TRUE(Shows(kPitchPage, 1, "pitch-1-mod"));
    EXPECT_TRUE(Shows(kLfoPage, 0, "lfo"));
    EXPECT_TRUE(Shows(kArpeggiatorPage, 0, "arpeggiator"));
}

TEST_F(SoundPagesGoldenTest, EffectsHelpAndWaveSequencePages)
{
    EXPECT_TRUE(Shows(kEffectsPage, 0, "effects-0-main"));
    EXPECT_TRUE(Shows(kEffectsPage, 1, "effects-1-edit"));
    for (int sub = 0; sub < 6; ++sub)
        EXPECT_TRUE(Shows(kHelpPage, sub, "help-" + std::to_string(sub)));
    EXPECT_TRUE(Shows(kWaveSequencePage, 0, "wave-sequence-multisample"));
}

TEST_F(SoundPagesGoldenTest, TheBrowsersListFilterPageAndEmptyList)
{
    // The programs by name, the first highlighted; the title bar's marks
    // say "ALL" and "A-Z".
    OpenProgramBrowser();
    EXPECT_TRUE(MatchesGolden("browser-0-list"));
    // The filter page: Category, Collection and Sort Order.
    ShowPage(kSoundBrowserPage, DatabaseSelectScreenPage::kFilterSubPage, 0);
    EXPECT_TRUE(MatchesGolden("browser-1-filter-sort"));
    // A category without programs, sorted by category: the five-line text
    // under "SYNTH" and "CAT".
    {
        auto lock = Lock();
        Browser().GetFilterPage().GetSortOrderField().SetValue(2, false);
        Browser().GetFilterPage().SelectCategory(4);
    }
    EXPECT_TRUE(MatchesGolden("browser-0-empty-category"));
}

TEST_F(SoundPagesGoldenTest, TheMultiFilterSubPageWithModeOneManual)
{
    {
        auto lock = Lock();
        At(Voice(0), "Filter|Type")->SetValue(ParameterValue(std::int32_t{FilterScreenPage::kMultiFilterType}),
                                              Object::DIRECT);
    }
    ASSERT_TRUE(Eventually([&] { return Filter().GetMultiFilterPage().IsEnabled(); }, "multi-filter sub-page"));
    {
        auto lock = Lock();
        // Mode 1 manual: its LP, HP, BP and Dry show; mode 2's do not.
        At(Voice(0), "Filter|Object|Mode 1")
            ->SetValue(ParameterValue(std::int32_t{FilterScreenPage::kManualMode}), Object::DIRECT);
        At(Voice(0), "Filter|Object|Mode 2")->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    }
    ASSERT_TRUE(Eventually([&] { return Filter().GetMultiFilterPage().GetField(2)->IsVisible(); }, "manual fields"));
    EXPECT_TRUE(Shows(kFilterPage, FilterScreenPage::kMultiFilterSubPage, "filter-1-multi-filter"));
}

TEST_F(SoundPagesGoldenTest, TheMasterEqSubPageOfTheMasterReverb)
{
    {
        auto lock = Lock();
        mPanel->GetEffectsSection()->Select(3, true);
        // The low band shelving: its Q hidden; the high band peaking.
        At(MasterEq(), "Band 1|Type")->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
        At(MasterEq(), "Band 4|Type")->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    }
    ASSERT_TRUE(Eventually([&] { return Effects().GetEqPage().IsEnabled(); }, "master EQ sub-page"));
    EXPECT_TRUE(Shows(kEffectsPage, EffectsScreenPage::kEqSubPage, "effects-2-master-eq"));
}

TEST_F(SoundPagesGoldenTest, TheWaveSequencePageInWaveSequenceMode)
{
    // A user's switch to a wave sequence: the factory "Init Wave Sequence"
    // loads on the edit thread.
    {
        auto lock = Lock();
        Zone()->FindChildByName("Type")->SetValue(ParameterValue(std::int32_t{1}), Object::EDIT);
    }
    ASSERT_TRUE(Eventually(
        [&] {
            Object* name = Zone()->FindObjectByPath("Object|Wave Sequence|Name");
            return name != nullptr && name->GetValueAsText(name->GetValue()) == "Init Wave Sequence";
        },
        "Init Wave Sequence"));
    EXPECT_TRUE(Shows(kWaveSequencePage, 0, "wave-sequence-wave-sequence"));
}

} // namespace
} // namespace Quorvane::Testing
