/*
 * Verifies filter designs by their frequency response and not just by their coefficients. Each
 * design function yields first- or second-order coefficients, Magnitude evaluates them at a chosen
 * frequency, and Decibels makes the result comparable with the requested gain. Further tests pin
 * exact relations between coefficients, the constants of the two-algorithm EQ and the limit on the
 * peaking band's tangent. The depth curves at the end are plain piecewise functions, checked at
 * points on their segments.
 */
#include "SubRate/Components/EQ/DepthCurves.h"
#include "SubRate/Components/EQ/FilterCoefficients.h"
#include "SubRate/Components/EQ/SideChainFilterCoefficients.h"
#include "SubRate/Components/EQ/TwoAlgorithmEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace Quorvane {
namespace {

// The designs take hertz without a sample rate, so this must equal the rate they assume, or each
// measured response would be shifted.
constexpr double kSampleRate = 48000.0;

// |H(e^jw)| of the sections in their added-feedback convention.
double Magnitude(const FirstOrderCoefficients& c, double hertz)
{
    // z1 stands for a delay of one sample at this frequency: 1 at 0 Hz and -1 at 24000 Hz.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hertz / kSampleRate);
    // Feedback coefficients are added in the filter, so they are subtracted in the denominator.
    // With the opposite sign convention the response would be wrong.
    return std::abs((double(c.b0) + double(c.b1) * z1) / (1.0 - double(c.a1) * z1));
}

double Magnitude(const SecondOrderCoefficients& c, double hertz)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hertz / kSampleRate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) /
                    (1.0 - double(c.a1) * z1 - double(c.a2) * z2));
}

// For amplitudes, hence 20 and not 10: a magnitude of 2 is about 6.02 dB.
double Decibels(double magnitude)
{
    return 20.0 * std::log10(magnitude);
}

// Which end of the spectrum a shelf design changes.
enum class Band { Low, High };

struct ShelfCase {
    const char* name;
    Band band;
    // A plain function pointer is enough because the lambdas in the table capture nothing; each
    // fixes its own corner frequency or type and leaves the gain open.
    FirstOrderCoefficients (*design)(float gain);
};

// Puts differently built shelves behind one signature, so the tests below hold them to the same
// rules. Type 7 is neither 0 nor 1 and must still give a high shelf.
const ShelfCase kShelfCases[] = {
    {"low shelf", Band::Low, [](float g) { return LowShelfCoefficients(ShelfPrewarpTan(500.0f), g); }},
    {"high shelf", Band::High, [](float g) { return HighShelfCoefficients(ShelfPrewarpCot(1500.0f), g); }},
    {"all-pass low shelf", Band::Low,
     [](float g) { return AllpassShelfCoefficients(FirstOrderAllpassCoefficient(500.0f), true, g); }},
    {"all-pass high shelf", Band::High,
     [](float g) { return AllpassShelfCoefficients(FirstOrderAllpassCoefficient(1500.0f), false, g); }},
    {"two-algorithm Low", Band::Low, [](float g) { return TwoAlgorithmEQ::LowBand(0, g); }},
    {"two-algorithm Mid-Low", Band::Low, [](float g) { return TwoAlgorithmEQ::LowBand(1, g); }},
    {"two-algorithm High", Band::High, [](float g) { return TwoAlgorithmEQ::HighBand(0, g); }},
    {"two-algorithm Mid-High", Band::High, [](float g) { return TwoAlgorithmEQ::HighBand(1, g); }},
    {"two-algorithm other type", Band::High, [](float g) { return TwoAlgorithmEQ::HighBand(7, g); }},
};

