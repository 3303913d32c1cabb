/*
 * Renders signals through the two-stage and four-stage low-pass DSP and compares the result with
 * the response computed from the coefficients in its block. The frequency tests build a block from
 * four notes, one per lane, start a harness on it and measure the gain with sines or noise. Other
 * tests call the DSP directly, in the order StartLanes, ComputeRamps, ProcessBlock, and read back
 * ramps and channel state to see which lanes a call touches. Lane copying, mono blocks, allocation
 * and stability go through shared checks.
 */
#include "SubRate/Components/Filter/CascadeLowPassFilterDsp.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "FilterAllocationCounter.h"
#include "FilterDspChecks.h"
#include "FilterDspHarness.h"
#include "FilterModelBlocks.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {
namespace CascadeLowPassFilterDspTests {

using namespace FilterTest;

// Each render gets a new harness started from the block, so no filter state carries over from one
// measured frequency to the next.
template <int Stages>
Float4 MeasureGain(const CascadeLowPassFilterAudioRateParams& block, double frequency)
{
    return MeasureSineGain(
        [&](const std::vector<Float4>& input) {
            FilterDspHarness<CascadeLowPassFilterDsp<Stages>> harness;
            harness.Start(block);
            return harness.RenderMono(block, input);
        },
        frequency, 9600, 24000);
}

// Every lane has its own cutoff, so each frequency is chosen for one lane and only that lane of
// the measured gain is compared, though all four are rendered.
template <int Stages>
void CheckResponse()
{
    const float notes[4] = {36.0f, 57.5f, 80.0f, 110.0f};
    const auto block = MakeCascadeBlock(Stages, notes);
    for (int lane = 0; lane < 4; ++lane) {
        const double cutoff = NoteFrequency(notes[lane]);
        // The expected curve comes from the coefficient in the block and not from the note, so a
        // wrong table entry does not fail here; this test judges the filter alone.
        const double a = block.targetCoefficient.GetLane(lane);
        for (double ratio : {0.25, 0.5, 0.8, 1.0, 1.25, 2.0, 4.0}) {
            const double frequency = cutoff * ratio;
            if (frequency > 20000.0)
                continue;
            SCOPED_TRACE(testing::Message() << "lane " << lane << " at " << frequency << " Hz");
            const double expected = std::abs(CascadeResponse(a, Stages, frequency));
            const double measured = MeasureGain<Stages>(block, frequency).GetLane(lane);
            EXPECT_NEAR(DecibelsOf(measured), DecibelsOf(expected), 0.05);
        }
    }
}

TEST(CascadeLowPassFilterDspTest, MeasuredResponseMatchesTheStages)
{
    CheckResponse<2>();
    CheckResponse<4>();
}

TEST(CascadeLowPassFilterDspTest, MinusThreeDecibelsOnTheNoteWhereTheRuleBinds)
{
    // N equal one-pole stages together lose 3.0103 dB, a factor of 1/sqrt(2), at the note only if
    // each stage is tuned higher: by 1 / 0.6436 = 1.554 for two stages and 1 / 0.4350 = 2.299 for
    // four. These notes are low enough for that tuning to hold.
    const float notes[4] = {20.0f, 40.0f, 50.0f, 54.0f};
    const auto two = MakeCascadeBlock(2, notes);
    const auto four = MakeCascadeBlock(4, notes);
    for (int lane = 0; lane < 4; ++lane) {
        const double cutoff = NoteFrequency(notes[lane]);
        EXPECT_NEAR(DecibelsOf(MeasureGain<2>(two, cutoff).GetLane(lane)), -3.0103, 0.02) << lane;
        EXPECT_NEAR(DecibelsOf(MeasureGain<4>(four, cutoff).GetLane(lane)), -3.0103, 0.02) << lane;
    }
}

TEST(CascadeLowPassFilterDspTest, NoiseResponseMatchesTheStages)
{
    const float notes[4] = {48.0f, 69.0f, 84.0f, 100.0f};
    const auto block = MakeCascadeBlock(4, notes);
    FilterDspHarness<CascadeLowPassFilterDsp<4>> harness;
    harness.Start(block);
    const std::vector<Float4> input = WhiteNoise(1 << 17, 1234u);
    const std::vector<Float4> output = harness.RenderMono(block, input);
    for (int lane = 0; lane < 4; ++lane) {
        const NoiseResponse response(input, output, lane);
        const double cutoff = NoteFrequency(notes[lane]);
        for (double ratio : {0.5, 1.0, 2.0}) {
            // The expected gain is taken at the frequency of the bin itself, which need not fall
            // on cutoff x ratio. The limit is 0.5 dB instead of the 0.05 dB used for sines,
            // because an estimate from noise scatters.
            const double frequency = response.BinFrequency(cutoff * ratio);
            const double expected = std::abs(CascadeResponse(block.targetCoefficient.GetLane(lane), 4, frequency));
            EXPECT_NEAR(DecibelsOf(response.GainAt(frequency)), DecibelsOf(expected), 0.5)
                << "lane " << lane << " at " << frequency;
        }
    }
}

TEST(CascadeLowPassFilterDspTest, StartingOneLaneLeavesTheOthersUntouched)
{
    const float notes[4] = {60.0f, 60.0f, 60.0f, 60.0f};
    auto block = MakeCascadeBlock(2, notes);
    FilterDspHarness<CascadeLowPassFilterDsp<2>> harness;
    harness.Start(block);
    // Both channels first run on a non-zero input, so that lanes 1 to 3 have state to lose.
    // Otherwise a StartLanes call that cleared every lane would go unnoticed.
    Float4 frames[kFrames * 2];
    for (int f = 0; f < kFrames; ++f)
        frames[2 * f] = frames[2 * f + 1] = Float4(0.5f);
    harness.RenderBlock(block, frames, true);

    const float higher[4] = {90.0f, 90.0f, 90.0f, 90.0f};
    const auto target = MakeCascadeBlock(2, higher);
    // Only the target moves, which gives the running lanes a non-zero increment that the restart
    // of lane 0 must leave alone.
    block.targetCoefficient = target.targetCoefficient;
    auto& dsp = harness.GetDsp();
    dsp.ComputeRamps(block, 1.0f / 64.0f);
    const auto before = dsp;
    // All four lanes of the block get the new start value but the mask names lane 0 alone, so 0.25
    // in another lane would show that the mask was ignored.
    block.startCoefficient = Float4(0.25f);
    dsp.StartLanes(block, FilterLanes::MaskFromBits(0b0001u));
    EXPECT_EQ(dsp.GetCoefficient().value.GetLane(0), 0.25f);
    EXPECT_EQ(dsp.GetCoefficient().increment.GetLane(0), 0.0f);
    EXPECT_EQ(dsp.GetChannelState(0).output[1].GetLane(0), 0.0f);
    EXPECT_EQ(dsp.GetChannelState(1).previousInput.GetLane(0), 0.0f);
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_EQ(dsp.GetCoefficient().value.GetLane(lane), before.GetCoefficient().value.GetLane(lane));
        EXPECT_EQ(dsp.GetCoefficient().increment.GetLane(lane), before.GetCoefficient().increment.GetLane(lane));
        EXPECT_NE(dsp.GetCoefficient().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetChannelState(0).output[1].GetLane(lane), before.GetChannelState(0).output[1].GetLane(lane));
        EXPECT_NE(dsp.GetChannelState(1).output[1].GetLane(lane), 0.0f);
    }
}

