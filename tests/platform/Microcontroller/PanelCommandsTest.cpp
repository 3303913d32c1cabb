/*
 * Checks the conversion of LED colours and times into panel command bytes. Commands are appended
 * to a byte vector and read back through the panel parser, so the tests compare decoded fields
 * rather than raw bytes. The level and fade helpers are tested first with their limits, and the
 * append functions that use such values follow.
 */
#include "platform/Microcontroller/PanelCommands.h"

#include "platform/Microcontroller/McuProtocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Quorvane::TovikPi {
namespace {

using namespace McuProtocol;
using namespace PanelCommands;

// Incomplete or broken messages are left out of the result, so the size checks in the tests also
// catch badly framed output.
std::vector<PanelMessage> Parse(const std::vector<std::uint8_t>& bytes)
{
    PanelStreamParser parser;
    std::vector<PanelMessage> messages;
    parser.Feed(bytes.data(), bytes.size(), messages);
    return messages;
}

TEST(PanelCommandsTest, LevelAndFadeBytes)
{
    // The level is component times maxBrightness with the fraction cut off, so 0.5 * 127 = 63.5
    // gives 63. Results stay within 0..127, a faint but visible component is raised to 1, and NaN
    // counts as off.
    struct {
        float component;
        int maxBrightness;
        int level;
    } const levels[] = {
        {0.0f, 127, 0},
        {1.0f / 12700.0f * 0.99f, 127, 0},  // below the threshold: off
        {1.0f / 12700.0f, 127, 1},          // a glimmer is at least 1
        {0.5f, 127, 63},
        {1.0f, 127, 127},
        {1.0f, 60, 60},
        {2.0f, 127, 127},
        {1.0f, 300, 127},
        {-1.0f, 127, 0},
        {std::numeric_limits<float>::quiet_NaN(), 127, 0},
    };
    for (const auto& c : levels)
        EXPECT_EQ(LedLevelByte(c.component, c.maxBrightness), c.level) << c.component << " x " << c.maxBrightness;
    // One fade unit is 4 ms, rounded down: 507 / 4 gives 126. From 508 ms on the byte stays at its
    // limit of 127.
    const std::pair<int, int> fades[] = {{0, 0}, {-5, 0}, {3, 0}, {40, 10}, {100, 25}, {507, 126}, {511, 127}, {512, 127}, {100000, 127}};
    for (const auto& [ms, byte] : fades)
        EXPECT_EQ(LedFadeByte(ms), byte) << ms;
}

TEST(PanelCommandsTest, SingleColourLedTakesTheLargestComponent)
{
    const LedDescriptor led{LedDescriptor::kSingleColour, 1, {300, 0, 0}, 127};
    std::vector<std::uint8_t> out;
    AppendLedLevel(out, led, 100, {0.2f, 0.8f, 0.1f});
    const auto messages = Parse(out);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kLedLevel);
    EXPECT_EQ(messages[0].Value14(0), 300);
    // The largest component, 0.8, gives 0.8 * 127 = 101.6, cut to 101. The 100 ms fade becomes 25.
    EXPECT_EQ(messages[0].Byte(2), 101);
    EXPECT_EQ(messages[0].Byte(3), 25);
}

TEST(PanelCommandsTest, ThreeColourLedGetsOneCommandPerChannel)
{
    // Full brightness is 100 here, so a component of 0.5 becomes level 50.
    const LedDescriptor led{LedDescriptor::kThreeColour, 0, {10, 11, 12}, 100};
    std::vector<std::uint8_t> out;
    AppendLedLevel(out, led, 0, {1.0f, 0.0f, 0.5f});
    auto messages = Parse(out);
    ASSERT_EQ(messages.size(), 3u);
    const int channels[] = {10, 11, 12};
    const int levels[] = {100, 0, 50};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[i].Value14(0), channels[i]);
        EXPECT_EQ(messages[i].Byte(2), levels[i]);
        EXPECT_EQ(messages[i].Byte(3), 0);
    }

    out.clear();
    // The second time is beyond 14 bits on purpose: it must be clamped to 16383, since wrapping
    // would turn it into 9.
    AppendLedBlink(out, led, 250, 16383 + 10, {1.0f, 1.0f, 0.0f}, {0.0f, 0.5f, 1.0f});
    messages = Parse(out);
    ASSERT_EQ(messages.size(), 3u);
    const int first[] = {100, 100, 0};
    const int second[] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[i].type, kLedBlink);
        EXPECT_EQ(messages[i].Value14(0), channels[i]);
        EXPECT_EQ(messages[i].Byte(2), first[i]);
        EXPECT_EQ(messages[i].Byte(3), second[i]);
        EXPECT_EQ(messages[i].Value14(4), 250);
        EXPECT_EQ(messages[i].Value14(6), 16383);  // 14 bits at most
    }

    out.clear();
    AppendLedTrim(out, led, 90);
    messages = Parse(out);
    ASSERT_EQ(messages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[i].type, kLedTrim);
        EXPECT_EQ(messages[i].Value14(0), channels[i]);
        // The trim value is sent as given, not scaled by the LED's maximum of 100.
        EXPECT_EQ(messages[i].Byte(2), 90);
    }
}

} // namespace
} // namespace Quorvane::TovikPi
