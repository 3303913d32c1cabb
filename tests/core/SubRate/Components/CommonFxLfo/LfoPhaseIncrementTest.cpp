/*
 * Checks the arithmetic that turns a rate into a per-sample phase step. Free mode truncates a
 * frequency and clears the remainder; the two tempo modes derive the step from a block's tick
 * advance, in 32.32 fixed point, and keep the lost fraction in a remainder the caller owns. That
 * remainder has to be passed back in for the next block, and the long-run tests show the clock
 * then stays with the tempo. The last test covers inputs outside the parameters' ranges.
 */
#include "SubRate/Components/CommonFxLfo/LfoPhaseIncrement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace Quorvane {
namespace {

// These numbers match the Tempo Sync values 0, 1 and 2.
constexpr int kFree = 0;
constexpr int kSystemTempo = 1;
constexpr int kBpm = 2;
// Index into the note length table, whose entry here is 24 ticks.
constexpr int kQuarter = 12;

TEST(LfoPhaseIncrementTest, FreeModeIsTheTruncatedFrequencyAndClearsTheRemainder)
{
    const struct {
        float hertz;
        std::int32_t increment;
    } cases[] = {{0.7f, 62634}, {1.0f, 89478}, {20.0f, 1789569}, {0.02f, 1789}, {0.5f, 44739}, {0.0f, 0}};
    // One cycle is 2^32 at 48000 samples a second, so 1 Hz is 89478.49 and gives 89478. 20 Hz is
    // 1789569.7 and gives 1789569: the fraction is dropped, not rounded.
    for (const auto& c : cases) {
        // Starts non-zero so that clearing it can be observed; a fraction left from a tempo mode
        // must not leak into a later one.
        double remainder = 0.25;
        EXPECT_EQ(ComputeLfoPhaseIncrement(remainder, kFree, kQuarter, 1, c.hertz, 120.0f, 0), c.increment)
            << c.hertz;
        EXPECT_EQ(remainder, 0.0);
    }
}

TEST(LfoPhaseIncrementTest, UnknownModeActsAsFree)
{
    double remainder = 0.5;
    // The large tick advance would dominate if mode 7 were taken as a tempo mode. The result is
    // that of 1 Hz in free mode.
    EXPECT_EQ(ComputeLfoPhaseIncrement(remainder, 7, kQuarter, 1, 1.0f, 120.0f, 1ll << 40), 89478);
    EXPECT_EQ(remainder, 0.0);
}

TEST(LfoPhaseIncrementTest, BpmTickAdvance)
{
    // 120 BPM is 48 ticks a second. A block is 64 samples, or 1/750 s, which makes 0.064 ticks,
    // and times 2^32 that rounds to 274877907.
    EXPECT_EQ(LfoBpmTickAdvance(120.0), 274877907);
    EXPECT_EQ(LfoBpmTickAdvance(40.0), std::llround(40.0 * kTickAdvancePerBpm));
}

TEST(LfoPhaseIncrementTest, BpmModeAt120AlternatesBetweenTheTwoNeighboursOfTheExactRate)
{
    double remainder = 0.0;
    std::set<std::int32_t> seen;
    for (int block = 0; block < 200; ++block) {
        // The 3 Hz passed here must have no effect in BPM mode.
        seen.insert(ComputeLfoPhaseIncrement(remainder, kBpm, kQuarter, 1, 3.0f, 120.0f, 0));
    }
    // The exact step is 178956.97, so most blocks use the upper neighbour and an occasional one
    // the lower.
    EXPECT_EQ(seen, (std::set<std::int32_t>{178956, 178957}));
}

// Long runs over tempos, notes and times: every increment is one of the two
// integers around the exact rate, and the clock's total advance equals the
// tempo's within one block's increment however long it runs. (The rates
// stay within the descriptors' ranges, where the single-precision quotient
// resolves the increment to well below one.)
TEST(LfoPhaseIncrementTest, TempoSyncedClocksNeverDrift)
{
    const struct {
        int mode;
        float bpm;
        std::int64_t systemAdvance;
        int note;
        int times;
    } cases[] = {
        {kBpm, 120.0f, 0, kQuarter, 1},   {kBpm, 97.31f, 0, 4, 3},          {kBpm, 300.0f, 0, 1, 1},
        {kBpm, 40.0f, 0, 24, 32},         {kSystemTempo, 0.0f, 429496730, 9, 2},
        {kSystemTempo, 0.0f, 274877907, kQuarter, 2},
    };
    constexpr int kBlocks = 1000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " bpm " << c.bpm << " note " << c.note << " x"
                                        << c.times);
        // BPM mode works out its own advance, while system mode uses the one given, so the
        // expected rate is built from the same source.
        const std::int64_t advance = c.mode == kBpm ? LfoBpmTickAdvance(c.bpm) : c.systemAdvance;
        // Multiplied in single precision and then widened; the expected rate is then worked out in
        // double precision.
        const double cycleTicks = double(float(c.times) * kLfoNoteLengthTicks[c.note]);
        // Cycles per block x 2^26 is the exact per-sample increment.
        const double exact = double(advance) / 4294967296.0 / cycleTicks * 67108864.0;
        double remainder = 0.0;
        double total = 0.0;
        for (int block = 0; block < kBlocks; ++block) {
            const std::int32_t increment =
                ComputeLfoPhaseIncrement(remainder, c.mode, c.note, c.times, 5.0f, c.bpm, c.systemAdvance);
            // ASSERT stops at the first bad block, where EXPECT could report up to a million
            // failures.
            ASSERT_TRUE(increment == std::int32_t(std::floor(exact)) || increment == std::int32_t(std::ceil(exact)))
                << increment << " at block " << block << ", exact " << exact;
            total += increment;
        }
        EXPECT_NEAR(total / kBlocks, exact, 2.0 / kBlocks);
        // Without the carried remainder the first case would lose 0.97 per block, about 970000
        // over the run, against the 2 allowed here.
        EXPECT_LT(std::abs(total - exact * kBlocks), 2.0);
    }
}