TEST(CascadeLowPassFilterDspTest, PairedModulationRampsOverOneBlockAndIsClearedByClearLanes)
{
    const float notes[4] = {60.0f, 60.0f, 60.0f, 60.0f};
    auto block = MakeCascadeBlock(2, notes);
    CascadeLowPassFilterDsp<2> dsp(1.0f);
    dsp.StartLanes(block, FilterLanes::AllLanes());
    block.targetCoefficient = Float4(0.5f);
    block.rampHoldMask = FilterLanes::MaskFromBits(0b0010u);
    // At a rate of 1/8 lane 0 moves an eighth of the distance per step. Lane 1 is held, so it does
    // not use that rate but 1/64, and arrives within one block.
    const Float4 held = dsp.ComputeRamps(block, 1.0f / 8.0f);
    EXPECT_EQ(FilterLanes::MaskBits(held), 0b0010u);
    const double distance = 0.5 - block.startCoefficient.GetLane(0);
    EXPECT_NEAR(dsp.GetCoefficient().increment.GetLane(0), distance / 8.0, 1e-6);
    EXPECT_NEAR(dsp.GetCoefficient().increment.GetLane(1), distance / 64.0, 1e-6);
    // ClearLanes stops the lanes in the block's rampHoldMask; without it lane 1 would run on past
    // its target after its one block. Lane 0 is still on its way and keeps its increment.
    dsp.ClearLanes(block);
    EXPECT_EQ(dsp.GetCoefficient().increment.GetLane(1), 0.0f);
    EXPECT_NE(dsp.GetCoefficient().increment.GetLane(0), 0.0f);
    dsp.Reset();
    EXPECT_EQ(dsp.GetCoefficient().increment.GetLane(0), 0.0f);
    EXPECT_EQ(dsp.GetInputGain().increment.GetLane(0), 0.0f);
}

