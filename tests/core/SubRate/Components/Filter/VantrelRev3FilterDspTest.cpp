/*
 * Checks the oversampled, saturating ladder filter, its coefficients and its parameter block.
 * MakeBlock turns notes and resonances into a block, a harness starts the lanes and renders, and
 * for quiet signals the measured gain is compared with LinearResponse, a double-precision model
 * built from the values the DSP currently holds. Louder signals test stability, stereo
 * independence and lane copying, where only finite, bounded or exactly equal output can be asked
 * for. The remaining tests follow the DC blocker, ramps, clearing and allocation.
 */
#include "SubRate/Components/Filter/VantrelRev3FilterDsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "FilterAllocationCounter.h"
#include "FilterDspChecks.h"
#include "FilterDspHarness.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/VantrelFilterCoefficients.h"
#include "SubRate/Components/Filter/VantrelFilterTables.h"

namespace Quorvane {
namespace {

using namespace FilterTest;
using Complex = std::complex<double>;

struct LaneSettings {
    float note[4];
    float resonance[4];
};

// Builds a block at rest: start and target come from the same values, so nothing ramps during a
// render and the coefficients read afterwards are those that shaped the output. Trim and level
// stay at 1 to keep them out of the gain comparisons.
VantrelFilterAudioRateParams MakeBlock(const LaneSettings& lanes)
{
    VantrelFilterAudioRateParams block;
    block.inputTrim = Float4(1.0f);
    block.outputLevel = Float4(1.0f);
    // Compute takes the frequency as a fraction of 138 semitones, so note 69 goes in as 0.5.
    const Float4 frequency(lanes.note[0] / 138.0f, lanes.note[1] / 138.0f, lanes.note[2] / 138.0f,
                           lanes.note[3] / 138.0f);
    const auto values = VantrelFilterCoefficients::Compute(frequency, Float4(0.0f), Float4::Load(lanes.resonance));
    values.WriteStart(block, FilterLanes::AllLanes());
    values.WriteTargets(block, FilterLanes::AllLanes(), false);
    return block;
}

// A rational approximation of tanh, with slope 1 at zero: for x = 1 it gives 1051 / 1380, about
// 0.7616. It does not level off for large x but grows like x / 15, so it resembles tanh only for
// moderate input.
double Saturate(double x)
{
    const double x2 = x * x;
    const double x4 = x2 * x2;
    return x * (x4 + 105.0 * x2 + 945.0) / (15.0 * x4 + 420.0 * x2 + 945.0);
}

// The small-signal (linear) part of one lane with the DSP's current values:
// the ladder linearised around its resting point at the four-times rate,
// seen through the polyphase interpolator and decimator as a system at the
// audio rate (exact for a sine: the oversampled chain is time-invariant per
// frame), then the DC blocker.
Complex LinearResponse(const VantrelRev3FilterDsp& dsp, int lane, double frequency)
{
    // The lane's note and resonance are spread over all four lanes, which is why the results are
    // read from lane 0 whatever lane was asked for.
    const auto ladder = VantrelRev3FilterDsp::ComputeLadderCoefficients(Float4(dsp.GetNote().value.GetLane(lane)),
                                                                       Float4(dsp.GetResonance().value.GetLane(lane)));
    const double u = ladder.stage.GetLane(0);
    const double g = ladder.allPass.GetLane(0);
    const double k = ladder.feedback.GetLane(0);
    // Resting point: v = -0.08 - K (L - 0.01) with every stage at
    // L = T(v) + 0.07982977.
    double low = -1.0, high = 1.0;
    // Bisection finds the resting point. The function rises steadily with v because k is not
    // negative and Saturate increases, so there is just one root. Without feedback it is v =
    // -0.08; at k = 8 it moves to about -0.071. Two hundred halvings go beyond double precision.
    for (int i = 0; i < 200; ++i) {
        const double v = 0.5 * (low + high);
        const double f = v + 0.08 + k * (Saturate(v) + 0.07982977 - 0.01);
        (f > 0 ? high : low) = v;
    }
    const double v0 = 0.5 * (low + high);
    // A central difference gives the gain that a small signal sees at the resting point. At v =
    // -0.08 it is about 0.994, slightly below the slope at zero.
    const double slope = (Saturate(v0 + 1e-6) - Saturate(v0 - 1e-6)) / 2e-6;
    // Response of the linearised ladder at theta radians per oversampled step. zi stands for a
    // delay of one such step.
    auto oversampled = [&](double theta) {
        const Complex zi = std::polar(1.0, -theta);
        // One smoothing stage, with gain 1 at theta = 0. The four stages share the same
        // coefficient, so the chain is simply its fourth power.
        const Complex stage = u / (1.0 - (1.0 - u) * zi);
        const Complex chain = slope * std::pow(stage, 4.0);
        const Complex allPass = (zi - g) / (1.0 - g * zi);
        // The feedback is subtracted at the input, hence the plus sign in the denominator. It
        // passes through one step of delay and the all-pass, which both shift the phase and so
        // move the resonance. With k = 0 the denominator is 1 and only the scaled chain remains.
        return 2.6792855 * 0.28 * chain / (1.0 + k * chain * zi * allPass);
    };
    const double omega = 2.0 * std::numbers::pi * frequency / kSampleRate;
    const VantrelFilterTables& tables = VantrelFilterTables::Get();
    // Response of one table phase as a short filter at the audio rate, where tap j delays by j
    // whole frames.
    auto phaseResponse = [&](int phase) {
        Complex sum;
        for (int j = 0; j < VantrelFilterTables::kTaps; ++j)
            sum += double(tables.taps[phase][j]) * std::polar(1.0, -omega * j);
        return sum;
    };
    // Entry [row][column] is the response from oversampled input step column to output step row of
    // a frame, with whole-frame delays expressed at the audio rate. This makes the four-times
    // system one matrix per audio frequency.
    Complex blocked[4][4];
    // The ladder does not change from step to step, so an entry depends only on row minus column,
    // and seven values fill all sixteen places.
    for (int r = -3; r <= 3; ++r) {
        Complex value;
        // These four oversampled angles all alias to the same omega. Averaging them with this
        // phase factor keeps only the impulse-response steps whose index is r plus a multiple of
        // 4. For r = -1 these are steps 3, 7, 11 and so on, each with its frame delay included.
        for (int p = 0; p < 4; ++p) {
            const double theta = (omega + 2.0 * std::numbers::pi * p) / 4.0;
            value += oversampled(theta) * std::polar(1.0, theta * r);
        }
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                if (row - column == r)
                    blocked[row][column] = value / 4.0;
    }
    Complex y;
    for (int row = 0; row < 4; ++row) {
        Complex inner;
        // The interpolator builds each oversampled input step from the phase of the same number.
        // Dividing by that phase's sum gives every step a gain of 1 for a constant input.
        for (int column = 0; column < 4; ++column)
            inner += blocked[row][column] * phaseResponse(column) / double(tables.phaseSum[column]);
        // The decimator uses the phases in mirrored order. For a constant input the weights add up
        // to 2 (s0 s3 + s1 s2), with s the phase sums, and decimatorNormalisation is the
        // reciprocal of that. The resampling therefore adds no gain of its own at zero frequency.
        y += phaseResponse(3 - row) * double(tables.phaseSum[row]) * double(tables.decimatorNormalisation) * inner;
    }
    // The numerator is a scaled difference of neighbouring frames, so a constant input is
    // cancelled completely, including the offset of the ladder's resting point.
    const Complex dc = RationalResponse({VantrelRev3FilterDsp::kDcInputScale, -VantrelRev3FilterDsp::kDcInputScale},
                                        {1.0, -VantrelRev3FilterDsp::kDcPole}, frequency);
    return double(dsp.GetInputGain().value.GetLane(lane)) * double(dsp.GetOutputGain().value.GetLane(lane)) * y * dc;
}

TEST(VantrelRev3FilterDspTest, SmallSignalResponseMatchesTheLinearPart)
{
    const LaneSettings lanes = {{40.0f, 64.0f, 88.0f, 112.0f}, {0.0f, 0.2f, 0.4f, 0.6f}};
    const auto block = MakeBlock(lanes);
    const double ratios[] = {0.25, 0.5, 0.84, 1.0, 1.19, 2.0, 4.0};
    for (int lane = 0; lane < 4; ++lane) {
        for (double ratio : ratios) {
            const double frequency = NoteFrequency(lanes.note[lane]) * ratio;
            // Applies to lane 3 at ratio 4 only: with note 69 at 440 Hz, note 112 is about 5274
            // Hz, and four times that is 21.1 kHz.
            if (frequency > 20000.0)
                continue;
            FilterDspHarness<VantrelRev3FilterDsp> harness;
            harness.Start(block);
            // The small amplitude keeps the saturation close to its slope at the resting point. A
            // louder sine would be compressed and fall below the linear prediction.
            const Float4 measured = MeasureSineGain(
                [&](const std::vector<Float4>& in) { return harness.RenderMono(block, in); }, frequency, 14400, 9600,
                0.0005f);
            const double expected = std::abs(LinearResponse(harness.GetDsp(), lane, frequency));
            EXPECT_NEAR(DecibelsOf(measured.GetLane(lane)), DecibelsOf(expected), 0.1)
                << "lane " << lane << " at " << frequency << " Hz";
        }
    }
}

TEST(VantrelRev3FilterDspTest, NoiseResponseMatchesTheLinearPart)
{
    const LaneSettings lanes = {{57.0f, 69.0f, 81.0f, 93.0f}, {0.3f, 0.0f, 0.5f, 0.1f}};
    const auto block = MakeBlock(lanes);
    FilterDspHarness<VantrelRev3FilterDsp> harness;
    harness.Start(block);
    // Four seconds of quiet noise, for the same reason of linearity. All lanes and ratios are read
    // from this one render.
    const std::vector<Float4> input = WhiteNoise(48000 * 4, 2468u, 0.0005f);
    const std::vector<Float4> output = harness.RenderMono(block, input);
    for (int lane = 0; lane < 4; ++lane) {
        const NoiseResponse response(input, output, lane);
        for (double ratio : {0.5, 1.0, 2.0}) {
            const double frequency = NoteFrequency(lanes.note[lane]) * ratio;
            const double expected = std::abs(LinearResponse(harness.GetDsp(), lane, frequency));
            // The tolerance is wider than the 0.1 dB of the sine test because a gain estimated
            // from random noise scatters more.
            EXPECT_NEAR(DecibelsOf(response.GainAt(frequency)), DecibelsOf(expected), 0.5)
                << "lane " << lane << " at " << frequency << " Hz";
        }
    }
}

TEST(VantrelRev3FilterDspTest, HighResonancePeaksNearTheCutoff)
{
    const LaneSettings lanes = {{60.0f, 72.0f, 84.0f, 96.0f}, {0.8f, 0.8f, 0.8f, 0.8f}};
    const auto block = MakeBlock(lanes);
    for (int lane = 0; lane < 4; ++lane) {
        double bestGain = 0.0;
        int bestStep = 0;
        // Probes 25 semitones, an octave either way around this lane's cutoff. The other lanes are
        // rendered too but ignored, since the step is relative to a single lane.
        for (int step = -12; step <= 12; ++step) {
            FilterDspHarness<VantrelRev3FilterDsp> harness;
            harness.Start(block);
            const Float4 gain = MeasureSineGain(
                [&](const std::vector<Float4>& in) { return harness.RenderMono(block, in); },
                NoteFrequency(lanes.note[lane] + step), 14400, 4800, 0.0002f);
            if (gain.GetLane(lane) > bestGain) {
                bestGain = gain.GetLane(lane);
                bestStep = step;
            }
        }
        // Three semitones are a frequency factor of about 1.19. The resonance need not sit exactly
        // on the cutoff, as the phase around the loop decides where it falls.
        EXPECT_LE(std::abs(bestStep), 3) << "lane " << lane;
    }
}

TEST(VantrelRev3FilterDspTest, LadderCoefficients)
{
    // K from the resonance network: 0 without resonance, 8 at full.
    const auto ends = VantrelRev3FilterDsp::ComputeLadderCoefficients(Float4(69.0f), Float4(0.0f, 1.0f, 0.5f, 0.25f));
    EXPECT_EQ(ends.feedback.GetLane(0), 0.0f);
    EXPECT_NEAR(ends.feedback.GetLane(1), 8.0f, 1e-5);
    for (int lane = 2; lane < 4; ++lane) {
        const double r = lane == 2 ? 0.5 : 0.25;
        // A voltage divider: the share r of 100000 lies in parallel with 25300, and the rest is in
        // series above it. At r = 0.5 the parallel part is about 16799, the ratio about 0.2515 and
        // K about 2.012, so half resonance gives only a quarter of the full feedback.
        const double big = r * 100000.0;
        const double parallel = big * 25300.0 / (big + 25300.0);
        EXPECT_NEAR(ends.feedback.GetLane(lane), 8.0 * parallel / (parallel + (1.0 - r) * 100000.0), 1e-5);
    }
    // The stage coefficient puts a one pole's -3 dB point on the cutoff at
    // the four-times rate, down to the bottom of the range.
    for (float note : {-4.0f, 0.0f, 24.0f, 69.0f, 100.0f, 120.0f, 135.0f}) {
        const auto c = VantrelRev3FilterDsp::ComputeLadderCoefficients(Float4(note), Float4(0.0f));
        const double w = 2.0 * std::numbers::pi * NoteFrequency(note) / 192000.0;
        const double cw = std::cos(w);
        // Solves |u / (1 - (1 - u) z)|^2 = 1/2 for u, with z the one-step delay at angle w. With a
        // = 1 - u this becomes a^2 - (4 - 2 cos w) a + 1 = 0, and the root below 1 is the stable
        // one.
        const double exact = cw - 1.0 + std::sqrt((2.0 - cw) * (2.0 - cw) - 1.0);
        // The absolute part matters at the bottom of the range: note -4 is about 6.5 Hz, where the
        // coefficient is only about 0.0002.
        EXPECT_NEAR(c.stage.GetLane(0), exact, 1e-6 + 2e-4 * exact) << note;
        // Puts the DSP's coefficient back into the one-pole response, a check that does not depend
        // on the closed form above. A power ratio of one half is -3.0103 dB.
        const double u = c.stage.GetLane(0);
        const double gain = std::abs(u / (1.0 - (1.0 - u) * std::polar(1.0, -w)));
        EXPECT_NEAR(DecibelsOf(gain), -3.0103, 0.01) << note;
        const double h = NoteFrequency(note) / 192000.0;
        // The coefficient is also the pole of the all-pass, so a magnitude above 1 would make the
        // feedback path itself unstable.
        EXPECT_LE(c.allPass.GetLane(0), 0.0f);
        EXPECT_GE(c.allPass.GetLane(0), -1.0f);
        if (note < 60.0f) {
            // At low notes the coefficient nearly follows a straight line in h. For note 24, about
            // 32.7 Hz, h is 0.00017 and the expected value about -0.000264.
            EXPECT_NEAR(c.allPass.GetLane(0), 3.290247e-06 - 1.5711961 * h, 1e-6) << note;
        }
    }
}

TEST(VantrelFilterCoefficientsTest, NoteFromTheFrequency)
{
    // The lanes cover a value in range, the upper limit, a value above it and one below. Frequency
    // 2.0 would be note 276 and stops at 138; -1.0 would be -138 and stops at -4. Resonance is
    // clamped in the same way to 0 and 1.
    const auto values = VantrelFilterCoefficients::Compute(Float4(69.0f / 138.0f, 1.0f, 2.0f, -1.0f),
                                                           Float4(0.0f, 0.5f, 0.0f, 0.0f), Float4(0.3f, 1.5f, -1.0f, 1.0f));
    EXPECT_NEAR(values.note.GetLane(0), 69.0f, 1e-4);
    EXPECT_EQ(values.note.GetLane(1), 138.0f);  // the engine range, not the model's 135
    EXPECT_EQ(values.note.GetLane(2), 138.0f);
    EXPECT_NEAR(values.note.GetLane(3), -4.0f, 1e-4);
    EXPECT_FLOAT_EQ(values.resonance.GetLane(0), 0.3f);
    EXPECT_EQ(values.resonance.GetLane(1), 1.0f);
    EXPECT_EQ(values.resonance.GetLane(2), 0.0f);
    // Lane 1 is the only lane with a nonzero second argument, and only its bit is set.
    EXPECT_EQ(FilterLanes::MaskBits(values.rampHold), 0b0010u);
}

TEST(VantrelRev3FilterDspTest, ConstantInputDecaysWithTheDcBlockersPole)
{
    const LaneSettings lanes = {{60.0f, 80.0f, 100.0f, 120.0f}, {0.0f, 0.1f, 0.2f, 0.3f}};
    const auto block = MakeBlock(lanes);
    FilterDspHarness<VantrelRev3FilterDsp> harness;
    harness.Start(block);
    const std::vector<Float4> output = harness.RenderMono(block, std::vector<Float4>(48000, Float4(0.01f)));
    for (int lane = 0; lane < 4; ++lane) {
        // By frame 20000 the ladder has settled on a constant level, so the DC blocker's own decay
        // is all that remains. Its output then shrinks by the factor kDcPole each frame, and two
        // neighbouring frames reveal that factor.
        const double a = output[20000].GetLane(lane);
        const double b = output[20001].GetLane(lane);
        EXPECT_NEAR(b / a, VantrelRev3FilterDsp::kDcPole, 1e-4) << lane;
        EXPECT_LT(std::fabs(output.back().GetLane(lane)), 1e-6) << lane;
    }
}

TEST(VantrelRev3FilterDspTest, StereoChannelsShareCoefficientsAndKeepOwnState)
{
    const LaneSettings lanes = {{50.0f, 70.0f, 90.0f, 110.0f}, {0.2f, 0.5f, 0.8f, 1.0f}};
    const auto block = MakeBlock(lanes);
    const std::vector<Float4> left = WhiteNoise(kFrames * 30, 3u, 0.2f);
    const std::vector<Float4> right = WhiteNoise(kFrames * 30, 4u, 0.2f);
    FilterDspHarness<VantrelRev3FilterDsp> stereo;
    stereo.Start(block);
    std::vector<Float4> leftOut, rightOut;
    stereo.RenderStereo(block, left, right, leftOut, rightOut);
    // Each channel must match a mono render of its own input bit for bit. The two inputs use
    // different seeds, so leakage between channels or a shared state word would break the
    // equality.
    for (const auto& [input, output] : {std::pair{&left, &leftOut}, std::pair{&right, &rightOut}}) {
        FilterDspHarness<VantrelRev3FilterDsp> mono;
        mono.Start(block);
        const std::vector<Float4> expected = mono.RenderMono(block, *input);
        for (std::size_t n = 0; n < expected.size(); ++n)
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ((*output)[n].GetLane(lane), expected[n].GetLane(lane)) << n;
    }
}

TEST(VantrelRev3FilterDspTest, StartingALaneClearsEveryStateOfBothChannels)
{
    const LaneSettings lanes = {{50.0f, 70.0f, 90.0f, 110.0f}, {0.2f, 0.5f, 0.8f, 1.0f}};
    const auto block = MakeBlock(lanes);
    FilterDspHarness<VantrelRev3FilterDsp> harness;
    harness.Start(block);
    std::vector<Float4> leftOut, rightOut;
    // The noise fills the states of both channels first; otherwise the zeros checked below could
    // simply be left over from the start.
    harness.RenderStereo(block, WhiteNoise(kFrames * 4, 3u, 0.2f), WhiteNoise(kFrames * 4, 4u, 0.2f), leftOut,
                         rightOut);
    harness.Start(block, FilterLanes::MaskFromBits(0b0100));
    for (int channel = 0; channel < 2; ++channel) {
        const Float4* states = harness.GetDsp().GetChannelStates(channel);
        for (int word = 0; word < VantrelRev3FilterDsp::kStatesPerChannel; ++word) {
            EXPECT_EQ(states[word].GetLane(2), 0.0f) << channel << " " << word;
            // Lane 1 is outside the mask, so its states must survive. Without this check, clearing
            // all four lanes would pass as well. It covers only the first seven words of a
            // channel.
            if (word < 7) {
                EXPECT_NE(states[word].GetLane(1), 0.0f) << channel << " " << word;
            }
        }
    }
}

TEST(VantrelRev3FilterDspTest, StableAtMaximumResonance)
{
    FlushToZeroScope flush;
    const LaneSettings lanes = {{-4.0f, 40.0f, 100.0f, 135.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    const auto block = MakeBlock(lanes);
    // Full-scale noise for three seconds drives the saturation hard, far outside the range that
    // LinearResponse describes.
    const std::vector<Float4> noise = WhiteNoise(48000 * 3, 55u, 1.0f);
    FilterDspHarness<VantrelRev3FilterDsp> mono;
    mono.Start(block);
    EXPECT_TRUE(AllFinite(mono.RenderMono(block, noise)));
    FilterDspHarness<VantrelRev3FilterDsp> stereo;
    stereo.Start(block);
    std::vector<Float4> left, right;
    stereo.RenderStereo(block, noise, WhiteNoise(noise.size(), 56u, 1.0f), left, right);
    EXPECT_TRUE(AllFinite(left));
    EXPECT_TRUE(AllFinite(right));
    // Finite samples alone would also be accepted from a filter that grows slowly and has not
    // overflowed within three seconds, so the size is bounded too.
    for (const Float4& frame : right)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_LE(std::fabs(frame.GetLane(lane)), 100.0f);
}

TEST(VantrelRev3FilterDspTest, MonoBlockLeavesChannelOneSilent)
{
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    // After a mono block every state word of channel one must be zero in all four lanes, which is
    // what the mask 0xF says. A later stereo block then starts that channel from silence instead
    // of stale state.
    ExpectMonoClearsChannelOne<VantrelRev3FilterDsp>(MakeBlock(lanes), [](const VantrelRev3FilterDsp& dsp) {
        for (int word = 0; word < VantrelRev3FilterDsp::kStatesPerChannel; ++word)
            EXPECT_EQ(FilterLanes::MaskBits(FilterLanes::CompareEqual(dsp.GetChannelStates(1)[word], Float4(0.0f))),
                      0xFu);
    });
}

TEST(VantrelRev3FilterDspTest, CopiedLaneContinuesSampleForSample)
{
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.5f, 0.7f, 0.9f, 0.3f}};
    const LaneSettings later = {{62.0f, 75.0f, 70.0f, 95.0f}, {0.4f, 0.7f, 1.0f, 0.2f}};
    const auto block = MakeBlock(lanes);
    FilterDspHarness<VantrelRev3FilterDsp> source;
    source.Start(block);
    const std::vector<Float4> noise = WhiteNoise(kFrames * 40, 11u, 0.7f);
    source.RenderMono(block, std::vector<Float4>(noise.begin(), noise.begin() + kFrames * 20));
    const auto laterBlock = MakeBlock(later);
    VantrelFilterAudioRateParams otherBlock = MakeBlock(lanes);
    // Lane 0 of the destination receives the later settings of source lane 2. Both lanes then ramp
    // from the same copied values towards the same targets.
    otherBlock.CopyLane(0, 2, laterBlock);
    FilterDspHarness<VantrelRev3FilterDsp> destination;
    destination.Start(otherBlock);
    // The copy has to follow Start, which sets coefficients and clears states and would wipe out
    // what was copied.
    destination.GetDsp().CopyLane(0, 2, source.GetDsp());
    Float4 a[2 * kFrames];
    Float4 b[2 * kFrames];
    for (int blockIndex = 20; blockIndex < 40; ++blockIndex) {
        for (int f = 0; f < kFrames; ++f) {
            a[2 * f] = noise[blockIndex * kFrames + f];
            // Only lane 0 gets a signal, the samples that lane 2 receives in the source. Frames
            // are interleaved by channel, so index 2 * f is channel zero.
            b[2 * f] = FilterLanes::WithLane(Float4(0.0f), 0, a[2 * f].GetLane(2));
        }
        source.RenderBlock(laterBlock, a, false, FilterLanes::AllLanes(), true);
        destination.RenderBlock(otherBlock, b, false, FilterLanes::AllLanes(), true);
        for (int f = 0; f < kFrames; ++f)
            ASSERT_EQ(b[2 * f].GetLane(0), a[2 * f].GetLane(2)) << blockIndex << " " << f;
    }
}

TEST(VantrelRev3FilterDspTest, RampsClearsAndReset)
{
    const auto block = MakeBlock({{60.0f, 70.0f, 80.0f, 90.0f}, {0.1f, 0.2f, 0.3f, 0.4f}});
    // The 0.5 scales the input gain down and the output gain up by the same factor. The product
    // stays at about 1.466, so quiet signals keep their level while the saturation is driven half
    // as hard.
    FilterDspHarness<VantrelRev3FilterDsp> harness(0.5f);
    VantrelRev3FilterDsp& dsp = harness.GetDsp();
    dsp.StartLanes(block, FilterLanes::AllLanes());
    EXPECT_FLOAT_EQ(dsp.GetInputGain().value.GetLane(0), 0.5f * 24.768f);
    EXPECT_FLOAT_EQ(dsp.GetOutputGain().value.GetLane(0), 0.059200409f / 0.5f);
    auto next = MakeBlock({{72.0f, 50.0f, 80.0f, 100.0f}, {0.9f, 0.0f, 0.3f, 1.0f}});
    next.rampHoldMask = FilterLanes::MaskFromBits(0b0001);
    Float4 note = dsp.GetNote().value;
    const Float4 step = ComputeRampIncrement(note, next.targetNote, Float4(1.0f / 64.0f));
    // ComputeRamps reports the held lanes but still gives each lane, lane 0 included, its ordinary
    // note increment. Stopping the held ones is left to ClearLanes, which has to be called
    // afterwards.
    EXPECT_EQ(FilterLanes::MaskBits(dsp.ComputeRamps(next, 1.0f / 64.0f)), 0b0001u);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(dsp.GetNote().increment.GetLane(lane), step.GetLane(lane));
    // Clearing stops only the note ramp of the held lane. Its resonance goes on ramping, and so do
    // the notes of the other lanes.
    dsp.ClearLanes(next);
    EXPECT_EQ(dsp.GetNote().increment.GetLane(0), 0.0f);
    EXPECT_NE(dsp.GetNote().increment.GetLane(1), 0.0f);
    EXPECT_NE(dsp.GetResonance().increment.GetLane(0), 0.0f);
    dsp.Reset();
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(dsp.GetNote().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetResonance().increment.GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetOutputGain().increment.GetLane(lane), 0.0f);
    }
}

TEST(VantrelFilterAudioRateParamsTest, CloneAndLaneCopy)
{
    VantrelFilterAudioRateParams block = MakeBlock({{60.0f, 70.0f, 80.0f, 90.0f}, {0.1f, 0.2f, 0.3f, 0.4f}});
    block.rampHoldMask = FilterLanes::MaskFromBits(0b1000);
    // The clone is built in storage that the caller provides, so its size and alignment are the
    // caller's responsibility.
    alignas(16) unsigned char storage[sizeof(VantrelFilterAudioRateParams)];
    const auto* clone = static_cast<const VantrelFilterAudioRateParams*>(block.CloneInto(storage));
    EXPECT_EQ(clone->targetNote.GetLane(2), block.targetNote.GetLane(2));
    VantrelFilterAudioRateParams other;
    // Lane 3 of the source goes to lane 1 here, and the hold flag travels with it, from bit 3 to
    // bit 1. Lanes that are not copied keep their default of zero.
    other.CopyLane(1, 3, block);
    EXPECT_EQ(other.startNote.GetLane(1), block.startNote.GetLane(3));
    EXPECT_EQ(other.targetResonance.GetLane(1), block.targetResonance.GetLane(3));
    EXPECT_EQ(FilterLanes::MaskBits(other.rampHoldMask), 0b0010u);
    EXPECT_EQ(other.startNote.GetLane(0), 0.0f);
}

TEST(VantrelRev3FilterDspTest, SubRateAndAudioOperationsDoNotAllocate)
{
    const LaneSettings lanes = {{60.0f, 70.0f, 80.0f, 90.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    auto block = MakeBlock(lanes);
    FilterDspHarness<VantrelRev3FilterDsp> harness;
    Float4 frames[2 * kFrames] = {};
    // Counting begins only now, so whatever building the block and the harness may allocate is
    // left out.
    AllocationCount count;
    const auto values = VantrelFilterCoefficients::Compute(Float4(0.5f), Float4(0.1f), Float4(0.3f));
    values.WriteStart(block, FilterLanes::AllLanes());
    values.WriteTargets(block, FilterLanes::AllLanes(), true);
    harness.Start(block);
    // A stereo block followed by two mono ones takes the code through the change to mono, where
    // channel one is cleared, and then through a mono block that follows another.
    harness.RenderBlock(block, frames, true);
    harness.RenderBlock(block, frames, false, FilterLanes::AllLanes(), false);
    harness.RenderBlock(block, frames, false, FilterLanes::AllLanes(), false);
    harness.GetDsp().CopyLane(1, 0, harness.GetDsp());
    EXPECT_EQ(count.Stop(), 0u);
}

} // namespace
} // namespace Quorvane
