/*
 * Tests a four-lane ladder filter with saturating feedback: its coefficient curves, the slewing of
 * its cutoff note and its DSP. MakeBlock turns notes and resonances into a parameter block, a
 * harness starts a DSP on it, and the tests render sines, noise or silence. At low level the
 * output is compared with a linear model built from the DSP's current ramp values; at high level
 * it has to stay finite and, once a lane stops, decay. Further tests compare bit for bit: a copied
 * lane with its source, and a run of passes with single passes.
 */
#include "SubRate/Components/Filter/DravnikFilterDsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FilterAllocationCounter.h"
#include "FilterDspChecks.h"
#include "FilterDspHarness.h"
#include "SubRate/Components/Filter/DravnikFilterCoefficients.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {
namespace DravnikFilterDspTests {

using namespace FilterTest;

// One set of values for the four lanes: notes in semitones, which are divided by 138 before use,
// and resonances from 0 to 1.
struct LaneSettings {
    float note[4];
    float resonance[4];
};

Float4 FrequencyOfNotes(const float* notes)
{
    return Float4(notes[0] / 138.0f, notes[1] / 138.0f, notes[2] / 138.0f, notes[3] / 138.0f);
}

// WriteStart has to come before WriteTargets, because it puts each lane's note into the note
// memory from which the targets slew. Both get the same frequency, so nothing is left to slew, and
// in active lanes start and target agree. Without a memory argument a local one is used and
// dropped on return; pass one to keep the notes. Lanes outside the active mask get a target with
// no resonance.
DravnikFilterAudioRateParams MakeBlock(const LaneSettings& lanes, int gainSelect, DravnikNoteMemory* memory = nullptr,
                                       Float4 active = FilterLanes::AllLanes())
{
    DravnikFilterAudioRateParams block;
    block.inputTrim = Float4(1.0f);
    block.outputLevel = Float4(1.0f);
    DravnikNoteMemory local;
    DravnikNoteMemory& notes = memory ? *memory : local;
    const Float4 frequency = FrequencyOfNotes(lanes.note);
    const Float4 resonance = Float4::Load(lanes.resonance);
    DravnikFilterCoefficients::WriteStart(block, notes, frequency, resonance, FilterLanes::AllLanes(), gainSelect);
    DravnikFilterCoefficients::WriteTargets(block, notes, frequency, Float4(0.0f), resonance, active, false, gainSelect);
    return block;
}

// The small-signal (linear) part of one lane with the DSP's current values:
// four one-pole low passes with the feedback K x F4 through the all-pass,
// one frame late, and the saturator's gain 1.
std::complex<double> LinearResponse(const DravnikFilterDsp& dsp, int lane, double frequency)
{
    const double a = dsp.GetStage().value.GetLane(lane);
    const double b = dsp.GetAllPass().value.GetLane(lane);
    const double k = dsp.GetFeedback().value.GetLane(lane);
    const double g = dsp.GetCompensation().value.GetLane(lane);
    // The numerator 1 - a gives each stage a gain of 1 at 0 Hz, so the cutoff can move without
    // changing the level there.
    const std::complex<double> stage = RationalResponse({1.0 - a}, {1.0, -a}, frequency);
    const std::complex<double> ladder = std::pow(stage, 4.0);
    // The leading zero in the numerator is the one-frame delay of the feedback path. The all-pass
    // changes only the phase, so the strength of the feedback is set by k alone.
    const std::complex<double> allPass = RationalResponse({0.0, -b, 1.0}, {1.0, -b}, frequency);
    const double gains = dsp.GetInputGain().value.GetLane(lane) * dsp.GetOutputGain().value.GetLane(lane) * g;
    // At 0 Hz the ladder and the all-pass are both 1, which leaves gains / (1 + k). At note 60
    // with resonance 0.1, k is 0.6 and g is 1.6, so the compensation makes up the loss exactly.
    // Once k passes 1.02, g stays at 2.02 and the low end sinks.
    return gains * ladder / (1.0 + k * allPass * ladder);
}

// Renders a mono signal block by block with a chosen mask of active lanes. Frames hold two
// channels side by side, so the signal goes into the even slots and is read back from them after
// filtering in place. A remainder shorter than a block is dropped, and the output is sized to
// match.
std::vector<Float4> RenderWithActive(FilterDspHarness<DravnikFilterDsp>& harness, const DravnikFilterAudioRateParams& block,
                                     const std::vector<Float4>& input, Float4 active)
{
    std::vector<Float4> output(input.size() / kFrames * kFrames);
    Float4 frames[2 * kFrames];
    for (std::size_t start = 0; start + kFrames <= input.size(); start += kFrames) {
        for (int f = 0; f < kFrames; ++f)
            frames[2 * f] = input[start + f];
        harness.RenderBlock(block, frames, false, active);
        for (int f = 0; f < kFrames; ++f)
            output[start + f] = frames[2 * f];
    }
    return output;
}

TEST(DravnikFilterDspTest, SmallSignalResponseMatchesTheLinearPart)
{
    const LaneSettings lanes = {{45.0f, 64.0f, 84.0f, 104.0f}, {0.0f, 0.1f, 0.3f, 0.5f}};
    const auto block = MakeBlock(lanes, 2);
    const double ratios[] = {0.25, 0.5, 0.84, 1.0, 1.19, 2.0, 4.0};
    for (int lane = 0; lane < 4; ++lane) {
        for (double ratio : ratios) {
            const double frequency = NoteFrequency(lanes.note[lane]) * ratio;
            if (frequency > 20000.0)
                continue;
            // A new harness for each frequency keeps the ringing of one measurement out of the
            // next. The amplitude of 0.001 keeps the saturator close to its linear range, where
            // its gain is 1 and LinearResponse applies.
            FilterDspHarness<DravnikFilterDsp> harness;
            harness.Start(block);
            const Float4 measured = MeasureSineGain(
                [&](const std::vector<Float4>& in) { return harness.RenderMono(block, in); }, frequency, 9600, 9600,
                0.001f);
            // The DSP's values are read after the render. That works because start and target
            // agree in this block, so the ramps stay where they began.
            const double expected = std::abs(LinearResponse(harness.GetDsp(), lane, frequency));
            EXPECT_NEAR(DecibelsOf(measured.GetLane(lane)), DecibelsOf(expected), 0.1)
                << "lane " << lane << " at " << frequency << " Hz";
        }
    }
}

TEST(DravnikFilterDspTest, NoiseResponseMatchesTheLinearPart)
{
    const LaneSettings lanes = {{57.0f, 69.0f, 81.0f, 93.0f}, {0.2f, 0.0f, 0.4f, 0.1f}};
    const auto block = MakeBlock(lanes, 1);
    FilterDspHarness<DravnikFilterDsp> harness;
    harness.Start(block);
    // This is four seconds at 48000 frames per second, again at 0.001 so that the saturator stays
    // out of the comparison.
    const std::vector<Float4> input = WhiteNoise(48000 * 4, 4321u, 0.001f);
    const std::vector<Float4> output = harness.RenderMono(block, input);
    for (int lane = 0; lane < 4; ++lane) {
        const NoiseResponse response(input, output, lane);
        for (double ratio : {0.5, 1.0, 2.0}) {
            const double frequency = NoteFrequency(lanes.note[lane]) * ratio;
            const double expected = std::abs(LinearResponse(harness.GetDsp(), lane, frequency));
            EXPECT_NEAR(DecibelsOf(response.GainAt(frequency)), DecibelsOf(expected), 0.5)
                << "lane " << lane << " at " << frequency << " Hz";
        }
    }
}

TEST(DravnikFilterDspTest, HighResonancePeaksNearTheCutoff)
{
    const LaneSettings lanes = {{60.0f, 72.0f, 84.0f, 96.0f}, {0.6f, 0.6f, 0.6f, 0.6f}};
    const auto block = MakeBlock(lanes, 2);
    for (int lane = 0; lane < 4; ++lane) {
        double bestGain = 0.0;
        int bestStep = 0;
        // Walks an octave to either side of the cutoff in semitones and keeps the loudest step.
        // The delay and the all-pass in the feedback shift the phase, so the peak need not sit
        // exactly on the note; three semitones either way are accepted.
        for (int step = -12; step <= 12; ++step) {
            FilterDspHarness<DravnikFilterDsp> harness;
            harness.Start(block);
            const Float4 gain = MeasureSineGain(
                [&](const std::vector<Float4>& in) { return harness.RenderMono(block, in); },
                NoteFrequency(lanes.note[lane] + step), 9600, 4800, 0.0005f);
            if (gain.GetLane(lane) > bestGain) {
                bestGain = gain.GetLane(lane);
                bestStep = step;
            }
        }
        EXPECT_LE(std::abs(bestStep), 3) << "lane " << lane;
    }
}

TEST(DravnikFilterCoefficientsTest, FeedbackAndCompensationCurves)
{
    // At notes 60 and 98 the feedback is 6 x resonance, with 0.00001 instead of 0 at the bottom.
    // At full resonance it falls from 6.0 at note 98 to 4.01 at note 119 along a square: note
    // 108.5 is halfway, so 0.5 squared, or 0.25, of the 1.99 drop is gone. Compensation is 1 + 6 x
    // resonance, limited to 2.02, so 0.1 gives 1.6 and 0.17 just reaches the limit.
    const struct {
        float note;
        float resonance;
        float feedback;
        float compensation;
    } cases[] = {
        {60.0f, 0.0f, 0.00001f, 1.0f},  {98.0f, 1.0f, 6.0f, 2.02f},   {119.0f, 1.0f, 4.01f, 2.02f},
        {136.0f, 1.0f, 4.01f, 2.02f},   {60.0f, 0.17f, 1.02f, 2.02f}, {60.0f, 0.1f, 0.6f, 1.6f},
        {108.5f, 1.0f, 6.0f - 1.99f * 0.25f, 2.02f},
    };
    for (const auto& c : cases) {
        const auto values = DravnikFilterCoefficients::ComputeAtNote(Float4(c.note), Float4(c.resonance),
                                                                     FilterLanes::AllLanes());
        EXPECT_NEAR(values.feedback.GetLane(0), c.feedback, 2e-5) << c.note << " " << c.resonance;
        EXPECT_NEAR(values.compensation.GetLane(0), c.compensation, 2e-6) << c.note << " " << c.resonance;
    }
    // The table ends: note 8 and below use pair 0, note 136 and above pair 128.
    const auto low = DravnikFilterCoefficients::ComputeAtNote(Float4(-4.0f), Float4(0.0f), FilterLanes::AllLanes());
    const auto high = DravnikFilterCoefficients::ComputeAtNote(Float4(136.0f), Float4(0.0f), FilterLanes::AllLanes());
    EXPECT_NEAR(low.stage.GetLane(0), 0.998303f, 2e-6);
    EXPECT_NEAR(low.allPass.GetLane(0), -0.00046474f, 1e-9);
    EXPECT_NEAR(high.stage.GetLane(0), 0.176018f, 2e-6);
    EXPECT_NEAR(high.allPass.GetLane(0), -0.9704076f, 1e-6);
}

// A jump of 30 semitones arrives after three blocks (12, 12, 6); a started
// lane takes its note at once.
TEST(DravnikFilterCoefficientsTest, CutoffSlewsTwelveSemitonesPerBlock)
{
    DravnikFilterAudioRateParams block;
    DravnikNoteMemory memory;
    const Float4 all = FilterLanes::AllLanes();
    DravnikFilterCoefficients::WriteStart(block, memory, Float4(40.0f / 138.0f), Float4(0.0f), all, 2);
    EXPECT_NEAR(memory.note.GetLane(0), 40.0f, 1e-4);
    const float expected[] = {52.0f, 64.0f, 70.0f, 70.0f};
    // Lane 0 climbs from 40 through 52 and 64 to 70 and rests there. Lane 2 has 15 semitones to
    // fall, so it passes 28 and reaches 25 in the second block. Lanes 1 and 3 already stand on
    // their targets.
    for (float note : expected) {
        DravnikFilterCoefficients::WriteTargets(block, memory, Float4(70.0f / 138.0f, 40.0f / 138.0f, 25.0f / 138.0f,
                                                                      40.0f / 138.0f),
                                                Float4(0.0f), Float4(0.0f), all, false, 2);
        EXPECT_NEAR(memory.note.GetLane(0), note, 1e-4);
        EXPECT_NEAR(memory.note.GetLane(1), 40.0f, 1e-4);
        // The block's target has to belong to the slewed note, 52 after the first block, and not
        // to the wanted 70. An exact comparison is possible because lane 0 gets the same
        // calculation on the same note.
        const auto values = DravnikFilterCoefficients::ComputeAtNote(Float4(note), Float4(0.0f), all);
        EXPECT_EQ(block.target.stage.GetLane(0), values.stage.GetLane(0));
    }
    EXPECT_NEAR(memory.note.GetLane(2), 25.0f, 1e-4);
    // A newly started lane takes the target at once, the others keep slewing.
    DravnikFilterCoefficients::WriteStart(block, memory, Float4(100.0f / 138.0f), Float4(0.0f),
                                          FilterLanes::MaskFromBits(0b0010), 2);
    EXPECT_NEAR(memory.note.GetLane(1), 100.0f, 1e-4);
    EXPECT_NEAR(memory.note.GetLane(0), 70.0f, 1e-4);
    // The memory moves with its lane.
    DravnikNoteMemory other;
    // CopyLane takes the destination first: lane 1 of the old memory goes to lane 3 of the new
    // one, whose other lanes stay at 0.
    other.CopyLane(3, 1, memory);
    EXPECT_EQ(other.note.GetLane(3), memory.note.GetLane(1));
    EXPECT_EQ(other.note.GetLane(0), 0.0f);
}

TEST(DravnikFilterDspTest, GainSelectsScaleTheSmallSignalGain)
{
    // Without resonance there is next to no feedback, and 100 Hz lies far below note 90, about
    // 1480 Hz, so what is measured is the passband gain. Dividing by select 0 removes whatever the
    // selects have in common: 1 is equally loud, 2 is lower by sqrt(2) and 3 has half the gain.
    const LaneSettings lanes = {{90.0f, 90.0f, 90.0f, 90.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    double gains[4];
    for (int select = 0; select < 4; ++select) {
        const auto block = MakeBlock(lanes, select);
        FilterDspHarness<DravnikFilterDsp> harness;
        harness.Start(block);
        gains[select] = MeasureSineGain([&](const std::vector<Float4>& in) { return harness.RenderMono(block, in); },
                                        100.0, 4800, 4800, 0.001f)
                            .GetLane(0);
    }
    EXPECT_NEAR(gains[1] / gains[0], 1.0, 1e-3);
    EXPECT_NEAR(gains[2] / gains[0], 0.70711, 1e-3);
    EXPECT_NEAR(gains[3] / gains[0], 0.5, 1e-3);
}

// Long white noise at full resonance at both ends of the range, mono and
// stereo, with flush-to-zero; an inactive lane (unsaturated feedback) at
// full resonance as well.
TEST(DravnikFilterDspTest, StableAtMaximumResonance)
{
    // Denormal numbers are flushed to zero while this object lives, so it has to be created before
    // the first render and stay in scope until the last.
    FlushToZeroScope flush;
    const LaneSettings lanes = {{8.0f, 50.0f, 98.0f, 136.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    const auto block = MakeBlock(lanes, 0);
    const std::vector<Float4> noise = WhiteNoise(48000 * 5, 77u, 1.0f);
    FilterDspHarness<DravnikFilterDsp> mono;
    mono.Start(block);
    // This harness is used again further down, so the render also serves to leave its lanes full
    // of energy.
    EXPECT_TRUE(AllFinite(mono.RenderMono(block, noise)));
    FilterDspHarness<DravnikFilterDsp> stereo;
    stereo.Start(block);
    std::vector<Float4> left, right;
    stereo.RenderStereo(block, noise, WhiteNoise(noise.size(), 8u, 1.0f), left, right);
    EXPECT_TRUE(AllFinite(left));
    EXPECT_TRUE(AllFinite(right));
    for (const Float4& frame : left)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_LE(std::fabs(frame.GetLane(lane)), 50.0f);

    // A lane that stops sounding keeps rendering without saturation; its
    // resonance falls to 0 with its next block, so it decays instead of
    // ringing on.
    DravnikNoteMemory memory;
    // The mask takes lane 3 out. MakeBlock passes it to WriteTargets, which drops the resonance of
    // that lane, so its feedback target falls from 4.01 at note 136 to 0.00001.
    const Float4 active = FilterLanes::MaskFromBits(0b0111);
    const auto stopped = MakeBlock(lanes, 0, &memory, active);
    EXPECT_NEAR(stopped.target.feedback.GetLane(3), 0.00001f, 1e-9);
    // Five seconds of silence follow the noise in the same harness. Lane 3 starts out ringing, and
    // its last frame must have sunk below 1e-6.
    std::vector<Float4> quiet(noise.size(), Float4(0.0f));
    const std::vector<Float4> tail = RenderWithActive(mono, stopped, quiet, active);
    EXPECT_TRUE(AllFinite(tail));
    EXPECT_LT(std::fabs(tail.back().GetLane(3)), 1e-6f);
}

TEST(DravnikFilterDspTest, MonoBlockLeavesChannelOneSilent)
{
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    ExpectMonoClearsChannelOne<DravnikFilterDsp>(MakeBlock(lanes, 2), [](const DravnikFilterDsp&) {});
}

TEST(DravnikFilterDspTest, CopiedLaneContinuesSampleForSample)
{
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.5f, 0.7f, 0.9f, 0.3f}};
    const LaneSettings later = {{62.0f, 75.0f, 70.0f, 95.0f}, {0.4f, 0.7f, 1.0f, 0.2f}};
    const auto block = MakeBlock(lanes, 1);
    FilterDspHarness<DravnikFilterDsp> source;
    source.Start(block);
    const std::vector<Float4> noise = WhiteNoise(kFrames * 40, 11u, 0.7f);
    // Twenty blocks of noise fill the source with state, so a copy that left out part of it would
    // differ in the blocks that follow.
    source.RenderMono(block, std::vector<Float4>(noise.begin(), noise.begin() + kFrames * 20));
    const auto laterBlock = MakeBlock(later, 1);
    DravnikFilterAudioRateParams otherBlock = MakeBlock(lanes, 1);
    // Moving a lane takes two copies, one of the parameters and one of the DSP state. Both take
    // lane 2 of the source to lane 0 of the destination.
    otherBlock.CopyLane(0, 2, laterBlock);
    FilterDspHarness<DravnikFilterDsp> destination;
    // Start has to come before CopyLane, because starting the lanes afterwards would overwrite the
    // state just copied.
    destination.Start(otherBlock);
    destination.GetDsp().CopyLane(0, 2, source.GetDsp());
    Float4 a[2 * kFrames];
    Float4 b[2 * kFrames];
    for (int blockIndex = 20; blockIndex < 40; ++blockIndex) {
        for (int f = 0; f < kFrames; ++f) {
            a[2 * f] = noise[blockIndex * kFrames + f];
            // Only lane 0 is fed, with the input of the source's lane 2. The neighbouring lanes of
            // the two DSPs differ, so exact equality also shows that no lane influences another.
            b[2 * f] = FilterLanes::WithLane(Float4(0.0f), 0, a[2 * f].GetLane(2));
        }
        source.RenderBlock(laterBlock, a, false);
        destination.RenderBlock(otherBlock, b, false);
        for (int f = 0; f < kFrames; ++f)
            ASSERT_EQ(b[2 * f].GetLane(0), a[2 * f].GetLane(2)) << blockIndex << " " << f;
    }
}

// a, b and K ramp over one block in the ramp-hold lanes and stop there with
// ClearLanes; G keeps its increment; Reset zeroes every increment.
TEST(DravnikFilterDspTest, RampsClearsAndReset)
{
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.1f, 0.2f, 0.3f, 0.4f}};
    const auto block = MakeBlock(lanes, 3);
    FilterDspHarness<DravnikFilterDsp> harness(2.0f);
    DravnikFilterDsp& dsp = harness.GetDsp();
    dsp.StartLanes(block, FilterLanes::AllLanes());
    // Select 3 uses an input gain of 0.17 and an output gain of 2.941176, whose product is 0.5,
    // the ratio measured for that select above. The gain split of 2 multiplies the first and
    // divides the second, so it changes how hard the saturator is driven but not the small-signal
    // gain.
    EXPECT_FLOAT_EQ(dsp.GetInputGain().value.GetLane(0), 2.0f * 0.17f);
    EXPECT_FLOAT_EQ(dsp.GetOutputGain().value.GetLane(0), 2.941176f / 2.0f);
    EXPECT_EQ(dsp.GetFeedback().value.GetLane(3), block.start.feedback.GetLane(3));

    // Lanes 0 and 1 move and will be held. Lane 2 keeps its note and resonance, so its increments
    // are 0, and lane 3 moves without being held.
    auto next = MakeBlock({{70.0f, 60.0f, 80.0f, 100.0f}, {0.0f, 0.5f, 0.3f, 0.02f}}, 3);
    next.rampHoldMask = FilterLanes::MaskFromBits(0b0011);
    Float4 stage = dsp.GetStage().value;
    // The rate passed here is already one block, 1/64, so held and free lanes take the same step
    // and one expected value serves all four.
    const Float4 step = ComputeRampIncrement(stage, next.target.stage, Float4(1.0f / 64.0f));
    EXPECT_EQ(FilterLanes::MaskBits(dsp.ComputeRamps(next, 1.0f / 64.0f)), 0b0011u);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(dsp.GetStage().increment.GetLane(lane), step.GetLane(lane));
    dsp.ClearLanes(next);
    for (int lane = 0; lane < 2; ++lane) {
        EXPECT_EQ(dsp.GetStage().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetAllPass().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetFeedback().increment.GetLane(lane), 0.0f);
    }
    // The compensation of lane 0 is on its way from 1.6 to 1.0 as the resonance goes from 0.1 to
    // 0. It keeps its increment although the lane is held, since ClearLanes stops only the other
    // three ramps.
    EXPECT_NE(dsp.GetCompensation().increment.GetLane(0), 0.0f);
    EXPECT_NE(dsp.GetStage().increment.GetLane(3), 0.0f);
    dsp.Reset();
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(dsp.GetStage().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetCompensation().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetInputGain().increment.GetLane(lane), 0.0f);
    }
}

