/*
 * Tests two helpers of the arpeggiator: a table of step lengths derived from the ticks per quarter
 * note, and a 16-bit shift register that supplies pseudo-random numbers. Both are reached through
 * static calls and keep state between them, so each test builds or seeds first.
 */
#include "Bank/ArpStepLengths.h"

#include <array>

#include <gtest/gtest.h>

#include "Bank/ArpRandom.h"

namespace Quorvane::Testing {
namespace {

TEST(ArpStepLengthsTest, TableFollowsTheTicksPerQuarterNote)
{
    struct Case {
        int ticksPerQuarterNote;
        std::array<std::uint16_t, 8> lengths;
    };
    const Case cases[] = {
        {480, {40, 60, 80, 120, 160, 240, 320, 480}},
        {96, {8, 12, 16, 24, 32, 48, 64, 96}},
        {100, {8, 12, 16, 25, 33, 50, 66, 100}},  // triplets truncated
    };
    for (const Case& c : cases) {
        ArpStepLengths::Build(c.ticksPerQuarterNote);
        EXPECT_EQ(ArpStepLengths::GetTable(), c.lengths) << c.ticksPerQuarterNote;
    }
    // Puts the table back to 480, because it is shared by the whole process.
    ArpStepLengths::Build(480);
}

TEST(ArpStepLengthsTest, IndexIsLimitedToTheTable)
{
    ArpStepLengths::Build(480);
    // Indexes below 0 use the first entry and those above 7 the last.
    EXPECT_EQ(ArpStepLengths::Get(-3), 40);
    EXPECT_EQ(ArpStepLengths::Get(7), 480);
    EXPECT_EQ(ArpStepLengths::Get(12), 480);
}

TEST(ArpRandomTest, ShiftRegisterSequenceAndSeeding)
{
    struct Case {
        std::int32_t seed;
        std::uint16_t first[5];
    };
    // A step doubles the value within 16 bits and feeds in a new low bit: 7 gives 14, and 14 gives
    // 28 + 1 = 29.
    const Case cases[] = {
        {1, {3, 7, 14, 29, 58}},
        {0, {3, 7, 14, 29, 58}},         // 0 seeds as 1
        {0x10000, {3, 7, 14, 29, 58}},   // low 16 bits 0
        {0x8000, {1, 3, 7, 14, 29}},      // bit 15 shifted out and fed back
        {0x0804, {0x1008, 0x2010, 0x4020, 0x8040, 0x0081}},
    };
    for (const Case& c : cases) {
        ArpRandom::Seed(c.seed);
        for (std::uint16_t expected : c.first)
            EXPECT_EQ(ArpRandom::Next(), expected) << "seed " << c.seed;
    }
}

} // namespace
} // namespace Quorvane::Testing
