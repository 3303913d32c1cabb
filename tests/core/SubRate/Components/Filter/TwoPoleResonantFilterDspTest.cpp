/*
 * Checks the two-pole resonant filter's audio code against the transfer function of its own
 * coefficient section. Most tests turn notes and resonances into a parameter block, start a fresh
 * harness from it, render sines or noise, and compare the gain of each of the four lanes with
 * SectionResponse. The others drive the DSP directly for its coefficient ramps, or hand it to
 * shared checks for lane copying, mono rendering, allocation and stability. Each lane has its own
 * cutoff and resonance, so one block covers four settings.
 */
#include "SubRate/Components/Filter/TwoPoleResonantFilterDsp.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "FilterDspChecks.h"
#include "FilterDspHarness.h"
#include "FilterModelBlocks.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {
namespace TwoPoleResonantFilterDspTests {

using namespace FilterTest;

// Returns the gain at one frequency for all four lanes together. The caller picks the lane whose
// cutoff the frequency was derived from and ignores the other three. The default settle time of
// 48000 frames is one second; strongly resonant blocks need more, because their ringing would
// otherwise leak into the measure.
Float4 MeasureGain(const TwoPoleResonantFilterAudioRateParams& block, double frequency, std::size_t settle = 48000)
{
    return MeasureSineGain(
        [&](const std::vector<Float4>& input) {
            // A new harness inside the callback means that no ringing from an earlier frequency
            // carries over into this render.
            FilterDspHarness<TwoPoleResonantFilterDsp> harness;
            harness.Start(block);
            return harness.RenderMono(block, input);
        },
        frequency, settle, 24000);
}

struct ResponseCase {
    MmfType mode;
    bool tight;
};

TEST(TwoPoleResonantFilterDspTest, MeasuredResponseMatchesTheSection)
{
    // The top note is chosen with the ratios below in mind: with note 69 at 440 Hz, note 104 is
    // about 3322 Hz, so the highest probe, at ratio 4, lies near 13.3 kHz, still below half the
    // sample rate.
    const LaneSetup lanes = {{40.0f, 62.0f, 81.0f, 104.0f}, {0.0f, 0.4f, 0.7f, 0.9f}};
    const ResponseCase cases[] = {{MmfType::LowPass, false}, {MmfType::HighPass, false}, {MmfType::BandPass, false},
                                  {MmfType::BandReject, false}, {MmfType::LowPass, true}, {MmfType::BandReject, true}};
    for (const ResponseCase& c : cases) {
        const auto block = MakeTwoPoleBlock(c.mode, lanes, c.tight);
        const double leak = c.tight ? 0.9995f : 1.0;
        for (int lane = 0; lane < 4; ++lane) {
            const double cutoff = NoteFrequency(lanes.note[lane]);
            for (double ratio : {0.25, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0}) {
                const double frequency = cutoff * ratio;
                SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.tight ? " tight" : "") << " lane "
                                                << lane << " at " << frequency << " Hz");
                const double expected = std::abs(SectionResponse(SectionLane::Of(block.section, lane), leak,
                                                                 static_cast<int>(c.mode), false, frequency));
                const double measured = MeasureGain(block, frequency).GetLane(lane);
                // The absolute part keeps the check meaningful where the response nearly vanishes,
                // such as the centre of a band-reject notch. An expected gain of 1 allows an error
                // of 0.0052, an expected gain of 0 still allows 0.0002.
                EXPECT_NEAR(measured, expected, 0.005 * expected + 2e-4);
            }
        }
    }
}

TEST(TwoPoleResonantFilterDspTest, NoiseResponseMatchesTheSection)
{
    const LaneSetup lanes = {{50.0f, 69.0f, 84.0f, 100.0f}, {0.2f, 0.5f, 0.8f, 0.3f}};
    for (MmfType mode : {MmfType::LowPass, MmfType::BandPass}) {
        const auto block = MakeTwoPoleBlock(mode, lanes);
        FilterDspHarness<TwoPoleResonantFilterDsp> harness;
        harness.Start(block);
        // 262144 frames, about 5.5 seconds at 48 kHz. One noise render serves all four ratios,
        // where the sine test needs a render for each frequency.
        const std::vector<Float4> input = WhiteNoise(1 << 18, 4321u);
        const std::vector<Float4> output = harness.RenderMono(block, input);
        for (int lane = 0; lane < 4; ++lane) {
            const NoiseResponse response(input, output, lane, 24000);
            for (double ratio : {0.25, 0.5, 1.0, 2.0}) {
                // The formula is evaluated at the frequency the analysis returns, not at the one
                // asked for. On a steep slope the small distance between the two would otherwise
                // look like a filter error.
                const double frequency = response.BinFrequency(NoteFrequency(lanes.note[lane]) * ratio);
                const double expected = std::abs(SectionResponse(SectionLane::Of(block.section, lane), 1.0,
                                                                 static_cast<int>(mode), false, frequency));
                EXPECT_NEAR(DecibelsOf(response.GainAt(frequency)), DecibelsOf(expected), 0.5)
                    << "mode " << int(mode) << " lane " << lane << " at " << frequency;
            }
        }
    }
}