// Vectors filtered in one ProcessBlocks call give, bit for bit, what a pass
// of each gives: runs of one to six vectors, random cutoffs, resonances,
// gain splits and selects, mono and stereo blocks, inactive lanes, inputs
// from quiet to far into the saturation, with new ramps, resets, cleared and
// restarted lanes between the blocks.
TEST(DravnikFilterDspTest, ARunOfPassesGivesExactlyTheSinglePasses)
{
    // The fixed seed lets a failure be repeated. Every choice in the test draws from this one
    // generator, so adding or moving a draw changes all that follow it.
    std::mt19937 random(36u);
    const auto uniform = [&random](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const auto integer = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto randomLanes = [&] {
        LaneSettings lanes;
        for (int lane = 0; lane < 4; ++lane) {
            lanes.note[lane] = uniform(10.0f, 136.0f);
            lanes.resonance[lane] = uniform(0.0f, 1.0f);
        }
        return lanes;
    };
    constexpr int kVectors = 6;
    // Two equal sets of DSPs: one is filtered vector by vector, the other in runs. Both must get
    // the same calls with the same arguments, or the comparison means nothing. The harnesses are
    // held by pointer so that the addresses in singles and runs stay valid while these vectors
    // grow.
    std::vector<std::unique_ptr<FilterDspHarness<DravnikFilterDsp>>> singleHarnesses;
    std::vector<std::unique_ptr<FilterDspHarness<DravnikFilterDsp>>> runHarnesses;
    DravnikFilterDsp* singles[kVectors];
    DravnikFilterDsp* runs[kVectors];
    DravnikFilterAudioRateParams blocks[kVectors];
    DravnikNoteMemory memories[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        const float gainSplit = uniform(0.5f, 2.0f);
        singleHarnesses.push_back(std::make_unique<FilterDspHarness<DravnikFilterDsp>>(gainSplit));
        runHarnesses.push_back(std::make_unique<FilterDspHarness<DravnikFilterDsp>>(gainSplit));
        singles[v] = &singleHarnesses.back()->GetDsp();
        runs[v] = &runHarnesses.back()->GetDsp();
        blocks[v] = MakeBlock(randomLanes(), integer(0, 3), &memories[v]);
        singles[v]->StartLanes(blocks[v], FilterLanes::AllLanes());
        runs[v]->StartLanes(blocks[v], FilterLanes::AllLanes());
    }
    const float amplitudes[] = {0.01f, 1.0f, 8.0f};
    int stereoBlocks = 0;
    for (int blockIndex = 0; blockIndex < 120; ++blockIndex) {
        SCOPED_TRACE(blockIndex);
        const bool stereo = integer(0, 1) == 1;
        stereoBlocks += stereo ? 1 : 0;
        const int count = integer(1, kVectors);
        Float4 active[kVectors];
        Float4 singleFrames[kVectors][2 * kFrames];
        Float4 runFrames[kVectors][2 * kFrames];
        FilterDspPass passes[kVectors];
        for (int v = 0; v < count; ++v) {
            active[v] = FilterLanes::MaskFromBits(static_cast<std::uint32_t>(integer(0, 15)));
            // New ramps take two of the five values and each other action takes one. Vectors from
            // count upwards sit this block out and keep their state, so the sets also have to
            // agree after pauses of different length.
            switch (integer(0, 4)) {
            case 0:
            case 1: {
                blocks[v] = MakeBlock(randomLanes(), integer(0, 3), &memories[v], active[v]);
                // ComputeRamps returns the lanes to hold, and that mask has to be handed back
                // through SetRampHoldLanes, because this test drives the DSP itself and not
                // through the harness.
                singles[v]->SetRampHoldLanes(singles[v]->ComputeRamps(blocks[v], 1.0f / 64.0f));
                runs[v]->SetRampHoldLanes(runs[v]->ComputeRamps(blocks[v], 1.0f / 64.0f));
                break;
            }
            case 2:
                singles[v]->Reset();
                runs[v]->Reset();
                break;
            case 3:
                singles[v]->ClearLanes(blocks[v]);
                runs[v]->ClearLanes(blocks[v]);
                break;
            default: {
                const Float4 started = FilterLanes::MaskFromBits(static_cast<std::uint32_t>(integer(1, 15)));
                singles[v]->StartLanes(blocks[v], started);
                runs[v]->StartLanes(blocks[v], started);
                break;
            }
            }
            const float amplitude = amplitudes[integer(0, 2)];
            // Both channels are filled for mono blocks too, so the byte comparison below also
            // covers what a mono block does to the slots of the second channel.
            for (int i = 0; i < 2 * kFrames; ++i)
                singleFrames[v][i] = runFrames[v][i] =
                    Float4(uniform(-amplitude, amplitude), uniform(-amplitude, amplitude),
                           uniform(-amplitude, amplitude), uniform(-amplitude, amplitude));
            passes[v] = FilterDspPass{runs[v], &blocks[v], runFrames[v], active[v]};
        }
        for (int v = 0; v < count; ++v)
            singles[v]->ProcessBlock(blocks[v], singleFrames[v], stereo, active[v]);
        // The call goes to the first DSP, but each pass names the DSP, block, frames and mask it
        // is filtered with. Only the first count passes have been filled in.
        runs[0]->ProcessBlocks(passes, count, stereo);
        for (int v = 0; v < count; ++v) {
            // Comparing bytes is stricter than comparing floats with ==, as it tells 0 from -0 and
            // accepts a NaN only if its bits agree.
            ASSERT_EQ(std::memcmp(runFrames[v], singleFrames[v], sizeof runFrames[v]), 0) << "vector " << v;
            const DravnikFilterDsp& a = *runs[v];
            const DravnikFilterDsp& b = *singles[v];
            // Values and increments of all six ramps are compared, so a difference is caught in
            // the block where it arises, even if the output does not show it yet.
            for (const auto& [run, single] :
                 {std::pair{&a.GetStage(), &b.GetStage()}, std::pair{&a.GetAllPass(), &b.GetAllPass()},
                  std::pair{&a.GetFeedback(), &b.GetFeedback()}, std::pair{&a.GetCompensation(), &b.GetCompensation()},
                  std::pair{&a.GetInputGain(), &b.GetInputGain()}, std::pair{&a.GetOutputGain(), &b.GetOutputGain()}})
                ASSERT_EQ(std::memcmp(run, single, sizeof(LaneRamp)), 0) << "vector " << v;
        }
    }
    // About 60 of the 120 blocks should be stereo. These limits make sure that the draw exercised
    // both the mono and the stereo path.
    EXPECT_GT(stereoBlocks, 30);
    EXPECT_LT(stereoBlocks, 90);
}

// A DSP given twice in one call filters its blocks one after the other.
TEST(DravnikFilterDspTest, ARunHoldingOneDspTwiceFiltersItsBlocksInTurn)
{
    const auto block = MakeBlock({{50.0f, 70.0f, 90.0f, 110.0f}, {0.9f, 0.6f, 0.3f, 1.0f}}, 1);
    const auto other = MakeBlock({{40.0f, 60.0f, 80.0f, 100.0f}, {1.0f, 0.8f, 0.5f, 0.2f}}, 2);
    FilterDspHarness<DravnikFilterDsp> single;
    FilterDspHarness<DravnikFilterDsp> singleOther;
    FilterDspHarness<DravnikFilterDsp> run;
    FilterDspHarness<DravnikFilterDsp> runOther;
    single.Start(block);
    singleOther.Start(other);
    run.Start(block);
    runOther.Start(other);
    // Three stereo blocks take 3 x 2 x kFrames values, exactly the length of this noise.
    const std::vector<Float4> noise = WhiteNoise(kFrames * 6, 5u, 3.0f);
    Float4 singleFrames[3][2 * kFrames];
    Float4 runFrames[3][2 * kFrames];
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 2 * kFrames; ++i)
            singleFrames[b][i] = runFrames[b][i] = noise[static_cast<std::size_t>(b * 2 * kFrames + i)];
    }
    const Float4 active = FilterLanes::MaskFromBits(0b1011);
    single.GetDsp().ProcessBlock(block, singleFrames[0], true, active);
    singleOther.GetDsp().ProcessBlock(other, singleFrames[1], true, active);
    single.GetDsp().ProcessBlock(block, singleFrames[2], true, active);
    // Passes 0 and 2 name the same DSP, so pass 2 must begin with the state that pass 0 leaves
    // behind. Filtering all three side by side would start both from the old state and change the
    // third block.
    const FilterDspPass passes[] = {{&run.GetDsp(), &block, runFrames[0], active},
                                    {&runOther.GetDsp(), &other, runFrames[1], active},
                                    {&run.GetDsp(), &block, runFrames[2], active}};
    run.GetDsp().ProcessBlocks(passes, 3, true);
    EXPECT_EQ(std::memcmp(runFrames, singleFrames, sizeof runFrames), 0);
}

