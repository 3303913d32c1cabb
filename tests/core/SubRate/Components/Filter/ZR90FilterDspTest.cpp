/*
 * Compares the filter DSP with a separate calculation of its linear response and checks its
 * limits, ramps and lane copies. MakeBlock turns notes and resonances into a parameter block, and
 * a harness starts the DSP from that block and renders through it. The measured gain is set
 * against LinearResponse, which reads the DSP's current values and the shared tables. Lanes have
 * to be started from a block before anything is rendered. Frame buffers are interleaved, with
 * channel 0 at the even positions, and a Float4 holds one sample for each of four lanes.
 */
#include "SubRate/Components/Filter/ZR90FilterDsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "FilterAllocationCounter.h"
#include "FilterDspChecks.h"
#include "FilterDspHarness.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/ZR90FilterCoefficients.h"
#include "SubRate/Components/Filter/ZR90FilterTables.h"

namespace Quorvane {
namespace ZR90FilterDspTests {

using namespace FilterTest;

struct LaneSettings {
    float note[4];
    float resonance[4];
};

// The coefficients take frequency as a fraction of 138 semitones: note 69 becomes 0.5 and ends as
// pitch index 69 - 8 = 61.
Float4 FrequencyOfNotes(const float* notes)
{
    return Float4(notes[0] / 138.0f, notes[1] / 138.0f, notes[2] / 138.0f, notes[3] / 138.0f);
}

// Start and target values come from one Compute result, so a DSP started from this block has
// nothing to ramp. Trim and level are 1, which leaves the gain select to set the gain. Starts are
// written for all lanes, but Compute gives inactive ones the feedback of resonance 0.
ZR90FilterCommonAudioRateParams MakeBlock(const LaneSettings& lanes, int gainSelect,
                                          Float4 active = FilterLanes::AllLanes())
{
    ZR90FilterCommonAudioRateParams block;
    block.inputTrim = Float4(1.0f);
    block.outputLevel = Float4(1.0f);
    const Float4 resonance = Float4::Load(lanes.resonance);
    const auto values = ZR90FilterCoefficients::Compute(FrequencyOfNotes(lanes.note), Float4(0.0f), resonance, active);
    values.WriteStart(block, FilterLanes::AllLanes(), gainSelect);
    values.WriteTargets(block, active, false, gainSelect);
    return block;
}

// Interpolates linearly between neighbouring entries. The index stops at size - 2 so that entry i
// + 1 exists: in a table of 129 entries, position 128 gives i = 127 and fraction 1, hence entry
// 128.
double Lookup(const float* table, int size, double position)
{
    const int i = std::clamp(static_cast<int>(position), 0, size - 2);
    return table[i] + (position - i) * (table[i + 1] - table[i]);
}

// The transfer function of the small-signal (linear) part of one lane with
// the DSP's current values: pre-filter, shaper gain 1, and the feedback of
// the shaper's output through the one-pole high pass and low pass, one frame
// late.
std::complex<double> LinearResponse(const ZR90FilterDspBase& dsp, bool highPass, int lane, double frequency)
{
    const ZR90FilterTables& tables = ZR90FilterTables::Get();
    const double pc = std::clamp<double>(dsp.GetPitchIndex().value.GetLane(lane), 0.001, 127.999);
    const double g1 = Lookup(highPass ? tables.highPassPreFilter.data() : tables.lowPassPreFilter.data(),
                             ZR90FilterTables::kPitchEntries, pc);
    const double g2 = Lookup(tables.feedbackCoefficient.data(), ZR90FilterTables::kPitchEntries, pc);
    // The feedback is capped by a limit that falls with pitch. From index 110 up the limit is
    // 1.001, so full resonance, 1.161 on the curve, is cut to 1.001 there.
    const double limit = Lookup(tables.feedbackLimit.data(), ZR90FilterTables::kPitchEntries, pc);
    const double rl = std::min<double>(dsp.GetFeedback().value.GetLane(lane), limit);
    // The high pass is one section with a zero at 0 Hz. The low pass is two equal one-pole
    // sections in series, hence the square.
    const std::complex<double> pre = highPass
        ? RationalResponse({1.0 + g1, -(1.0 + g1)}, {1.0, -g1}, frequency)
        : std::pow(RationalResponse({1.0 - g1}, {1.0, -g1}, frequency), 2.0);
    // The leading 0.0 in the second numerator is the one-frame delay, without which the feedback
    // would need the output of the same frame. The loop gives output = pre x input + loop x
    // output, which solves to pre / (1 - loop).
    const std::complex<double> loop = rl * RationalResponse({1.0 + g2, -(1.0 + g2)}, {1.0, -g2}, frequency)
        * RationalResponse({0.0, 1.0 - g2}, {1.0, -g2}, frequency);
    const double gains = dsp.GetInputGain().value.GetLane(lane) * dsp.GetOutputGain().value.GetLane(lane);
    return gains * pre / (1.0 - loop);
}

template <class Dsp>
struct Model {
    using DspType = Dsp;
    static constexpr bool kHighPass = std::is_same_v<Dsp, ZR90HighPassFilterDsp>;
};

template <class M>
class ZR90FilterDspTest : public ::testing::Test {};
using Models = ::testing::Types<Model<ZR90LowPassFilterDsp>, Model<ZR90HighPassFilterDsp>>;
TYPED_TEST_SUITE(ZR90FilterDspTest, Models);

// Four lanes at different cutoffs and resonances in one vector, measured with
// stepped sines below, at, above and one and two octaves from each cutoff.
TYPED_TEST(ZR90FilterDspTest, SmallSignalResponseMatchesTheLinearPart)
{
    using Dsp = typename TypeParam::DspType;
    const LaneSettings lanes = {{45.0f, 64.0f, 81.0f, 100.0f}, {0.0f, 0.05f, 0.1f, 0.2f}};
    const auto block = MakeBlock(lanes, 2);
    // 0.84 and 1.19 are about three semitones below and above the cutoff, 2^(-3/12) and 2^(3/12),
    // near enough for the resonance to show.
    const double ratios[] = {0.25, 0.5, 0.84, 1.0, 1.19, 2.0, 4.0};
    for (int lane = 0; lane < 4; ++lane) {
        for (double ratio : ratios) {
            const double frequency = NoteFrequency(lanes.note[lane]) * ratio;
            if (frequency > 20000.0)
                continue;
            FilterDspHarness<Dsp> harness;
            harness.Start(block);
            const Float4 measured = MeasureSineGain([&](const std::vector<Float4>& in) { return harness.RenderMono(block, in); },
                                                    frequency, 9600, 9600, 0.01f);
            // The expected gain is worked out after the measurement, from the values the DSP then
            // holds. Of the four lanes rendered, the one whose cutoff set the tone is compared.
            const double expected = std::abs(LinearResponse(harness.GetDsp(), TypeParam::kHighPass, lane, frequency));
            EXPECT_NEAR(DecibelsOf(measured.GetLane(lane)), DecibelsOf(expected), 0.1)
                << "lane " << lane << " at " << frequency << " Hz";
        }
    }
}

TYPED_TEST(ZR90FilterDspTest, NoiseResponseMatchesTheLinearPart)
{
    using Dsp = typename TypeParam::DspType;
    const LaneSettings lanes = {{57.0f, 69.0f, 81.0f, 93.0f}, {0.1f, 0.0f, 0.15f, 0.05f}};
    const auto block = MakeBlock(lanes, 1);
    FilterDspHarness<Dsp> harness;
    harness.Start(block);
    // Level 0.01 keeps the signal near the flat start of the shaper table, where the gain is 1: an
    // input of 1 is entry 512, so 0.01 is about entry 5, and entry 16 is still 1.0. A much louder
    // signal would leave the linear range that LinearResponse describes.
    const std::vector<Float4> input = WhiteNoise(48000 * 4, 1234u, 0.01f);
    const std::vector<Float4> output = harness.RenderMono(block, input);
    for (int lane = 0; lane < 4; ++lane) {
        const NoiseResponse response(input, output, lane);
        for (double ratio : {0.5, 1.0, 2.0}) {
            const double frequency = NoteFrequency(lanes.note[lane]) * ratio;
            const double expected = std::abs(LinearResponse(harness.GetDsp(), TypeParam::kHighPass, lane, frequency));
            EXPECT_NEAR(DecibelsOf(response.GainAt(frequency)), DecibelsOf(expected), 0.5)
                << "lane " << lane << " at " << frequency << " Hz";
        }
    }
}

TYPED_TEST(ZR90FilterDspTest, HighResonancePeaksNearTheCutoff)
{
    using Dsp = typename TypeParam::DspType;
    const LaneSettings lanes = {{60.0f, 72.0f, 84.0f, 96.0f}, {0.6f, 0.6f, 0.6f, 0.6f}};
    const auto block = MakeBlock(lanes, 2);
    for (int lane = 0; lane < 4; ++lane) {
        double bestGain = 0.0;
        int bestStep = 0;
        // Scans an octave either side of the lane's cutoff in semitone steps and keeps the
        // loudest. Each step gets a new harness, so no ringing from the previous tone enters the
        // measurement.
        for (int step = -12; step <= 12; ++step) {
            const double frequency = NoteFrequency(lanes.note[lane] + step);
            FilterDspHarness<Dsp> harness;
            harness.Start(block);
            const Float4 gain = MeasureSineGain([&](const std::vector<Float4>& in) { return harness.RenderMono(block, in); },
                                                frequency, 9600, 4800, 0.002f);
            if (gain.GetLane(lane) > bestGain) {
                bestGain = gain.GetLane(lane);
                bestStep = step;
            }
        }
        EXPECT_LE(std::abs(bestStep), 3) << "lane " << lane;
    }
}

TEST(ZR90FilterCoefficientsTest, IndexClampsAndResonanceEnds)
{
    // The index is note - 8 held to 0..128: note -4 gives -12 and becomes 0, note 138 gives 130
    // and becomes 128. The feedback values are the first, middle and last points of the resonance
    // curve.
    const struct {
        float note;
        float resonance;
        float pitchIndex;
        float feedback;
    } cases[] = {
        {-4.0f, 0.0f, 0.0f, 0.00001f},  // below note 8: the first entry
        {8.0f, 1.0f, 0.0f, 1.161f},
        {69.0f, 0.5f, 61.0f, 0.889277f},
        {136.0f, 0.0f, 128.0f, 0.00001f},
        {138.0f, 1.0f, 128.0f, 1.161f},  // above note 136: the last entry
    };
    for (const auto& c : cases) {
        const auto values = ZR90FilterCoefficients::Compute(Float4(c.note / 138.0f), Float4(0.0f), Float4(c.resonance),
                                                            FilterLanes::AllLanes());
        EXPECT_NEAR(values.pitchIndex.GetLane(0), c.pitchIndex, 1e-4) << c.note;
        EXPECT_NEAR(values.feedback.GetLane(0), c.feedback, 1e-6) << c.note;
    }
    // Frequencies beyond the engine range clamp first; inactive lanes take
    // resonance 0.
    const auto values = ZR90FilterCoefficients::Compute(Float4(2.0f, -1.0f, 0.5f, 0.5f), Float4(0.0f, 0.0f, 0.01f, 0.0f),
                                                        Float4(1.0f), FilterLanes::MaskFromBits(0b0111));
    EXPECT_EQ(values.pitchIndex.GetLane(0), 128.0f);
    EXPECT_EQ(values.pitchIndex.GetLane(1), 0.0f);
    // Lane 2 is the one with a non-zero second argument, 0.01, and it alone gets the ramp-hold
    // bit. Lane 3 is outside the active mask, so its resonance of 1 still gives the feedback of
    // resonance 0.
    EXPECT_EQ(FilterLanes::MaskBits(values.rampHold), 0b0100u);
    EXPECT_NEAR(values.feedback.GetLane(3), 0.00001f, 1e-9);
}

// The DSP never reads past the last table entry: pitch index 128 is clamped
// to 127.999 and a shaper input of +-1 uses entry 512.
TYPED_TEST(ZR90FilterDspTest, TableEndsAndSaturation)
{
    using Dsp = typename TypeParam::DspType;
    const LaneSettings lanes = {{8.0f, 136.0f, 136.0f, 8.0f}, {1.0f, 1.0f, 0.0f, 0.0f}};
    const auto block = MakeBlock(lanes, 0);
    FlushToZeroScope flush;
    FilterDspHarness<Dsp> harness;
    harness.Start(block);
    // A square wave of +-4 with 37 frames per half period drives the shaper far beyond +-1, with
    // the lanes covering both ends of pitch and resonance.
    std::vector<Float4> input(48000, Float4(0.0f));
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = Float4((n / 37) % 2 ? 4.0f : -4.0f);
    const std::vector<Float4> output = harness.RenderMono(block, input);
    ASSERT_TRUE(AllFinite(output));
    // |z| <= 1 x gain(1), times the output gain of select 0 (1.0).
    const float bound = ZR90FilterTables::Get().shaperGain[512] * 1.0001f;
    for (const Float4& frame : output)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_LE(std::fabs(frame.GetLane(lane)), bound);
}

TYPED_TEST(ZR90FilterDspTest, InactiveLanesAreSilentAndGainSelectsScale)
{
    using Dsp = typename TypeParam::DspType;
    const LaneSettings lanes = {{60.0f, 60.0f, 60.0f, 60.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    const Float4 active = FilterLanes::MaskFromBits(0b1011);
    double gains[4];
    for (int select = 0; select < 4; ++select) {
        const auto block = MakeBlock(lanes, select, active);
        FilterDspHarness<Dsp> harness;
        harness.Start(block);
        std::vector<Float4> output;
        const Float4 gain = MeasureSineGain(
            [&](const std::vector<Float4>& in) {
                // The blocks are rendered one by one here so that the active mask can be passed to
                // RenderBlock. Output replaces input in frames, so channel 0 is refilled before
                // each call. A tail shorter than kFrames would not be rendered.
                std::vector<Float4> out(in.size());
                Float4 frames[2 * kFrames];
                for (std::size_t start = 0; start + kFrames <= in.size(); start += kFrames) {
                    for (int f = 0; f < kFrames; ++f)
                        frames[2 * f] = in[start + f];
                    harness.RenderBlock(block, frames, false, active);
                    for (int f = 0; f < kFrames; ++f) {
                        out[start + f] = frames[2 * f];
                        EXPECT_EQ(frames[2 * f].GetLane(2), 0.0f);
                    }
                }
                return out;
            },
            TypeParam::kHighPass ? 4000.0 : 60.0, 4800, 4800, 0.01f);
        gains[select] = gain.GetLane(0);
    }
    // Input gain x output gain, with the low pass in row 0 and the high pass in row 1, picked by
    // kHighPass as 0 or 1. Low-pass select 1 gives 0.8737085 x 1.144547 = 1.0, and high-pass
    // select 3 gives 0.085 x 2.941176 = 0.25.
    const double products[2][4] = {{1.284865 * 1.0, 0.8737085 * 1.144547, 0.4368542 * 1.618633, 0.2184271 * 2.289093},
                                   {0.5, 0.34 * 1.470588, 0.17 * 2.079726, 0.085 * 2.941176}};
    for (int select = 1; select < 4; ++select)
        EXPECT_NEAR(gains[select] / gains[0], products[TypeParam::kHighPass][select] / products[TypeParam::kHighPass][0],
                    1e-3)
            << select;
    if (!TypeParam::kHighPass) {
        EXPECT_NEAR(gains[3] / gains[1], 0.5, 1e-3);
    }
}

// Long white noise at full resonance at both ends of the range, mono and
// stereo, with flush-to-zero as on the audio threads.
TYPED_TEST(ZR90FilterDspTest, StableAtMaximumResonance)
{
    using Dsp = typename TypeParam::DspType;
    FlushToZeroScope flush;
    const LaneSettings lanes = {{8.0f, 40.0f, 110.0f, 136.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    const auto block = MakeBlock(lanes, 0);
    const std::vector<Float4> noise = WhiteNoise(48000 * 5, 99u, 1.0f);
    FilterDspHarness<Dsp> mono;
    mono.Start(block);
    const std::vector<Float4> out = mono.RenderMono(block, noise);
    EXPECT_TRUE(AllFinite(out));
    FilterDspHarness<Dsp> stereo;
    stereo.Start(block);
    std::vector<Float4> left, right;
    stereo.RenderStereo(block, noise, WhiteNoise(noise.size(), 7u, 1.0f), left, right);
    EXPECT_TRUE(AllFinite(left));
    EXPECT_TRUE(AllFinite(right));
    for (const Float4& frame : right)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_LE(std::fabs(frame.GetLane(lane)), 1.0f);
}

TYPED_TEST(ZR90FilterDspTest, MonoBlockLeavesChannelOneSilent)
{
    using Dsp = typename TypeParam::DspType;
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    // The function passed in adds the part specific to this DSP: after mono rendering, the
    // feedback held for channel 1 must be zero in all four lanes, so that a later stereo block
    // does not pick up an old signal there.
    ExpectMonoClearsChannelOne<Dsp>(MakeBlock(lanes, 2), [](const Dsp& dsp) {
        EXPECT_EQ(FilterLanes::MaskBits(FilterLanes::CompareEqual(dsp.GetFeedbackSignal(1), Float4(0.0f))), 0xFu);
    });
}

// A lane copied into another vector's DSP in the middle of a note continues
// sample for sample.
TYPED_TEST(ZR90FilterDspTest, CopiedLaneContinuesSampleForSample)
{
    using Dsp = typename TypeParam::DspType;
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.5f, 0.7f, 0.9f, 0.3f}};
    const LaneSettings later = {{62.0f, 75.0f, 70.0f, 95.0f}, {0.4f, 0.7f, 1.0f, 0.2f}};
    auto block = MakeBlock(lanes, 1);
    FilterDspHarness<Dsp> source;
    source.Start(block);
    const std::vector<Float4> noise = WhiteNoise(kFrames * 40, 11u, 0.7f);
    std::vector<Float4> first(noise.begin(), noise.begin() + kFrames * 20);
    source.RenderMono(block, first);
    const auto laterBlock = MakeBlock(later, 1);
    // This block is built for another select, then its lane 0 takes the values of lane 2.
    // gainSelect is one number for the whole block, not one per lane, so it has to be matched
    // separately.
    ZR90FilterCommonAudioRateParams otherBlock = MakeBlock(later, 3);
    otherBlock.CopyLane(0, 2, laterBlock);
    otherBlock.gainSelect = 1;
    FilterDspHarness<Dsp> destination;
    // Start comes before the copy, because it sets up the DSP's lanes from the block and would
    // overwrite the copied state.
    destination.Start(otherBlock);
    destination.GetDsp().CopyLane(0, 2, source.GetDsp());
    Float4 a[2 * kFrames];
    Float4 b[2 * kFrames];
    for (int blockIndex = 20; blockIndex < 40; ++blockIndex) {
        for (int f = 0; f < kFrames; ++f) {
            a[2 * f] = noise[blockIndex * kFrames + f];
            // b is filled before either render, since rendering replaces the input in a. Its lane
            // 0 gets the signal of lane 2, and the other lanes get zero.
            b[2 * f] = FilterLanes::WithLane(Float4(0.0f), 0, a[2 * f].GetLane(2));
        }
        source.RenderBlock(laterBlock, a, false, FilterLanes::AllLanes(), true);
        destination.RenderBlock(otherBlock, b, false, FilterLanes::AllLanes(), true);
        // Equality is exact, as both lanes do the same arithmetic from the same state. A state or
        // increment left out of the copy would show as a difference.
        for (int f = 0; f < kFrames; ++f)
            ASSERT_EQ(b[2 * f].GetLane(0), a[2 * f].GetLane(2)) << blockIndex << " " << f;
    }
}

// Trim and level ramp with the unit taken first, the pitch index and
// feedback with the sum taken first; ClearLanes stops only the pitch index of
// the ramp-hold lanes, Reset every increment.
TYPED_TEST(ZR90FilterDspTest, RampsClearsAndReset)
{
    using Dsp = typename TypeParam::DspType;
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.1f, 0.2f, 0.3f, 0.4f}};
    auto block = MakeBlock(lanes, 1);
    block.inputTrim = Float4(0.3f);
    block.outputLevel = Float4(0.7f);
    FilterDspHarness<Dsp> harness(0.8f);
    Dsp& dsp = harness.GetDsp();
    dsp.StartLanes(block, FilterLanes::AllLanes());
    const float gi = TypeParam::kHighPass ? 0.34f : 0.8737085f;
    const float go = TypeParam::kHighPass ? 1.470588f : 1.144547f;
    // The harness's 0.8 multiplies the input gain and divides the output gain, so it changes how
    // hard the shaper is driven but not the small-signal gain. For the low pass, 0.8 x 0.3 x
    // 0.8737085 = 0.209690 goes in and 0.7 x 1.144547 / 0.8 = 1.001479 comes out.
    EXPECT_FLOAT_EQ(dsp.GetInputGain().value.GetLane(0), 0.8f * 0.3f * gi);
    EXPECT_FLOAT_EQ(dsp.GetOutputGain().value.GetLane(0), 0.7f * go / 0.8f);

    const LaneSettings moved = {{72.0f, 50.0f, 80.0f, 100.0f}, {0.9f, 0.0f, 0.3f, 1.0f}};
    auto next = MakeBlock(moved, 1);
    next.inputTrim = Float4(1.0f);
    next.outputLevel = Float4(0.25f);
    next.rampHoldMask = FilterLanes::MaskFromBits(0b0101);
    // The current values are taken before ComputeRamps, so the expected steps start from the same
    // point. They come from ComputeRampIncrement with the matching order of rounding, which is why
    // the comparison below can be exact.
    Float4 trim = dsp.GetInputGain().value;
    const Float4 trimStep = ComputeRampIncrement(trim, next.inputTrim * Float4(0.8f * gi), Float4(1.0f / 64.0f),
                                                 RampShortening::UnitFirst);
    Float4 pitch = dsp.GetPitchIndex().value;
    const Float4 pitchStep = ComputeRampIncrement(pitch, next.targetPitchIndex, Float4(1.0f / 64.0f));
    EXPECT_EQ(FilterLanes::MaskBits(dsp.ComputeRamps(next, 1.0f / 64.0f)), 0b0101u);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(dsp.GetInputGain().increment.GetLane(lane), trimStep.GetLane(lane));
        EXPECT_EQ(dsp.GetPitchIndex().increment.GetLane(lane), pitchStep.GetLane(lane));
    }
    EXPECT_EQ(dsp.GetPitchIndex().increment.GetLane(2), 0.0f);  // equal target: no step
    Float4 frames[2 * kFrames] = {};
    dsp.ProcessBlock(next, frames, false, FilterLanes::AllLanes());
    for (int lane = 0; lane < 4; ++lane) {
        const float target = next.targetPitchIndex.GetLane(lane);
        const float start = MakeBlock(lanes, 1).startPitchIndex.GetLane(lane);
        const float reached = dsp.GetPitchIndex().value.GetLane(lane);
        // At or just short of the target: each of the 64 steps is shortened
        // by about one unit in the last place of the larger magnitude.
        const float larger = std::max(std::fabs(start), std::fabs(target));
        // The distance to the next float above the larger magnitude. Lane 0 moves from 52 to 64,
        // where this is 2^-17, about 7.6e-6, so 80 units allow about 0.0006.
        const float unit = std::nextafter(larger, 2.0f * larger + 1.0f) - larger;
        EXPECT_LE(std::fabs(reached - target), 80.0f * unit) << lane;
        // Forbids overshoot in either direction. Lane 1 goes from 62 down to 42: the right side is
        // 400, and a value below 42 would make the left side larger.
        EXPECT_LE((reached - start) * (target - start), (target - start) * (target - start)) << lane;
    }
    dsp.ClearLanes(next);
    // Lane 0 is the telling one of the two held lanes, as lane 2 had a step of 0 before the call.
    // Lane 1 is not held and keeps its step.
    EXPECT_EQ(dsp.GetPitchIndex().increment.GetLane(0), 0.0f);
    EXPECT_NE(dsp.GetPitchIndex().increment.GetLane(1), 0.0f);
    EXPECT_NE(dsp.GetFeedback().increment.GetLane(0), 0.0f);
    dsp.Reset();
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(dsp.GetPitchIndex().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetFeedback().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetInputGain().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetOutputGain().increment.GetLane(lane), 0.0f);
    }
}