// At full resonance the measured peak sits where the section's transfer
// function puts it.
TEST(TwoPoleResonantFilterDspTest, ResonancePeakSitsWhereTheFormulaPutsIt)
{
    // Full resonance rings for tens of thousands of frames at low cutoffs:
    // the measures settle for ten seconds.
    const std::size_t settle = 480000;
    const LaneSetup lanes = {{69.0f, 80.0f, 96.0f, 112.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    const auto block = MakeTwoPoleBlock(MmfType::LowPass, lanes);
    for (int lane = 0; lane < 4; ++lane) {
        const SectionLane section = SectionLane::Of(block.section, lane);
        double peak = 0;
        double peakGain = 0;
        // Equal ratios give the scan the same resolution at every pitch. The peak is found to
        // within about 0.05 percent, far finer than the 3 percent offsets probed below.
        for (double f = 10.0; f < 23000.0; f *= 1.0005) {
            // The literal 3 sits where the other tests pass the cast mode, so it has to stay equal
            // to MmfType::LowPass, the mode of the block.
            const double gain = std::abs(SectionResponse(section, 1.0, 3, false, f));
            if (gain > peakGain) {
                peakGain = gain;
                peak = f;
            }
        }
        EXPECT_NEAR(peak / NoteFrequency(lanes.note[lane]), 1.0, 0.2) << lane;
        const double atPeak = MeasureGain(block, peak, settle).GetLane(lane);
        EXPECT_NEAR(atPeak, peakGain, 0.01 * peakGain) << lane;
        EXPECT_GT(peakGain, 3.0) << lane;
        // Lower gains on both sides show that the rendered filter really peaks here; a matching
        // gain at one frequency alone would not prove that.
        EXPECT_LT(MeasureGain(block, peak * 0.97, settle).GetLane(lane), atPeak) << lane;
        EXPECT_LT(MeasureGain(block, peak * 1.03, settle).GetLane(lane), atPeak) << lane;
    }
}

TEST(TwoPoleResonantFilterDspTest, CoefficientRampEndsAtOrJustShortOfItsTarget)
{
    const LaneSetup lanes = {{60.0f, 60.0f, 60.0f, 60.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    auto block = MakeTwoPoleBlock(MmfType::LowPass, lanes);
    TwoPoleResonantFilterDsp dsp(1.0f);
    dsp.StartLanes(block, FilterLanes::AllLanes());
    const float start = dsp.GetSection().frequency.value.GetLane(0);
    // Only this target moves, and only after StartLanes has taken the start values, so the
    // frequency coefficient has a known distance to travel: from its start to twice that.
    block.section.targetFrequency = Float4(start * 2.0f);
    // The factor spreads the distance over 64 frames: a start of 0.1 with a target of 0.2 gives an
    // increment of about 0.0015625 per frame.
    dsp.ComputeRamps(block, 1.0f / 64.0f);
    Float4 frames[kFrames * 2] = {};
    dsp.ProcessBlock(block, frames, false, FilterLanes::AllLanes());
    const float reached = dsp.GetSection().frequency.value.GetLane(0);
    // Overshoot is ruled out strictly, while the next check bounds the shortfall.
    EXPECT_LE(reached, start * 2.0f);
    // Each frame falls short by about one unit in the last place.
    EXPECT_NEAR(reached, start * 2.0f, 2e-5f * start);
    // The same target again gives no increment and leaves the value alone.
    dsp.ComputeRamps(block, 1.0f / 64.0f);
    dsp.ProcessBlock(block, frames, false, FilterLanes::AllLanes());
    EXPECT_LE(dsp.GetSection().frequency.value.GetLane(0), start * 2.0f);
}

TEST(TwoPoleResonantFilterDspTest, LaneHandOverMonoPathStabilityAndAllocation)
{
    const LaneSetup lanes = {{30.0f, 60.0f, 90.0f, 120.0f}, {0.9f, 0.5f, 1.0f, 0.2f}};
    const LaneSetup other = {{100.0f, 20.0f, 70.0f, 50.0f}, {0.0f, 1.0f, 0.3f, 0.6f}};
    for (MmfType mode : {MmfType::BandReject, MmfType::HighPass, MmfType::BandPass, MmfType::LowPass}) {
        SCOPED_TRACE(int(mode));
        // The two setups differ in note and resonance in every lane, so a coefficient or state
        // that the copy missed would make the continued lane diverge.
        ExpectLaneCopyContinues<TwoPoleResonantFilterDsp>(MakeTwoPoleBlock(mode, lanes),
                                                          MakeTwoPoleBlock(mode, other), 2, 0);
        ExpectMonoLeavesChannelOneSilent<TwoPoleResonantFilterDsp>(MakeTwoPoleBlock(mode, lanes, true));
    }
    ExpectNoAllocation<TwoPoleResonantFilterDsp>(MakeTwoPoleBlock(MmfType::LowPass, lanes));
}

TEST(TwoPoleResonantFilterDspTest, StableAtFullResonanceAtBothEndsOfTheRange)
{
    // Full resonance leaves the least damping. The notes -96 and 144 lie beyond the pair -4 and
    // 138, so the coefficients are also exercised further out.
    const LaneSetup ends = {{-4.0f, 138.0f, -96.0f, 144.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    for (MmfType mode : {MmfType::BandReject, MmfType::HighPass, MmfType::BandPass, MmfType::LowPass}) {
        for (bool tight : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(mode) << (tight ? " tight" : ""));
            ExpectStable<TwoPoleResonantFilterDsp>(MakeTwoPoleBlock(mode, ends, tight), 1000.0f);
        }
    }
}

} // namespace TwoPoleResonantFilterDspTests
} // namespace Quorvane