TEST(FilterCoefficientsTest, EachShelfChangesTheBandItsNameSaysByItsGain)
{
    for (const ShelfCase& shelf : kShelfCases) {
        // Covers boosts and cuts, since a design may treat gains above and below 1 differently.
        for (const double decibels : {12.0, 6.0, -6.0, -15.0}) {
            SCOPED_TRACE(testing::Message() << shelf.name << " at " << decibels << " dB");
            // Designs take a linear gain: 6 dB becomes 1.995 and -6 dB becomes 0.501.
            const FirstOrderCoefficients c = shelf.design(static_cast<float>(std::pow(10.0, decibels / 20.0)));
            // 10 Hz and 23000 Hz lie far on either side of the corners, near the ends of the
            // spectrum, where a shelf has almost settled; the 0.1 dB tolerance covers the rest.
            const double shelved = shelf.band == Band::Low ? Magnitude(c, 10.0) : Magnitude(c, 23000.0);
            const double passed = shelf.band == Band::Low ? Magnitude(c, 23000.0) : Magnitude(c, 10.0);
            EXPECT_NEAR(Decibels(shelved), decibels, 0.1);
            EXPECT_NEAR(Decibels(passed), 0.0, 0.1);
        }
    }
}

TEST(FilterCoefficientsTest, EveryShelfIsFlatAtUnityGain)
{
    for (const ShelfCase& shelf : kShelfCases) {
        SCOPED_TRACE(shelf.name);
        const FirstOrderCoefficients c = shelf.design(1.0f);
        // Includes the corner frequencies 500 and 1500 Hz, where a mismatch between numerator and
        // denominator would show most.
        for (const double hertz : {20.0, 500.0, 1500.0, 5000.0, 20000.0}) {
            EXPECT_NEAR(Magnitude(c, hertz), 1.0, 1e-5) << hertz << " Hz";
        }
    }
}

TEST(FilterCoefficientsTest, PrewarpedShelvesAtUnityGainAreTheIdentity)
{
    for (const FirstOrderCoefficients c : {LowShelfCoefficients(ShelfPrewarpTan(500.0f), 1.0f),
                                           HighShelfCoefficients(ShelfPrewarpCot(1500.0f), 1.0f)}) {
        EXPECT_FLOAT_EQ(c.b0, 1.0f);
        // With b0 at 1 and b1 equal to -a1, numerator and denominator are the same polynomial and
        // cancel at any frequency. That is stricter than the flat response tested above.
        EXPECT_FLOAT_EQ(c.b1, -c.a1);
    }
}

TEST(FilterCoefficientsTest, FourthShelfValueIsOneForBoostsAndBelowOneForCuts)
{
    for (const float gain : {1.0f, 1.5f, 4.0f}) {
        // The prewarp values 0.03 and 10 are close to those of the 500 Hz and 1500 Hz shelves. A
        // gain of exactly 1 counts with the boosts.
        EXPECT_EQ(LowShelfCoefficients(0.03f, gain).n, 1.0f);
        EXPECT_EQ(HighShelfCoefficients(10.0f, gain).n, 1.0f);
    }
    for (const float gain : {0.9f, 0.5f, 0.1f}) {
        EXPECT_LT(LowShelfCoefficients(0.03f, gain).n, 1.0f);
        EXPECT_LT(HighShelfCoefficients(10.0f, gain).n, 1.0f);
    }
}

TEST(FilterCoefficientsTest, PeakingBandReachesItsGainAtTheCentreAndPassesFarAway)
{
    for (const double decibels : {12.0, 3.0, -3.0, -12.0}) {
        SCOPED_TRACE(decibels);
        const float gain = static_cast<float>(std::pow(10.0, decibels / 20.0));
        // Prewarping depends on frequency and Q alone, so it is a separate step whose result can
        // be reused while the gain changes.
        const SecondOrderCoefficients c = PeakingBandCoefficients(PeakingBandPrewarp(1000.0f, 2.0f), gain);
        // The tolerance is tight at the centre, where the gain should be met, and looser far away,
        // where the band's skirts still contribute slightly.
        EXPECT_NEAR(Decibels(Magnitude(c, 1000.0)), decibels, 0.01);
        EXPECT_NEAR(Decibels(Magnitude(c, 20.0)), 0.0, 0.05);
        EXPECT_NEAR(Decibels(Magnitude(c, 20000.0)), 0.0, 0.1);
    }
}

