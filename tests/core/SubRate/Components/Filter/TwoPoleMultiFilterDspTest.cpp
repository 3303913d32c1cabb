/*
 * Measures the multi-mode filter DSP against a computed response. A block is built from a note and
 * a resonance per lane plus four mix weights, for low pass, high pass, band pass and dry, and a
 * harness is started with it before rendering. The weights come from mode numbers, from manual
 * levels or from a crossfade of two modes, and their exact values are checked too. The remaining
 * tests cover silence, weight ramps, copying of lanes, the mono path, allocation and stability at
 * extreme settings.
 */
#include "SubRate/Components/Filter/TwoPoleMultiFilterDsp.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "FilterDspChecks.h"
#include "FilterDspHarness.h"
#include "FilterModelBlocks.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterModes.h"

namespace Quorvane {
namespace {

using namespace FilterTest;
using namespace TwoPoleMultiFilterModes;

// Builds a new harness for each rendering, so no filter state is carried from one measurement into
// the next. Start has to come before RenderMono. The result holds one gain per lane, all at the
// same frequency.
Float4 MeasureGain(const TwoPoleMultiFilterAudioRateParams& block, double frequency)
{
    return MeasureSineGain(
        [&](const std::vector<Float4>& input) {
            FilterDspHarness<TwoPoleMultiFilterDsp> harness;
            harness.Start(block);
            return harness.RenderMono(block, input);
        },
        frequency, 48000, 24000);
}

LaneWeights NoManual() { return {}; }

// The two modes are shared by the four lanes while the crossfade is given per lane, so each case
// covers up to four different mixes.
struct MixCase {
    int mode1;
    int mode2;
    float crossfade[4];
};

TEST(TwoPoleMultiFilterDspTest, MeasuredMixesAndCrossfadeMatchTheSection)
{
    const LaneSetup lanes = {{45.0f, 64.0f, 82.0f, 100.0f}, {0.1f, 0.5f, 0.75f, 0.3f}};
    const MixCase cases[] = {
        {0, 1, {0.0f, 0.25f, 0.5f, 1.0f}},  {3, 20, {0.0f, 0.5f, 0.9f, 1.0f}},  {5, 10, {0.3f, 0.0f, 1.0f, 0.6f}},
        {15, 18, {1.0f, 0.2f, 0.0f, 0.5f}}, {13, 16, {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const MixCase& c : cases) {
        const LaneWeights weights =
            Crossfade(ModeWeights(c.mode1, NoManual()), ModeWeights(c.mode2, NoManual()), Float4::Load(c.crossfade));
        const auto block = MakeMultiBlock(lanes, weights);
        for (int lane = 0; lane < 4; ++lane) {
            const double w[4] = {weights.lowPass.GetLane(lane), weights.highPass.GetLane(lane),
                                 weights.bandPass.GetLane(lane), weights.dry.GetLane(lane)};
            const double cutoff = NoteFrequency(lanes.note[lane]);
            // The ratios apply to this lane's own cutoff, so only this lane's gain is read from
            // each measurement.
            for (double ratio : {0.25, 0.5, 1.0, 2.0, 4.0}) {
                const double frequency = cutoff * ratio;
                SCOPED_TRACE(testing::Message() << "modes " << c.mode1 << "->" << c.mode2 << " lane " << lane
                                                << " at " << frequency);
                const double expected =
                    std::abs(MultiResponse(SectionLane::Of(block.section, lane), 1.0, w, frequency));
                EXPECT_NEAR(MeasureGain(block, frequency).GetLane(lane), expected, 0.005 * expected + 2e-4);
            }
        }
    }
}

// Mode 5 is LP minus BP, and mode 17 is HP plus dry minus LP. Lanes 0 and 1 sit at the ends and
// must match without rounding error, hence EXPECT_EQ. In lane 3 the low pass is 0.75 * 1 + 0.25 *
// -1 = 0.5, and in lane 2 the dry weight is half of 1.
TEST(TwoPoleMultiFilterDspTest, CrossfadeEndsAreExactlyTheModeMixes)
{
    const LaneWeights first = ModeWeights(5, NoManual());
    const LaneWeights second = ModeWeights(17, NoManual());
    const LaneWeights mixed = Crossfade(first, second, Float4(0.0f, 1.0f, 0.5f, 0.25f));
    EXPECT_EQ(mixed.lowPass.GetLane(0), 1.0f);
    EXPECT_EQ(mixed.bandPass.GetLane(0), -1.0f);
    EXPECT_EQ(mixed.lowPass.GetLane(1), -1.0f);
    EXPECT_EQ(mixed.highPass.GetLane(1), 1.0f);
    EXPECT_EQ(mixed.dry.GetLane(1), 1.0f);
    EXPECT_EQ(mixed.dry.GetLane(2), 0.5f);
    EXPECT_EQ(mixed.lowPass.GetLane(3), 0.5f);

    // Only kManual takes the weights passed in. An unknown number such as 99 ignores them and
    // falls back to low pass, giving 1.0 and 0.0 where the manual levels are 0.3 and -0.2.
    const LaneWeights manual = {Float4(0.3f), Float4(-0.2f), Float4(1.0f), Float4(-1.0f)};
    EXPECT_EQ(ModeWeights(kManual, manual).highPass.GetLane(0), -0.2f);
    EXPECT_EQ(ModeWeights(99, manual).lowPass.GetLane(0), 1.0f);
    EXPECT_EQ(ModeWeights(99, manual).highPass.GetLane(0), 0.0f);
}

// Zero weights must give exact zeros, not just small values, even in lane 2 with its resonance of
// 1.0. ASSERT_EQ stops at the first wrong sample, which keeps a failure from flooding the log.
TEST(TwoPoleMultiFilterDspTest, ManualWithAllWeightsZeroIsSilent)
{
    const LaneSetup lanes = {{45.0f, 64.0f, 82.0f, 100.0f}, {0.1f, 0.5f, 1.0f, 0.3f}};
    const auto block = MakeMultiBlock(lanes, ModeWeights(kManual, NoManual()));
    FilterDspHarness<TwoPoleMultiFilterDsp> harness;
    harness.Start(block);
    for (const Float4& frame : harness.RenderMono(block, WhiteNoise(48000, 3u)))
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(frame.GetLane(lane), 0.0f);
}

// Index 0 is the low-pass weight and index 3 the dry weight. With a fraction of 1/4, dry going
// from 0 to 1 moves by 0.25 per step, and low pass going from 1 to 0 by -0.25.
TEST(TwoPoleMultiFilterDspTest, WeightsStartAndRampWithTheCallersFraction)
{
    const LaneSetup lanes = {{60.0f, 60.0f, 60.0f, 60.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    auto block = MakeMultiBlock(lanes, ModeWeights(0, NoManual()));
    TwoPoleMultiFilterDsp dsp(1.0f);
    dsp.StartLanes(block, FilterLanes::AllLanes());
    EXPECT_EQ(dsp.GetWeight(0).value.GetLane(0), 1.0f);
    block.lowPassWeight = Float4(0.0f);
    block.dryWeight = Float4(1.0f);
    // Holding the section ramps in all lanes must not hold the weights: the increments checked
    // below are not zero.
    block.section.rampHoldMask = FilterLanes::AllLanes();
    EXPECT_EQ(FilterLanes::MaskBits(dsp.ComputeRamps(block, 1.0f / 4.0f)), 0xFu);
    EXPECT_NEAR(dsp.GetWeight(3).increment.GetLane(2), 0.25f, 1e-6f);
    EXPECT_NEAR(dsp.GetWeight(0).increment.GetLane(2), -0.25f, 1e-6f);
    // ClearLanes leaves the weight ramps running; only the Reset that follows brings the increment
    // to zero.
    dsp.ClearLanes(block);
    EXPECT_NE(dsp.GetWeight(3).increment.GetLane(2), 0.0f);
    dsp.Reset();
    EXPECT_EQ(dsp.GetWeight(3).increment.GetLane(2), 0.0f);
}

TEST(TwoPoleMultiFilterDspTest, LaneHandOverMonoPathStabilityAndAllocation)
{
    const LaneSetup lanes = {{30.0f, 60.0f, 90.0f, 120.0f}, {0.9f, 0.5f, 1.0f, 0.2f}};
    const LaneSetup other = {{100.0f, 20.0f, 70.0f, 50.0f}, {0.0f, 1.0f, 0.3f, 0.6f}};
    const LaneWeights weights = Crossfade(ModeWeights(4, NoManual()), ModeWeights(17, NoManual()),
                                          Float4(0.0f, 0.3f, 0.6f, 1.0f));
    ExpectLaneCopyContinues<TwoPoleMultiFilterDsp>(MakeMultiBlock(lanes, weights), MakeMultiBlock(other, weights), 3,
                                                   1);
    ExpectMonoLeavesChannelOneSilent<TwoPoleMultiFilterDsp>(MakeMultiBlock(lanes, weights, true));
    ExpectNoAllocation<TwoPoleMultiFilterDsp>(MakeMultiBlock(lanes, weights));
    // Notes far below and above the playable range, all at full resonance. The loop stops before
    // kManual because without manual levels that mode is silent and would show nothing about
    // stability.
    const LaneSetup ends = {{-4.0f, 138.0f, -96.0f, 144.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    for (int mode = 0; mode < kManual; ++mode)
        ExpectStable<TwoPoleMultiFilterDsp>(MakeMultiBlock(ends, ModeWeights(mode, NoManual())), 1000.0f, 48000);
}

} // namespace
} // namespace Quorvane