TEST(ZR90FilterCommonAudioRateParamsTest, CloneAndLaneCopy)
{
    ZR90FilterCommonAudioRateParams block = MakeBlock({{60.0f, 70.0f, 80.0f, 90.0f}, {0.1f, 0.2f, 0.3f, 0.4f}}, 3);
    block.rampHoldMask = FilterLanes::MaskFromBits(0b1000);
    alignas(16) unsigned char storage[sizeof(ZR90FilterCommonAudioRateParams)];
    const auto* clone = static_cast<const ZR90FilterCommonAudioRateParams*>(block.CloneInto(storage));
    EXPECT_EQ(clone->gainSelect, 3);
    EXPECT_EQ(clone->targetFeedback.GetLane(2), block.targetFeedback.GetLane(2));
    ZR90FilterCommonAudioRateParams other;
    other.CopyLane(1, 3, block);
    EXPECT_EQ(other.startPitchIndex.GetLane(1), block.startPitchIndex.GetLane(3));
    EXPECT_EQ(other.targetFeedback.GetLane(1), block.targetFeedback.GetLane(3));
    EXPECT_EQ(other.inputTrim.GetLane(1), 1.0f);
    // The hold bit travels with its lane: bit 3 of the source becomes bit 1 here. Lane 0 was not
    // copied and keeps the zero of a new block.
    EXPECT_EQ(FilterLanes::MaskBits(other.rampHoldMask), 0b0010u);
    EXPECT_EQ(other.startPitchIndex.GetLane(0), 0.0f);
}

TYPED_TEST(ZR90FilterDspTest, SubRateAndAudioOperationsDoNotAllocate)
{
    using Dsp = typename TypeParam::DspType;
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    auto block = MakeBlock(lanes, 2);
    FilterDspHarness<Dsp> harness;
    Float4 frames[2 * kFrames] = {};
    // Counting starts here, after the block, harness and frames exist, so the count covers the
    // parameter and audio calls and not the setup.
    AllocationCount count;
    const auto values = ZR90FilterCoefficients::Compute(Float4(0.5f), Float4(0.1f), Float4(0.3f), FilterLanes::AllLanes());
    values.WriteStart(block, FilterLanes::AllLanes(), 2);
    values.WriteTargets(block, FilterLanes::AllLanes(), true, 2);
    harness.Start(block);
    harness.RenderBlock(block, frames, true);
    harness.RenderBlock(block, frames, false, FilterLanes::AllLanes(), false);
    harness.RenderBlock(block, frames, false, FilterLanes::AllLanes(), false);
    harness.GetDsp().CopyLane(1, 0, harness.GetDsp());
    EXPECT_EQ(count.Stop(), 0u);
}

} // namespace ZR90FilterDspTests
} // namespace Quorvane
