/*
 * Pins down what EvaluateLfoWaveform returns for each waveform number: the value at a phase and
 * the jump between the previous phase and the current one. The fixture builds one parameter block
 * in its own storage, the tests write phases, wrap flags and random state into its lanes, and the
 * evaluation reads them from there. The random waveforms also write back to the block, so their
 * test copies the seeds beforehand and compares the state as well as the output. A last test holds
 * the table of random time factors to its exponential rule.
 */
#include "SubRate/Components/Modulator/LFO/LfoWaveforms.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "Parameter/Catalogue/LfoWaveformTables.h"
#include "SubRate/Components/Modulator/LFO/LfoRandomTimeFactors.h"
#include "SubRate/Components/Modulator/ModulatorBase.h"

namespace Quorvane {
namespace {

// One full cycle is 2^31 phase counts, so a quarter cycle is 0x20000000 and the top bit of a
// 32-bit phase is clear within the cycle.
constexpr std::uint32_t kCycle = 0x80000000u;

// Turns a fraction of a cycle into phase counts, cutting off the remainder: 0.75 gives 0x60000000.
// Fractions must not be negative, because converting a negative double to an unsigned integer is
// undefined.
std::uint32_t PhaseAt(double fraction)
{
    return static_cast<std::uint32_t>(fraction * kCycle);
}

// 2(k/127)^2 - 1, the exponential curve's rule.
double Curve(int k)
{
    // Runs from -1 at k = 0 to 1 at k = 127, with k as the position on a 128-point curve.
    return 2.0 * (k / 127.0) * (k / 127.0) - 1.0;
}

class LfoWaveformsTest : public testing::Test {
protected:
    // Every call constructs the block anew in the same bytes, so whatever an earlier call set up
    // is gone. A test that prepares lanes itself must call this once and keep the reference, as At
    // would reset them.
    LfoSubRateParams& Params() { return *ConstructSubRateParams<LfoSubRateParams>(storage.bytes); }

    // Lane 0 at `phase` after `previous`.
    LfoWaveformOutput At(int waveform, std::uint32_t phase, std::uint32_t previous)
    {
        LfoSubRateParams& p = Params();
        p.phase[0] = phase;
        p.previousPhase[0] = previous;
        // All bits set in each lane marks the four lanes as processed; only lane 0 has been given
        // phases here.
        return EvaluateLfoWaveform(waveform, p, Int4(-1));
    }