TEST(CascadeLowPassFilterDspTest, GainSplitAndTrimAndLevel)
{
    const float notes[4] = {138.0f, 138.0f, 138.0f, 138.0f};
    auto block = MakeCascadeBlock(2, notes);
    block.inputTrim = Float4(0.5f);
    block.outputLevel = Float4(0.25f);
    CascadeLowPassFilterDsp<2> dsp(2.0f);
    dsp.StartLanes(block, FilterLanes::AllLanes());
    // The split of 2 multiplies the input gain and divides the output gain: 0.5 x 2 = 1.0 and 0.25
    // / 2 = 0.125. Over the whole path it cancels, which leaves trim x level = 0.125.
    EXPECT_FLOAT_EQ(dsp.GetInputGain().value.GetLane(2), 1.0f);
    EXPECT_FLOAT_EQ(dsp.GetOutputGain().value.GetLane(2), 0.125f);
    Float4 frames[kFrames * 2];
    // Blocks are filtered in place, so the input is written again before each one. Four blocks let
    // the step settle; a constant input passes the stages with gain 1.
    for (int block_ = 0; block_ < 4; ++block_) {
        for (int f = 0; f < kFrames; ++f)
            frames[2 * f] = Float4(1.0f);
        dsp.ComputeRamps(block, 1.0f / 64.0f);
        dsp.ProcessBlock(block, frames, false, FilterLanes::AllLanes());
    }
    EXPECT_NEAR(frames[2 * (kFrames - 1)].GetLane(0), 0.125f, 1e-5f);
}

} // namespace CascadeLowPassFilterDspTests
} // namespace Quorvane

namespace Quorvane {
namespace CascadeLowPassFilterDspTests {

using namespace FilterTest;

TEST(CascadeLowPassFilterDspTest, LaneHandOverMonoPathStabilityAndAllocation)
{
    const float notes[4] = {30.0f, 60.0f, 90.0f, 138.0f};
    const float other[4] = {100.0f, -4.0f, 70.0f, 50.0f};
    ExpectLaneCopyContinues<CascadeLowPassFilterDsp<2>>(MakeCascadeBlock(2, notes), MakeCascadeBlock(2, other), 2, 0);
    ExpectLaneCopyContinues<CascadeLowPassFilterDsp<4>>(MakeCascadeBlock(4, notes), MakeCascadeBlock(4, other), 3, 1);
    ExpectMonoLeavesChannelOneSilent<CascadeLowPassFilterDsp<2>>(MakeCascadeBlock(2, notes));
    ExpectMonoLeavesChannelOneSilent<CascadeLowPassFilterDsp<4>>(MakeCascadeBlock(4, notes));
    ExpectNoAllocation<CascadeLowPassFilterDsp<4>>(MakeCascadeBlock(4, notes));
    // Notes -4 and 138 are the two ends of the table, while -100 and 200 lie beyond them, so the
    // extreme coefficients are the ones tried for stability.
    const float ends[4] = {-4.0f, 138.0f, -100.0f, 200.0f};
    ExpectStable<CascadeLowPassFilterDsp<2>>(MakeCascadeBlock(2, ends), 4.0f);
    ExpectStable<CascadeLowPassFilterDsp<4>>(MakeCascadeBlock(4, ends), 4.0f);
}

} // namespace CascadeLowPassFilterDspTests
} // namespace Quorvane