TEST(DravnikFilterAudioRateParamsTest, CloneAndLaneCopy)
{
    DravnikFilterAudioRateParams block = MakeBlock({{60.0f, 70.0f, 80.0f, 90.0f}, {0.1f, 0.2f, 0.3f, 0.4f}}, 0);
    block.rampHoldMask = FilterLanes::MaskFromBits(0b1000);
    // CloneInto builds the copy in memory supplied by the caller, so the buffer has the size of
    // the concrete type and an alignment of 16 bytes.
    alignas(16) unsigned char storage[sizeof(DravnikFilterAudioRateParams)];
    const auto* clone = static_cast<const DravnikFilterAudioRateParams*>(block.CloneInto(storage));
    EXPECT_EQ(clone->gainSelect, 0);
    EXPECT_EQ(clone->target.allPass.GetLane(2), block.target.allPass.GetLane(2));
    DravnikFilterAudioRateParams other;
    // Lane 3 goes to lane 1, and its hold bit moves along from 0b1000 to 0b0010. Lane 0 is not
    // part of the copy and keeps its initial 0.
    other.CopyLane(1, 3, block);
    EXPECT_EQ(other.start.stage.GetLane(1), block.start.stage.GetLane(3));
    EXPECT_EQ(other.target.compensation.GetLane(1), block.target.compensation.GetLane(3));
    EXPECT_EQ(FilterLanes::MaskBits(other.rampHoldMask), 0b0010u);
    EXPECT_EQ(other.start.stage.GetLane(0), 0.0f);
}

TEST(DravnikFilterDspTest, SubRateAndAudioOperationsDoNotAllocate)
{
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    auto block = MakeBlock(lanes, 2);
    DravnikNoteMemory memory;
    FilterDspHarness<DravnikFilterDsp> harness;
    Float4 frames[2 * kFrames] = {};
    // Counting begins here, after the block, the harness and the frames have been created, so that
    // only the calls below are measured.
    AllocationCount count;
    const Float4 all = FilterLanes::AllLanes();
    DravnikFilterCoefficients::WriteStart(block, memory, Float4(0.5f), Float4(0.3f), all, 2);
    DravnikFilterCoefficients::WriteTargets(block, memory, Float4(0.7f), Float4(0.1f), Float4(0.3f), all, true, 2);
    harness.Start(block);
    harness.RenderBlock(block, frames, true);
    harness.RenderBlock(block, frames, false, all, false);
    harness.RenderBlock(block, frames, false, all, false);
    // Source and destination are the same DSP: lane 0 is copied to lane 1 within it, and that must
    // not allocate either.
    harness.GetDsp().CopyLane(1, 0, harness.GetDsp());
    EXPECT_EQ(count.Stop(), 0u);
}

} // namespace DravnikFilterDspTests
} // namespace Quorvane