    ModulatorParamsStorage storage;
};

// Only lane 0's value is checked here; the jump output has its own test.
TEST_F(LfoWaveformsTest, ValuesOverACycle)
{
    const double third = 1.0 / 3.0;
    struct Case {
        int waveform;
        double phase;
        double value;
    };
    // The odd phases show the table look-ups. Sine at 1/256 lies halfway between points 0 and 1 of
    // 128, hence half of sin(2π/128); waveform 5 at 44.5/128 is likewise the mean of two
    // neighbours. Waveform 6 moves two curve steps per 1/128: 10 gives k = 20, and past the middle
    // 74 gives 127 - 2 * 10 = 107.
    const Case cases[] = {
        {0, 0.0, 0.0}, {0, 0.125, 0.5}, {0, 0.25, 1.0}, {0, 0.5, 0.0}, {0, 0.75, -1.0}, {0, 0.875, -0.5},
        {1, 0.0, 1.0}, {1, 0.25, 0.5}, {1, 0.75, -0.5},
        {2, 0.0, -1.0}, {2, 0.5, 0.0}, {2, 0.75, 0.5},
        {3, 0.0, 1.0}, {3, 0.49, 1.0}, {3, 0.5, -1.0}, {3, 0.99, -1.0},
        {4, 0.0, 0.0}, {4, 0.125, std::sqrt(0.5)}, {4, 0.25, 1.0}, {4, 0.75, -1.0}, {4, 1.0 / 256.0, 0.5 * std::sin(2 * M_PI / 128)},
        {5, 0.0, 0.0}, {5, 80.0 / 128, 0.9871}, {5, 44.5 / 128, (0.376 + 0.3973) / 2}, {5, 124.0 / 128, 0.0},
        {6, 0.0, -1.0}, {6, 10.0 / 128, Curve(20)}, {6, 63.0 / 128, Curve(126)}, {6, 64.0 / 128, 1.0}, {6, 74.0 / 128, Curve(107)},
        {7, 0.0, 1.0}, {7, 27.0 / 128, Curve(100)}, {7, 127.0 / 128, -1.0},
        {8, 0.0, -1.0}, {8, 27.0 / 128, Curve(27)}, {8, 127.0 / 128, 1.0},
        {9, 0.1, -1.0}, {9, 0.3, 0.0}, {9, 0.6, 1.0}, {9, 0.8, 0.0},
        {10, 0.05, -1.0}, {10, 0.2, -third}, {10, 0.4, third}, {10, 0.55, 1.0}, {10, 0.7, third}, {10, 0.9, -third},
        {11, 0.1, 1.0}, {11, 0.3, third}, {11, 0.6, -third}, {11, 0.8, -1.0},
        {12, 0.05, 1.0}, {12, 0.2, 0.6}, {12, 0.4, 0.2}, {12, 0.55, -0.2}, {12, 0.7, -0.6}, {12, 0.9, -1.0},
    };
    for (const Case& c : cases) {
        const std::uint32_t phase = PhaseAt(c.phase);
        EXPECT_NEAR(At(c.waveform, phase, phase).value.GetLane(0), c.value, 1e-4)
            << "waveform " << c.waveform << " at " << c.phase;
    }
}

TEST_F(LfoWaveformsTest, StepBoundariesBelongToTheLaterStep)
{
    // The division is done in integers. The exact boundary is 357913941.33 counts, so 357913941
    // lies a fraction below it and is still expected to read as the second step.
    const auto sixth = static_cast<std::uint32_t>(kCycle / 6);  // floor(2^31 / 6)
    EXPECT_EQ(At(10, sixth - 1, 0).value.GetLane(0), -1.0f);
    EXPECT_FLOAT_EQ(At(10, sixth, 0).value.GetLane(0), -1.0f / 3.0f);
    EXPECT_EQ(At(9, kCycle / 4 - 1, 0).value.GetLane(0), -1.0f);
    EXPECT_EQ(At(9, kCycle / 4, 0).value.GetLane(0), 0.0f);
    EXPECT_EQ(At(3, kCycle / 2 - 1, 0).value.GetLane(0), 1.0f);
    EXPECT_EQ(At(3, kCycle / 2, 0).value.GetLane(0), -1.0f);
}

// The jump is the new value minus the old one, limited to the range that waveform allows. Saw down
// from 0.99 to 0.01 goes from -0.98 to 0.98, and the 1.96 is cut to 1. The limits also suppress
// ordinary slopes: exponential saw down falls between 0.10 and 0.20, and a range of 0 to 1 turns
// that into 0.
TEST_F(LfoWaveformsTest, JumpsOnlyAtDiscontinuities)
{
    struct Case {
        int waveform;
        double previous;
        double phase;
        float jump;
    };
    const Case cases[] = {
        {0, 0.99, 0.01, 0.0f},    // continuous waveforms never jump
        {4, 0.99, 0.01, 0.0f},
        {6, 0.99, 0.01, 0.0f},
        {1, 0.99, 0.01, 1.0f},    // saw down: -clamp(2φ - 2φp, -1, 0)
        {1, 0.20, 0.21, 0.0f},
        {2, 0.99, 0.01, -1.0f},   // saw up wraps with -1
        {2, 0.20, 0.21, 0.0f},
        {3, 0.49, 0.51, -1.0f},   // square: ±1 at each edge
        {3, 0.99, 0.01, 1.0f},
        {3, 0.10, 0.20, 0.0f},
        {7, 0.99, 0.01, 1.0f},    // exponential saw down: clamp(Δ, 0, 1)
        {7, 0.10, 0.20, 0.0f},
        {8, 0.99, 0.01, -1.0f},   // exponential saw up: clamp(Δ, -1, 0)
        {8, 0.10, 0.20, 0.0f},
        {9, 0.24, 0.26, 1.0f},    // stepped: clamp(Δ, -1, 1)
        {9, 0.74, 0.76, -1.0f},
        {11, 0.99, 0.01, 1.0f},
        {11, 0.24, 0.26, -2.0f / 3.0f},
        {12, 0.10, 0.20, -0.4f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(At(c.waveform, PhaseAt(c.phase), PhaseAt(c.previous)).jump.GetLane(0), c.jump, 1e-5)
            << "waveform " << c.waveform << " from " << c.previous << " to " << c.phase;
}

// The lanes sit a quarter cycle apart, where triangle and sine agree, so one list of expected
// values serves both and a lane mixed up with its neighbour shows.
TEST_F(LfoWaveformsTest, FourLanesAreIndependent)
{
    LfoSubRateParams& p = Params();
    const std::array<double, 4> phases = {0.0, 0.25, 0.5, 0.75};
    for (int l = 0; l < 4; ++l)
        p.phase[l] = p.previousPhase[l] = PhaseAt(phases[static_cast<std::size_t>(l)]);
    const Float4 triangle = EvaluateLfoWaveform(0, p, Int4(-1)).value;
    const Float4 sine = EvaluateLfoWaveform(4, p, Int4(-1)).value;
    const float expected[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    for (int l = 0; l < 4; ++l) {
        EXPECT_NEAR(triangle.GetLane(l), expected[l], 1e-6) << l;
        EXPECT_NEAR(sine.GetLane(l), expected[l], 1e-6) << l;
    }
    // Lane 1 is at a quarter cycle, where the triangle peaks at 1.
    EXPECT_EQ(EvaluateLfoWaveform(40, p, Int4(-1)).value.GetLane(1), 1.0f);  // unknown: triangle
}

// The random waveforms draw from the lane's state: r = the state advanced
// once, as a signed value / 2^31; time factors from the state's top bits.
TEST_F(LfoWaveformsTest, RandomWaveformsDrawInWrappingProcessedLanes)
{
    using Base = ModulatorBaseSubRateParams;
    struct Case {
        int waveform;
        int advances;      // per processed lane and step
        bool timeFactor;   // a new factor at the wrap
    };
    // In waveforms 14, 15 and 17 the second draw feeds the time factor; 18 uses its single draw
    // for it, and 13 and 16 leave the factor alone.
    const Case cases[] = {{13, 1, false}, {14, 2, true}, {15, 2, true}, {16, 1, false}, {17, 2, true}, {18, 1, true}};
    for (const Case& c : cases) {
        LfoSubRateParams& p = Params();
        // Copied before the evaluation, which overwrites the seeds in the block.
        const std::array<std::uint32_t, 4> seeds = {p.seeds[0], p.seeds[1], p.seeds[2], p.seeds[3]};
        for (int l = 0; l < 4; ++l) {
            // Two different values let the checks tell a held target from a held start, and 8192
            // serves as the mark of an untouched time factor.
            p.randomFrom[l] = 0.1f;
            p.randomTo[l] = 0.25f;
            p.timeFactor[l] = 8192;
            p.phase[l] = PhaseAt(0.5);
        }
        p.wrap[0] = 0xFFFFFFFFu;  // lane 0 wrapped; lane 1 did not; lane 2 wrapped but is not processed
        p.wrap[2] = 0xFFFFFFFFu;
        // Lane 2 has its wrap flag set but a zero mask, which separates "wrapped" from
        // "processed".
        const Int4 processed(-1, -1, 0, -1);
        const LfoWaveformOutput out = EvaluateLfoWaveform(c.waveform, p, processed);

        const std::uint32_t first = Base::NextSeed(seeds[0]);
        const std::uint32_t second = Base::NextSeed(first);
        const float r = Base::SeedToValue(first);
        EXPECT_EQ(p.seeds[0], c.advances == 2 ? second : first) << c.waveform;
        // Lane 1 did not wrap, yet its state advances as far as lane 0's: the draws happen in each
        // processed step and the wrap only decides whether they are used.
        EXPECT_EQ(p.seeds[1], c.advances == 2 ? Base::NextSeed(Base::NextSeed(seeds[1])) : Base::NextSeed(seeds[1]))
            << c.waveform;
        EXPECT_EQ(p.seeds[2], seeds[2]) << c.waveform;  // not processed: untouched
        const std::uint32_t timeDraw = c.waveform == 18 ? first : second;
        EXPECT_EQ(p.timeFactor[0], c.timeFactor ? LfoRandomTimeFactorOf(timeDraw) : 8192) << c.waveform;
        EXPECT_EQ(p.timeFactor[1], 8192) << c.waveform;
        EXPECT_EQ(p.timeFactor[2], 8192) << c.waveform;

        switch (c.waveform) {
        case 13:
        case 14:
            EXPECT_FLOAT_EQ(out.value.GetLane(0), r);
            // The output was holding 0.25, so the jump is measured from there and then limited to
            // ±1.
            EXPECT_FLOAT_EQ(out.jump.GetLane(0), std::fmax(-1.0f, std::fmin(1.0f, r - 0.25f)));
            EXPECT_FLOAT_EQ(out.value.GetLane(1), 0.25f);  // held
            EXPECT_EQ(out.jump.GetLane(1), 0.0f);
            break;
        case 15:
            EXPECT_EQ(out.value.GetLane(0), r < 0.0f ? -1.0f : 1.0f);
            // From the held 0.25, a step up to 1 is a jump of 0.75, while a step down to -1 would
            // be -1.25 and is limited to -1.
            EXPECT_FLOAT_EQ(out.jump.GetLane(0), r < 0.0f ? -1.0f : 0.75f);
            break;
        case 16:
        case 17:
            // from := to, to := r; value = from + φ(to - from)
            EXPECT_FLOAT_EQ(p.randomFrom[0], 0.25f);
            EXPECT_FLOAT_EQ(p.randomTo[0], r);
            EXPECT_FLOAT_EQ(out.value.GetLane(0), 0.25f + 0.5f * (r - 0.25f));
            EXPECT_FLOAT_EQ(out.value.GetLane(1), 0.1f + 0.5f * (0.25f - 0.1f));
            EXPECT_EQ(out.jump.GetLane(0), 0.0f);
            break;
        case 18:
            // from := to at the wrap; in every step to := the opposite side of from.
            EXPECT_FLOAT_EQ(p.randomFrom[0], 0.25f);
            // The start is now 0.25, which is positive, so the target goes to -1. At half the
            // cycle the value is 0.25 + 0.5 * -1.25 = -0.375.
            EXPECT_EQ(p.randomTo[0], -1.0f);
            EXPECT_FLOAT_EQ(p.randomFrom[1], 0.1f);
            EXPECT_EQ(p.randomTo[1], -1.0f);
            EXPECT_FLOAT_EQ(out.value.GetLane(0), 0.25f + 0.5f * (-1.0f - 0.25f));
            EXPECT_FLOAT_EQ(p.randomTo[2], 0.25f);  // not processed
            break;
        }
    }
}

// Entry i is about 8192 * 2^((i - 64) / 32), so the factor doubles every 32 entries. The tolerance
// must exceed plain rounding: at i = 127 the rule gives about 32065.9 but the table holds 32065.
TEST(LfoRandomTimeFactorsTest, FollowTheirRule)
{
    EXPECT_EQ(kLfoRandomTimeFactors[0], 2048);
    EXPECT_EQ(kLfoRandomTimeFactors[1], 2093);
    EXPECT_EQ(kLfoRandomTimeFactors[32], 4096);
    EXPECT_EQ(kLfoRandomTimeFactors[64], 8192);
    EXPECT_EQ(kLfoRandomTimeFactors[96], 16384);
    EXPECT_EQ(kLfoRandomTimeFactors[127], 32065);
    for (int i = 0; i < kLfoRandomTimeFactorCount; ++i) {
        EXPECT_NEAR(kLfoRandomTimeFactors[static_cast<std::size_t>(i)], 8192.0 * std::exp2((i - 64) / 32.0), 1.4) << i;
        if (i > 0) {
            EXPECT_GT(kLfoRandomTimeFactors[static_cast<std::size_t>(i)],
                      kLfoRandomTimeFactors[static_cast<std::size_t>(i - 1)]);
        }
    }
    // The top seven bits of 0x80000000 are 64, the middle entry; with all bits set they are 127,
    // the last one.
    EXPECT_EQ(LfoRandomTimeFactorOf(0x80000000u), 8192);
    EXPECT_EQ(LfoRandomTimeFactorOf(0xFFFFFFFFu), 32065);
}

} // namespace
} // namespace Quorvane