TEST(LfoPhaseIncrementTest, TimesTwoMakesTheCycleTwiceAsLong)
{
    double once = 0.0;
    double twice = 0.0;
    std::int64_t sumOnce = 0;
    std::int64_t sumTwice = 0;
    for (int block = 0; block < 1000; ++block) {
        sumOnce += ComputeLfoPhaseIncrement(once, kBpm, kQuarter, 1, 0.0f, 120.0f, 0);
        sumTwice += ComputeLfoPhaseIncrement(twice, kBpm, kQuarter, 2, 0.0f, 120.0f, 0);
    }
    // Each clock needs its own remainder, since sharing one would mix their fractions. The ratio
    // is approximate because both sums are made of whole steps.
    EXPECT_NEAR(double(sumOnce) / double(sumTwice), 2.0, 1e-5);
}

TEST(LfoPhaseIncrementTest, SystemTempoFollowsTheGivenTickAdvance)
{
    double remainder = 0.0;
    // A stopped system clock gives a stopped LFO; the 300 BPM argument is ignored in this mode.
    EXPECT_EQ(ComputeLfoPhaseIncrement(remainder, kSystemTempo, kQuarter, 1, 0.0f, 300.0f, 0), 0);
    EXPECT_EQ(remainder, 0.0);
    // One quarter note (24 ticks) per block: one cycle per block.
    EXPECT_EQ(ComputeLfoPhaseIncrement(remainder, kSystemTempo, kQuarter, 1, 0.0f, 300.0f, 24ll << 32), 1 << 26);
    EXPECT_EQ(remainder, 0.0);
}

TEST(LfoPhaseIncrementTest, OutOfRangeInputsStayFiniteAndSaturate)
{
    double remainder = 0.0;
    // Note "Off" and times 0 read as the shortest note once.
    EXPECT_EQ(ComputeLfoPhaseIncrement(remainder, kSystemTempo, 0, 0, 0.0f, 0.0f, 2ll << 32), 1 << 26);
    remainder = 0.0;
    // An index past the table reads as a note of 384 ticks and not as memory beyond its end.
    EXPECT_EQ(ComputeLfoPhaseIncrement(remainder, kSystemTempo, 99, 1, 0.0f, 0.0f, 384ll << 32), 1 << 26);
    remainder = 0.0;
    const std::int64_t hugeAdvance = std::numeric_limits<std::int64_t>::max();
    // The rate is far above what 32 bits can hold, so the step stops at the largest value and does
    // not wrap to a negative one.
    EXPECT_EQ(ComputeLfoPhaseIncrement(remainder, kSystemTempo, 1, 1, 0.0f, 0.0f, hugeAdvance),
              std::numeric_limits<std::int32_t>::max());
    // Needs no reset of the remainder first, as free mode clears it.
    EXPECT_EQ(ComputeLfoPhaseIncrement(remainder, kFree, 1, 1, 1e30f, 0.0f, 0),
              std::numeric_limits<std::int32_t>::max());
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast; it
    // gives a stopped clock.
    EXPECT_EQ(ComputeLfoPhaseIncrement(remainder, kFree, 1, 1, std::nanf(""), 0.0f, 0), 0);
}

} // namespace
} // namespace Quorvane