TEST(FilterCoefficientsTest, PeakingBandAtUnityGainPassesEverything)
{
    const PeakingBandPrewarpValues prewarp = PeakingBandPrewarp(2000.0f, 0.7f);
    const SecondOrderCoefficients c = PeakingBandCoefficients(prewarp, 1.0f);
    EXPECT_FLOAT_EQ(c.b0, 1.0f);
    EXPECT_FLOAT_EQ(c.b1, -c.a1);
    EXPECT_FLOAT_EQ(c.b2, -c.a2);
    // The pole term is set by the prewarped tangent t alone: at t = 1 it would be 0, and for a
    // narrow band, where t is small, it approaches 1.
    EXPECT_FLOAT_EQ(c.b2, (1.0f - prewarp.t) / (1.0f + prewarp.t));
}

TEST(FilterCoefficientsTest, PeakingPrewarpHoldsTheTangentOfAVeryWideBand)
{
    // w0/(2Q) just below and just above the limit angle.
    const float q = 0.5f;
    const float below = 1.49f / kRadiansPerHertz;
    // Near pi/2, about 1.5708, the tangent grows without bound, so from the limit angle on t is
    // held at a constant.
    const float above = 1.4923f / kRadiansPerHertz;
    EXPECT_FLOAT_EQ(PeakingBandPrewarp(below, q).t, std::tan(kRadiansPerHertz * below / (2.0f * q)));
    EXPECT_EQ(PeakingBandPrewarp(above, q).t, kPeakingTanLimit);
    // The cosine has no such pole and is still taken from the true frequency, even when the
    // tangent is held.
    EXPECT_FLOAT_EQ(PeakingBandPrewarp(above, q).c, std::cos(kRadiansPerHertz * above));
}

TEST(FilterCoefficientsTest, TwoAlgorithmEQStartUpConstants)
{
    const TwoAlgorithmEQ::Constants& constants = TwoAlgorithmEQ::GetConstants();
    // These follow from the corner frequencies at 48 kHz. For 500 Hz, tan(pi x 500 / 48000) =
    // 0.032737 is the prewarp, and (0.032737 - 1) / (0.032737 + 1) = -0.93660 is the all-pass
    // coefficient. The high shelf uses the cotangent at 1500 Hz, 10.1532.
    EXPECT_NEAR(constants.highAllpass, -0.82068f, 1e-5f);
    EXPECT_NEAR(constants.highPrewarp, 10.1532f, 1e-3f);
    EXPECT_NEAR(constants.lowAllpass, -0.93660f, 1e-5f);
    EXPECT_NEAR(constants.lowPrewarp, 0.032737f, 1e-6f);
    // Exact equality, because the constants must come from the same functions that other shelves
    // use.
    EXPECT_EQ(constants.highAllpass, FirstOrderAllpassCoefficient(1500.0f));
    EXPECT_EQ(constants.lowPrewarp, ShelfPrewarpTan(500.0f));
}

TEST(FilterCoefficientsTest, TwoAlgorithmEQGainIsTenthsOfADecibel)
{
    EXPECT_FLOAT_EQ(TwoAlgorithmEQ::GainFromTenthsOfDecibel(0.0f), 1.0f);
    // 60 tenths are 6 dB, or 10^(6/20) = 1.995. Taking the argument as whole decibels would give
    // 1000.
    EXPECT_NEAR(TwoAlgorithmEQ::GainFromTenthsOfDecibel(60.0f), std::pow(10.0, 0.3), 1e-5);
    EXPECT_NEAR(TwoAlgorithmEQ::GainFromTenthsOfDecibel(-120.0f), std::pow(10.0, -0.6), 1e-6);
}

