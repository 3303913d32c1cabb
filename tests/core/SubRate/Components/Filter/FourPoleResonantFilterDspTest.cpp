/*
 * Renders sines and noise through the four-pole DSP and compares the gain of each of its four
 * lanes with a reference computed from the same parameter block. The reference is the magnitude of
 * the product of two section responses, so the filter is held to behave as two sections in series.
 * Other tests look at the block itself, checking how the second section's damping depends on the
 * resonance type, or hand the DSP to shared checks for lane copies, mono input, allocation and
 * stability.
 */
#include "SubRate/Components/Filter/FourPoleResonantFilterDsp.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "FilterDspChecks.h"
#include "FilterDspHarness.h"
#include "FilterModelBlocks.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {
namespace {

using namespace FilterTest;

// The harness is created inside the callback, so each measurement starts from fresh filter state
// and no ringing carries over from a previous frequency. The result holds one gain per lane, all
// at the same frequency.
Float4 MeasureGain(const FourPoleResonantFilterAudioRateParams& block, double frequency)
{
    return MeasureSineGain(
        [&](const std::vector<Float4>& input) {
            FilterDspHarness<FourPoleResonantFilterDsp> harness;
            harness.Start(block);
            return harness.RenderMono(block, input);
        },
        frequency, 48000, 24000);
}

// Multiplies the complex responses before taking the magnitude. The boolean differs between the
// two calls, false for the first section and true for the second, so swapping the sections here
// would change the reference.
double Expected(const FourPoleResonantFilterAudioRateParams& block, int lane, int mode, double leak, double frequency)
{
    return std::abs(SectionResponse(SectionLane::Of(block.section1, lane), leak, mode, false, frequency) *
                    SectionResponse(SectionLane::Of(block.section2, lane), leak, mode, true, frequency));
}

struct ResponseCase {
    MmfType mode;
    bool highResonanceType;
    bool tight;
};

TEST(FourPoleResonantFilterDspTest, MeasuredResponseMatchesTheTwoSections)
{
    // Each lane has its own note and resonance, so one block covers four different settings and a
    // mix-up between lanes shows as a wrong gain.
    const LaneSetup lanes = {{40.0f, 62.0f, 81.0f, 104.0f}, {0.0f, 0.4f, 0.7f, 0.9f}};
    const ResponseCase cases[] = {
        {MmfType::LowPass, false, false},   {MmfType::HighPass, true, false}, {MmfType::BandPass, false, false},
        {MmfType::BandReject, false, false}, {MmfType::BandReject, true, true}, {MmfType::LowPass, true, true},
    };
    for (const ResponseCase& c : cases) {
        const auto block = MakeFourPoleBlock(c.mode, lanes, c.highResonanceType, c.tight);
        // The float literal is widened to double with its single-precision rounding kept, so the
        // reference uses 0.9995f and not the decimal 0.9995.
        const double leak = c.tight ? 0.9995f : 1.0;
        for (int lane = 0; lane < 4; ++lane) {
            const double cutoff = NoteFrequency(lanes.note[lane]);
            for (double ratio : {0.25, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0}) {
                const double frequency = cutoff * ratio;
                SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.highResonanceType ? " high" : "")
                                                << (c.tight ? " tight" : "") << " lane " << lane << " at "
                                                << frequency << " Hz");
                const double expected = Expected(block, lane, static_cast<int>(c.mode), leak, frequency);
                // All four lanes are rendered, but only the lane whose cutoff set this frequency
                // is compared. The tolerance is 0.5 percent plus a fixed 2e-4: for an expected
                // gain of 1 that is 0.0052, while for 0.001 the fixed part dominates, which keeps
                // deep stop bands and notches from failing on tiny absolute differences.
                EXPECT_NEAR(MeasureGain(block, frequency).GetLane(lane), expected, 0.005 * expected + 2e-4);
            }
        }
    }
}

TEST(FourPoleResonantFilterDspTest, NoiseResponseMatchesTheTwoSections)
{
    const LaneSetup lanes = {{50.0f, 69.0f, 84.0f, 100.0f}, {0.2f, 0.5f, 0.8f, 0.3f}};
    const auto block = MakeFourPoleBlock(MmfType::LowPass, lanes, true);
    FilterDspHarness<FourPoleResonantFilterDsp> harness;
    harness.Start(block);
    const std::vector<Float4> input = WhiteNoise(1 << 18, 777u);
    const std::vector<Float4> output = harness.RenderMono(block, input);
    for (int lane = 0; lane < 4; ++lane) {
        const NoiseResponse response(input, output, lane, 24000);
        for (double ratio : {0.25, 0.5, 1.0, 2.0}) {
            // The reference is evaluated at the frequency BinFrequency returns, not at the
            // requested ratio, so both sides of the comparison refer to the same point.
            const double frequency = response.BinFrequency(NoteFrequency(lanes.note[lane]) * ratio);
            // The literal 3 goes with the LowPass block above and must match the integer value of
            // MmfType::LowPass, which the first test passes through a cast.
            const double expected = Expected(block, lane, 3, 1.0, frequency);
            EXPECT_NEAR(DecibelsOf(response.GainAt(frequency)), DecibelsOf(expected), 0.5)
                << "lane " << lane << " at " << frequency;
        }
    }
}

