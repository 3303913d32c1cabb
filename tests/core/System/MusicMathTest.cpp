/*
 * Checks PitchToRatio, which turns a pitch in 65536ths of a semitone into a frequency ratio with
 * 24 fraction bits, and RoundToNearestInt. Two helpers convert between these fixed-point forms and
 * doubles, so that the expected values can be written as semitones and powers of two.
 */
#include "System/MusicMath.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace Quorvane {
namespace {

// The cast drops any fraction toward zero; half a semitone gives 32768.
constexpr std::int32_t Semitones(double semitones)
{
    return static_cast<std::int32_t>(semitones * 65536.0);
}

double Ratio(std::uint32_t fixed)
{
    return fixed / 16777216.0;
}

TEST(PitchToRatioTest, WholeOctavesAreExact)
{
    // A ratio of 1.0 is 1 << 24, and each octave moves the bit by one place: -120 semitones are
    // ten octaves down, hence 1 << 14.
    EXPECT_EQ(PitchToRatio(0), 1u << 24);
    EXPECT_EQ(PitchToRatio(Semitones(12)), 2u << 24);
    EXPECT_EQ(PitchToRatio(Semitones(24)), 4u << 24);
    EXPECT_EQ(PitchToRatio(Semitones(-12)), 1u << 23);
    EXPECT_EQ(PitchToRatio(Semitones(-120)), 1u << 14);
}

TEST(PitchToRatioTest, FollowsTwoToThePowerOfPitchOverTwelve)
{
    // The sweep stays within the range that isn't clamped. At -128 semitones the ratio is only
    // about 10321 grid steps, so a single step is already a relative error of nearly 1e-4.
    for (double semitones = -128.0; semitones <= 69.0; semitones += 0.37) {
        const double expected = std::exp2(semitones / 12.0);
        const double actual = Ratio(PitchToRatio(Semitones(semitones)));
        // Relative error: the 8.24 grid dominates at the low end.
        EXPECT_NEAR(actual / expected, 1.0, 2e-4) << semitones;
    }
    EXPECT_NEAR(Ratio(PitchToRatio(Semitones(7))), 1.4983070768766815, 1e-6);
    EXPECT_NEAR(Ratio(PitchToRatio(Semitones(0.5))), 1.0293022366434921, 1e-6);
    EXPECT_NEAR(Ratio(PitchToRatio(Semitones(-0.5))), 0.9715319411536059, 1e-6);
    EXPECT_NEAR(Ratio(PitchToRatio(1)), 1.0, 1e-6);  // one 65536th of a semitone
}

TEST(PitchToRatioTest, PitchIsClampedToTheTableRange)
{
    EXPECT_EQ(PitchToRatio(Semitones(80)), PitchToRatio(Semitones(69)));
    EXPECT_EQ(PitchToRatio(INT32_MAX), PitchToRatio(Semitones(69)));
    EXPECT_EQ(PitchToRatio(Semitones(-200)), PitchToRatio(Semitones(-128)));
    EXPECT_EQ(PitchToRatio(INT32_MIN), PitchToRatio(Semitones(-128)));
    EXPECT_NEAR(Ratio(PitchToRatio(Semitones(69))), std::exp2(69.0 / 12.0), 1e-5);
}

TEST(PitchToRatioTest, RisesMonotonicallyAcrossFineSteps)
{
    std::uint32_t previous = PitchToRatio(Semitones(-3));
    // 97 shares no factor with 65536, so the samples fall on ever different fractions of a
    // semitone instead of the same few.
    for (std::int32_t pitch = Semitones(-3) + 97; pitch < Semitones(3); pitch += 97) {
        const std::uint32_t ratio = PitchToRatio(pitch);
        EXPECT_GE(ratio, previous) << pitch;
        previous = ratio;
    }
}

TEST(RoundToNearestIntTest, RoundsToNearestWithTiesToEven)
{
    EXPECT_EQ(RoundToNearestInt(1.4f), 1);
    EXPECT_EQ(RoundToNearestInt(1.6f), 2);
    EXPECT_EQ(RoundToNearestInt(-1.6f), -2);
    // Ties go to the even neighbour: 2.5 falls to 2, but 3.5 rises to 4.
    EXPECT_EQ(RoundToNearestInt(2.5f), 2);
    EXPECT_EQ(RoundToNearestInt(3.5f), 4);
    EXPECT_EQ(RoundToNearestInt(-0.5f), 0);
}

TEST(RoundToNearestIntTest, FollowsTheCurrentRoundingMode)
{
    const int previous = std::fegetround();
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(RoundToNearestInt(1.1f), 2);
    // The rounding mode belongs to the thread and outlives the test, so it has to be put back for
    // the tests that follow.
    std::fesetround(previous);
}

} // namespace
} // namespace Quorvane
