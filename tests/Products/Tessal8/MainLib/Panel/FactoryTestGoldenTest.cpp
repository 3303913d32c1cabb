// Golden screens of the factory test page: every sub-page of each test mode
// as it opens (with and without aftertouch), the entry page with failed
// start-up checks, and the loopback page's results.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MIDI/MidiMessage.h"
#include "tests/Products/Tessal8/MainLib/Panel/SystemPagesRig.h"

namespace Quorvane::Testing {
namespace FactoryTestGoldenTests {

constexpr int kEnter = 9;

struct ModeCase {
    // Goes unchanged into the golden's name, as in factory-inspection-2, and with underscores into
    // the test's name.
    const char* name;
    int panelMode;
    bool aftertouch;
};

class FactoryTestGoldenTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FactoryTestGoldenTest, GoldenEverySubPageAsItOpens)
{
    const ModeCase& mode = GetParam();
    SystemPagesRig rig({mode.panelMode, mode.aftertouch});
    // Set before any page shows, because the entry page prints these results.
    rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(true, true, {{"Panel 0", {0, {1, 0, 7}}}}); });
    const int count = rig.FactoryTest()->GetSubPageCount();
    // The loop steps aside to sub-page 0 or 1 after each golden, so it needs more than one page.
    ASSERT_GT(count, 2);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        rig.Show(CommonPanel::kFactoryTestPage, i);
        // Rules out comparing a golden with the wrong page.
        EXPECT_EQ(rig.FactoryTest()->GetSubPage(), i);
        EXPECT_TRUE(rig.MatchesGolden(std::string("factory-") + mode.name + "-" + std::to_string(i)));
        // Leave it before the next, so that each opens afresh.
        rig.Show(CommonPanel::kFactoryTestPage, i == 0 ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FactoryTestGoldenTest,
                         ::testing::Values(ModeCase{"factory", 1, true}, ModeCase{"inspection", 2, true},
                                           ModeCase{"service", 3, true}, ModeCase{"service-no-aftertouch", 3, false}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             // GoogleTest allows no dashes in a parameter name, so
                             // service-no-aftertouch becomes service_no_aftertouch.
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 name += *c == '-' ? '_' : *c;
                             return name;
                         });

TEST(FactoryTestEntryGoldenTest, GoldenFailedRamStorageAndControllerResults)
{
    SystemPagesRig rig({1});
    TovikPi::McuCheckResults results;
    results["KeyScanner"] = {TovikPi::McuCheckResult::kOk, {1, 2, 3}};
    results["Panel 0"] = {TovikPi::McuCheckResult::kVersionReported, {1, 0, 7}};
    results["Panel 1"] = {TovikPi::McuCheckResult::kTimeout, {0, 0, 0}};
    // RAM and storage fail too, so one screen shows both beside a passed controller, one that
    // reports its version and one that timed out.
    rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(false, false, results); });
    rig.Show(CommonPanel::kFactoryTestPage, 0);
    EXPECT_TRUE(rig.MatchesGolden("factory-entry-failed"));
}

TEST(FactoryTestLoopbackGoldenTest, GoldenPassAndVerifyError)
{
    SystemPagesRig rig({3});
    rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(true, true, {}); });
    rig.Show(CommonPanel::kFactoryTestPage, 1);
    rig.Tap(kEnter);
    // front() below needs a message, so a missing one must end the test here.
    ASSERT_EQ(rig.sent.size(), 1u);
    std::vector<std::uint8_t> loopback = BytesOf(rig.sent.front());
    EXPECT_TRUE(rig.SysEx(loopback));
    EXPECT_TRUE(rig.MatchesGolden("factory-loopback-ok"));
    // With 8 held, ENTER runs the loopback again after a pass; alone it would go on to the next
    // page.
    rig.Press(8);
    rig.Tap(kEnter);
    rig.Release(8);
    // Flips one payload bit and leaves header and length alone, so only the comparison of contents
    // can fail. The byte stays below 0x80 and the message valid.
    loopback[50] ^= 0x01;
    EXPECT_TRUE(rig.SysEx(loopback));
    EXPECT_TRUE(rig.MatchesGolden("factory-loopback-verify-error"));
}

} // namespace FactoryTestGoldenTests
} // namespace Quorvane::Testing