TEST(FourPoleResonantFilterDspTest, SecondSectionFollowsTheResonanceType)
{
    const LaneSetup lanes = {{60.0f, 60.0f, 60.0f, 60.0f}, {1.0f, 0.0f, 0.5f, 1.0f}};
    const auto standard = MakeFourPoleBlock(MmfType::LowPass, lanes, false);
    const auto high = MakeFourPoleBlock(MmfType::LowPass, lanes, true);
    const LaneSetup zero = {{60.0f, 60.0f, 60.0f, 60.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    // These are the resonances of `lanes` times 0.45, for example 0.5 becomes 0.225. They describe
    // the second section expected for the high type, while the standard type is expected to match
    // resonance 0 whatever the lane's own resonance.
    const LaneSetup scaled = {{60.0f, 60.0f, 60.0f, 60.0f}, {0.45f, 0.0f, 0.225f, 0.45f}};
    const auto zeroSection = SectionFor(zero, Float4(0.0f));
    const auto scaledSection = SectionFor(scaled, Float4::Load(scaled.resonance));
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(standard.section2.targetDamping.GetLane(lane), zeroSection.damping.GetLane(lane));
        EXPECT_EQ(standard.section2.targetGain.GetLane(lane), 1.0f);
        EXPECT_FLOAT_EQ(high.section2.targetDamping.GetLane(lane), scaledSection.damping.GetLane(lane));
    }
    // High with resonance 0 is Standard.
    EXPECT_EQ(high.section2.targetDamping.GetLane(1), standard.section2.targetDamping.GetLane(1));
}

TEST(FourPoleResonantFilterDspTest, ResonancePeakSitsWhereTheFormulaPutsIt)
{
    const LaneSetup lanes = {{69.0f, 80.0f, 96.0f, 112.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    const auto block = MakeFourPoleBlock(MmfType::LowPass, lanes, true);
    for (int lane = 0; lane < 4; ++lane) {
        double peak = 0;
        double peakGain = 0;
        // The scan steps by a constant ratio, so its resolution is 0.05 percent of the frequency
        // everywhere, at about 15,500 steps per lane. It evaluates only the formula; the DSP is
        // rendered afterwards at just three frequencies per lane.
        for (double f = 10.0; f < 23000.0; f *= 1.0005) {
            const double gain = Expected(block, lane, 3, 1.0, f);
            if (gain > peakGain) {
                peakGain = gain;
                peak = f;
            }
        }
        EXPECT_NEAR(peak / NoteFrequency(lanes.note[lane]), 1.0, 0.2) << lane;
        // Unlike MeasureGain this passes 480000 instead of 48000, so the two helpers are not
        // interchangeable at full resonance.
        const auto measure = [&](double f) {
            return MeasureSineGain(
                       [&](const std::vector<Float4>& input) {
                           FilterDspHarness<FourPoleResonantFilterDsp> harness;
                           harness.Start(block);
                           return harness.RenderMono(block, input);
                       },
                       f, 480000, 24000)
                .GetLane(lane);
        };
        const double atPeak = measure(peak);
        EXPECT_NEAR(atPeak, peakGain, 0.01 * peakGain) << lane;
        // Matching the gain at one frequency would not prove where the peak is. Lower gains 3
        // percent below and above show that the rendered response really peaks around the computed
        // frequency.
        EXPECT_LT(measure(peak * 0.97), atPeak) << lane;
        EXPECT_LT(measure(peak * 1.03), atPeak) << lane;
    }
}

TEST(FourPoleResonantFilterDspTest, LaneHandOverMonoPathStabilityAndAllocation)
{
    // The two setups differ in note and resonance in every lane, so a lane that kept its old
    // coefficients or state after the copy would not continue like the other one.
    const LaneSetup lanes = {{30.0f, 60.0f, 90.0f, 120.0f}, {0.9f, 0.5f, 1.0f, 0.2f}};
    const LaneSetup other = {{100.0f, 20.0f, 70.0f, 50.0f}, {0.0f, 1.0f, 0.3f, 0.6f}};
    for (MmfType mode : {MmfType::BandReject, MmfType::HighPass, MmfType::BandPass, MmfType::LowPass}) {
        SCOPED_TRACE(int(mode));
        ExpectLaneCopyContinues<FourPoleResonantFilterDsp>(MakeFourPoleBlock(mode, lanes, true),
                                                           MakeFourPoleBlock(mode, other, true), 1, 3);
        ExpectMonoLeavesChannelOneSilent<FourPoleResonantFilterDsp>(MakeFourPoleBlock(mode, lanes, true, true));
    }
    ExpectNoAllocation<FourPoleResonantFilterDsp>(MakeFourPoleBlock(MmfType::LowPass, lanes));
}

TEST(FourPoleResonantFilterDspTest, StableAtFullResonanceAtBothEndsOfTheRange)
{
    // Notes -96 and 144 are where the normalized cutoff reaches -1 and 1, and 138 already falls in
    // the capped part of the cutoff table. Every lane has resonance 1, the least damped setting.
    const LaneSetup ends = {{-4.0f, 138.0f, -96.0f, 144.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    for (MmfType mode : {MmfType::BandReject, MmfType::HighPass, MmfType::BandPass, MmfType::LowPass}) {
        for (bool tight : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(mode) << (tight ? " tight" : ""));
            ExpectStable<FourPoleResonantFilterDsp>(MakeFourPoleBlock(mode, ends, true, tight), 10000.0f);
        }
    }
}

} // namespace
} // namespace Quorvane