TEST(FilterCoefficientsTest, SideChainFirstOrderFilters)
{
    const SecondOrderCoefficients low = SideChainFilterCoefficients::FirstOrderLowPass(1000.0f);
    const SecondOrderCoefficients high = SideChainFilterCoefficients::FirstOrderHighPass(1000.0f);
    // Equal coefficients cancel at 24000 Hz, where z1 is -1; opposite ones cancel at 0 Hz, where
    // z1 is 1.
    EXPECT_EQ(low.b0, low.b1);
    EXPECT_EQ(high.b1, -high.b0);
    // Both filters share one pole, so their corners coincide.
    EXPECT_EQ(low.a1, high.a1);
    // First-order filters are returned in the second-order form, with the unused terms at zero, so
    // one section can run either kind.
    EXPECT_EQ(low.b2, 0.0f);
    EXPECT_EQ(low.a2, 0.0f);
    EXPECT_NEAR(Magnitude(low, 1.0), 1.0, 1e-4);
    EXPECT_NEAR(Magnitude(high, 23999.0), 1.0, 1e-4);
    // -3.01 dB is a magnitude of 1/sqrt(2), which defines the corner of a first-order filter.
    EXPECT_NEAR(Decibels(Magnitude(low, 1000.0)), -3.01, 0.02);
    EXPECT_NEAR(Decibels(Magnitude(high, 1000.0)), -3.01, 0.02);
}

TEST(FilterCoefficientsTest, SideChainBandPassPassesAndNotchRemovesTheCentre)
{
    for (const float centre : {200.0f, 1000.0f, 6000.0f}) {
        SCOPED_TRACE(centre);
        const SecondOrderCoefficients bandPass = SideChainFilterCoefficients::BandPass(centre, 2.0f);
        const SecondOrderCoefficients notch = SideChainFilterCoefficients::Notch(centre, 2.0f);
        const float t = PeakingBandPrewarp(centre, 2.0f).t;
        // b0 = 1 - d, which is t/(1 + t) within the rounding of the subtraction.
        EXPECT_NEAR(bandPass.b0, t / (1.0f + t), 1e-7f);
        // The outer terms cancel at 0 Hz and at 24000 Hz, since a delay of two samples is 1 at
        // both.
        EXPECT_EQ(bandPass.b2, -bandPass.b0);
        EXPECT_NEAR(Magnitude(bandPass, centre), 1.0, 1e-4);
        // A centre divided by 8 is three octaves below it: 125 Hz for 1000 Hz.
        EXPECT_LT(Magnitude(bandPass, centre / 8.0), 0.1);
        EXPECT_LT(Magnitude(notch, centre), 1e-3);
        EXPECT_NEAR(Magnitude(notch, centre / 8.0), 1.0, 0.01);
    }
}

TEST(DepthCurvesTest, PhaserDepthCurvePieces)
{
    const struct {
        float x;
        float expected;
    } cases[] = {{0.0f, 0.0f}, {20.0f, 20.0f * 0.0035714286f}, {40.0f, 1.0f / 7.0f}, {60.0f, 2.0f / 7.0f},
                 {80.0f, 3.0f / 7.0f}, {100.0f, 1.0f}};
    // The slope doubles at 40: up to there 20 steps add 1/14, then each 20 add 1/7. The last 20
    // steps add 4/7, from 3/7 to 1.
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(PhaserDepthCurve(c.x), c.expected) << c.x;
    }
}

TEST(DepthCurvesTest, ChorusDepthCurvePiecesDoNotMeet)
{
    EXPECT_FLOAT_EQ(ChorusDepthCurve(0.0f), 0.0f);
    // Just under 40 the curve gives about 102.85, while at 40 it gives 102.71. The small step down
    // is part of the curve, so it must not be smoothed into one continuous line.
    EXPECT_FLOAT_EQ(ChorusDepthCurve(39.999f), 39.999f * 2.5714288f);
    EXPECT_NEAR(ChorusDepthCurve(40.0f), 102.71429f, 1e-4f);
    EXPECT_FLOAT_EQ(ChorusDepthCurve(80.0f), (144.0f * 80.0f - 9359.0f) * 0.14285715f);
    // The last piece is not held at 100: it gives 720 there and 799.2 at 101.
    EXPECT_FLOAT_EQ(ChorusDepthCurve(101.0f), (792.0f * 101.0f - 72000.0f) * 0.1f);
}

} // namespace
} // namespace Quorvane
