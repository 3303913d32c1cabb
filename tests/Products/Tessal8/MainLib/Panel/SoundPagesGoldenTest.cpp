// The sound pages as the emulated display shows them, page by page and
// sub-page by sub-page, compared with their reviewed goldens.

#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/FilterScreenPage.h"
#include "TestSupport/SoundPagesRig.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;

class SoundPagesGoldenTest : public SoundPagesRig {
protected:
    bool UsesHardware() const override { return true; }

    ::testing::AssertionResult Shows(int page, int subPage, const std::string& name)
    {
        ShowPage(page, subPage, -1);
        return ShowsGolden(name);
    }
};

TEST_F(SoundPagesGoldenTest, PerformSubPages)
{
    EXPECT_TRUE(ShowsGolden("perform-0-home"));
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

} // namespace
} // namespace Quorvane::Testing
