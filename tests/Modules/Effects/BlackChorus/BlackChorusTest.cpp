/*
 * Tests a chorus and flanger effect from its parameter list and stored form down to the samples
 * its DSP produces. Parameter and storage tests build a rig, set values by name and read back what
 * the effect computed or wrote, while the DSP tests mostly drive the algorithm through a runner
 * with hand-set gains. The unit puts out a slowly settling signal even on silence, so several
 * measurements subtract a silent run made with the same settings. That subtraction is valid only
 * while the path stays linear, hence the small test levels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/BlackChorus/BlackChorusEffect.pb.h"
#include "Modules/Effects/BlackChorus/BlackChorusDescriptors.h"
#include "Modules/Effects/BlackChorus/EffectAlgorithmBlackChorus.h"
#include "Modules/Effects/EPChorus/EffectAlgorithmEPChorus.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;

using Runner = EffectDspRunner<EffectAlgorithmBlackChorus, BlackChorusAudioRateParams, BlackChorusEffectDsp>;

// The effect under test comes first and is the one a new rig plays. The second gives the rig
// another delay-line effect to switch to and from.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmBlackChorus, EffectAlgorithmEPChorus>();
}

// The three gains that the effect mode and intensity decide. Cases fill them by position, so the
// order line send, direct, feedback must stay.
struct Shares {
    float lineSend;
    float direct;
    float feedback;
};

// A DSP run directly, fully wet, unit trim, the read point held at 130
// samples (width 0).
std::unique_ptr<Runner> MakeWetRunner(const Shares& mix, bool stereo = false, float width = 0.0f,
                                      std::int32_t increment = 0)
{
    // The gains go straight into the audio-rate parameters, past the effect's own conversion from
    // settings, so a test can choose combinations that no mode produces, such as no line send at
    // all. They are in place before Start.
    auto runner = std::make_unique<Runner>();
    BlackChorusAudioRateParams& params = runner->GetParams();
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
    params.trimGain = 1.0f;
    params.lineSend = mix.lineSend;
    params.direct = mix.direct;
    params.feedback = mix.feedback;
    params.stereo = stereo ? 1 : 0;
    params.width = width;
    params.increment = increment;
    runner->Start();
    return runner;
}

// The linear response to a small impulse at `position` (both inputs): the
// run with the impulse less the same run on silence, which removes the
// bias's slow settling.
StereoSignal ImpulseResponse(const Shares& mix, bool stereo, std::size_t position, std::size_t frames)
{
    // The impulse of 0.01 keeps the clipper in its linear range, and the factor of 100 scales the
    // result back to that of a unit impulse. Two separate runners are used so that neither run
    // inherits the other's state.
    const StereoSignal with = MakeWetRunner(mix, stereo)->Process(Impulse(frames, position, 0.01f));
    const StereoSignal without = MakeWetRunner(mix, stereo)->Process(Silence(frames));
    StereoSignal response = Mix(with, 100.0f, without, -100.0f);
    return response;
}

// Sums a stretch of a response, stopping early at the end of the signal. A sum is steadier than a
// single peak when filters spread an echo over several samples.
double WindowSum(const std::vector<float>& mono, std::size_t from, std::size_t length)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + length && i < mono.size(); ++i)
        sum += mono[i];
    return sum;
}

TEST(BlackChorusAlgorithmTest, RowChildrenDefaultsAndAdditionalTypes)
{
    const EffectAlgorithmBlackChorus algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 10u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Black Chorus/Flanger");
    EXPECT_STREQ(algorithm.GetCategory(), "Chorus");
    EXPECT_EQ(algorithm.GetFixedCost(), 28800u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 1024u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectBlackChorus>();
    // The vectors compare in order, so this fixes the sequence of the children as well as their
    // names.
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Input Trim", "Speed", "Intensity",
                                                            "Effect Mode", "Width", "Output Mode"}));
    // Input Trim is in tenths of a decibel and Speed in millihertz: -94 is -9.4 dB and 800 is 0.8
    // Hz.
    const std::tuple<const char*, int> defaults[] = {
        {"Enable", 1},      {"Wet/Dry", 100},    {"Input Trim", -94}, {"Speed", 800},
        {"Intensity", 66},  {"Effect Mode", 0},  {"Width", 58},       {"Output Mode", 0},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
    for (IntParameter* modulatable : {&effect.GetInputTrim(), &effect.GetSpeed(), &effect.GetIntensity(),
                                      &effect.GetEffectMode(), &effect.GetWidth(), &effect.GetOutputMode()})
        EXPECT_TRUE(modulatable->GetParameterDescriptor()->CanModulate()) << modulatable->GetName();
    EXPECT_EQ(effect.GetWetDryParameter().GetParameterDescriptor()->GetMinimumInt(), 0);
    EXPECT_STREQ(effect.GetStorageTypeName(), "BlackChorusEffect");

    // The first extra type follows the mode, with pitch modulation still counted as a chorus; the
    // second stays the same. A fresh message is used for each mode because the call appends.
    for (auto [mode, first] : {std::tuple{0, "Chorus"}, {1, "Chorus"}, {2, "Flanger"}}) {
        rig->SetParameter("Effect Mode", std::int32_t{mode});
        ZarnProtocolMessage::ObjectInfo info;
        effect.AppendAdditionalTypes(info);
        ASSERT_EQ(info.additional_type_size(), 2) << mode;
        EXPECT_EQ(info.additional_type(0), first) << mode;
        EXPECT_EQ(info.additional_type(1), "Black Chorus/Flanger") << mode;
    }
}

TEST(BlackChorusDescriptorTest, NamesTextsAndTableConverters)
{
    const BlackChorusDescriptors& descriptors = GetBlackChorusDescriptors();
    EXPECT_STREQ(descriptors.inputTrim.GetName(), "Black Chorus Input Trim");
    EXPECT_EQ(descriptors.inputTrim.GetMinimumInt(), -850);
    EXPECT_EQ(descriptors.inputTrim.GetMaximumInt(), 0);
    EXPECT_TRUE(descriptors.inputTrim.CanModulate());
    EXPECT_STREQ(descriptors.effectMode.GetName(), "Black Chorus Effect Mode");
    EXPECT_STREQ(descriptors.outputMode.GetName(), "Black Chorus Output Mode");
    EXPECT_TRUE(descriptors.effectMode.CanModulate());
    EXPECT_TRUE(descriptors.outputMode.CanModulate());
    const char* modes[] = {"Chorus", "Pitch Modulation", "Flanger"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(descriptors.effectMode.ConvertValueToText(ParameterValue(std::int32_t{i})), modes[i]);
    EXPECT_EQ(descriptors.outputMode.ConvertValueToText(ParameterValue(std::int32_t{0})), "Mono");
    EXPECT_EQ(descriptors.outputMode.ConvertValueToText(ParameterValue(std::int32_t{1})), "Stereo");

    // A stored value and the list position it must read as. The converter is held by pointer, so
    // the descriptors have to outlive the table.
    struct Case {
        const ParameterStorageConverter* converter;
        ParameterValue stored;
        int position;
    };
    const auto& mode = descriptors.effectMode.GetOwnStorageConverter();
    const auto& output = descriptors.outputMode.GetOwnStorageConverter();
    // Numbers outside a table (7, -1, or 2 for the two-entry output mode) fall back to position 0,
    // and so does a value of the wrong type: 1.5f does not round to a neighbouring mode.
    const Case fromStorage[] = {
        {&mode, ParameterValue(std::int32_t{0}), 0},   {&mode, ParameterValue(std::int32_t{1}), 1},
        {&mode, ParameterValue(std::int32_t{2}), 2},   {&mode, ParameterValue(std::int32_t{7}), 0},
        {&mode, ParameterValue(1.5f), 0},              {&output, ParameterValue(std::int32_t{1}), 1},
        {&output, ParameterValue(std::int32_t{-1}), 0}, {&output, ParameterValue(std::int32_t{2}), 0},
    };
    for (const Case& c : fromStorage)
        EXPECT_EQ(c.converter->ConvertValueFromStorage(c.stored).GetAsInt(), c.position);
    EXPECT_EQ(mode.ConvertValueToStorage(ParameterValue(std::int32_t{2})).GetAsInt(), 2);
    // Writing is strict about the type as well: the float 2.0 gives 0, although the integer 2 on
    // the line before is kept.
    EXPECT_EQ(mode.ConvertValueToStorage(ParameterValue(2.0f)).GetAsInt(), 0);
    EXPECT_EQ(output.ConvertValueToStorage(ParameterValue(std::int32_t{1})).GetAsInt(), 1);
}

TEST(BlackChorusBlockTest, ModeAndIntensityGiveLineSendDirectAndFeedback)
{
    struct Case {
        int mode;
        int intensity;
        Shares mix;
    };
    // With i as intensity / 100, mode 0 moves the line send as 0.3 + 0.7i, mode 1 lowers the
    // direct part as 0.6 - 0.5i, and mode 2 raises the feedback as 0.25 + 0.6i. Intensity 50 in
    // mode 2 thus gives 0.25 + 0.3 = 0.55.
    const Case cases[] = {
        {0, 0, {0.3f, 1.0f, 0.0f}},   {0, 100, {1.0f, 1.0f, 0.0f}},  {0, 66, {0.3f + 0.7f * 0.66f, 1.0f, 0.0f}},
        {1, 0, {1.0f, 0.6f, 0.0f}},   {1, 100, {1.0f, 0.1f, 0.0f}},  {2, 0, {0.5f, 0.5f, 0.25f}},
        {2, 100, {0.5f, 0.5f, 0.85f}}, {2, 50, {0.5f, 0.5f, 0.55f}},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Effect Mode", std::int32_t{c.mode});
        rig->SetParameter("Intensity", std::int32_t{c.intensity});
        // The render has to come between setting and reading, since the checks look at the
        // parameters computed for it.
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<BlackChorusAudioRateParams>();
        EXPECT_FLOAT_EQ(params.lineSend, c.mix.lineSend) << c.mode << " " << c.intensity;
        EXPECT_FLOAT_EQ(params.direct, c.mix.direct) << c.mode << " " << c.intensity;
        EXPECT_FLOAT_EQ(params.feedback, c.mix.feedback) << c.mode << " " << c.intensity;
    }
    struct Other {
        int speed;
        int width;
        int output;
        int trim;
        std::int32_t increment;
        float widthFraction;
        std::uint8_t stereo;
        float trimGain;
    };
    // The increment is the speed in millihertz times 89.478485 with the fraction dropped: 800
    // gives 71582.79, so 71582. A trim of -94 gives 10^(-9.4 / 20) = 0.3388. At -850 the gain must
    // be a true zero: -85 dB would be about 0.000056, far outside the tolerance of 0.000001.
    for (const Other& c : {Other{100, 0, 0, -850, 8947, 0.0f, 0, 0.0f}, Other{10000, 100, 1, 0, 894784, 1.0f, 1, 1.0f},
                           Other{800, 58, 0, -94, 71582, 0.58f, 0, 0.33884415f}}) {
        auto rig = MakeRig();
        rig->SetParameter("Speed", std::int32_t{c.speed});
        rig->SetParameter("Width", std::int32_t{c.width});
        rig->SetParameter("Output Mode", std::int32_t{c.output});
        rig->SetParameter("Input Trim", std::int32_t{c.trim});
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<BlackChorusAudioRateParams>();
        EXPECT_EQ(params.increment, c.increment) << c.speed;
        EXPECT_FLOAT_EQ(params.width, c.widthFraction) << c.width;
        EXPECT_EQ(params.stereo, c.stereo) << c.output;
        EXPECT_NEAR(params.trimGain, c.trimGain, 1e-6f) << c.trim;
    }
}

TEST(BlackChorusDspTest, LfoRateFollowsSpeedAndTheReadPointStaysInsideItsRange)
{
    for (int millihertz : {100, 800, 4000, 10000}) {
        for (float width : {0.0f, 0.3f, 1.0f}) {
            auto runner = MakeWetRunner({0.3f, 1.0f, 0.0f}, false, width,
                                        static_cast<std::int32_t>(millihertz * 89.478485f));
            std::vector<float> in(kEffectBlockFrames * 2, 0.0f);
            std::vector<float> out(kEffectBlockFrames * 2);
            // One read point is kept per block, so this series has 48000 / 64 = 750 values per
            // second, the rate handed to DominantFrequency below.
            std::vector<double> readPoints;
            // Two seconds for the smoothing to leave its start, then at least
            // twenty periods.
            const int settle = 48000 * 2 / 64;
            // At 100 mHz twenty periods take 200 s, or 150000 blocks. At 10000 mHz they would take
            // only 2 s, so the minimum of 4 s applies and gives 3000 blocks.
            const int blocks = settle + static_cast<int>(48000.0 * std::max(20000.0 / millihertz, 4.0) / 64.0);
            for (int block = 0; block < blocks; ++block) {
                runner->ProcessBlock(in.data(), out.data());
                if (block >= settle)
                    readPoints.push_back(runner->GetDsp().GetReadPoint());
            }
            const auto [low, high] = std::minmax_element(readPoints.begin(), readPoints.end());
            // The read point may move from 130 samples up by 480 times the width: to 274 at width
            // 0.3 and to 610 at width 1.
            EXPECT_GE(*low, 130.0) << millihertz << " " << width;
            EXPECT_LE(*high, 130.0 + 480.0 * width) << millihertz << " " << width;
            if (width == 0.0f) {
                // Without width the read point must not move at all, so the comparison is exact
                // and no rate is measured.
                EXPECT_EQ(*high, 130.0);
            } else {
                // Shows that the read point really moves; a flat series would make the frequency
                // measured next meaningless.
                EXPECT_GT(*high - *low, 1.0) << millihertz << " " << width;
                const double rate = DominantFrequency(readPoints, 48000.0 / 64.0, 0.05, 20.0);
                EXPECT_NEAR(rate, millihertz / 1000.0, millihertz / 1000.0 * 0.03) << millihertz << " " << width;
            }
        }
    }
}

TEST(BlackChorusDspTest, ModesSetDirectPartLineSendAndFeedback)
{
    // The expected ratios follow from the gains. For 0.5, 0.5, 0.85 the first echo is 0.5 + 0.85 *
    // 0.5 = 0.925, which over the direct 0.5 is 1.85; the second echo is the first times the
    // feedback, so 0.85.
    struct Case {
        Shares mix;
        double echoOverDirect;
        double secondOverFirst;
    };
    // The echo at 130 samples carries A (plus C times the direct part in
    // the line); later echoes exist only with feedback.
    const Case cases[] = {
        {{0.3f, 1.0f, 0.0f}, 0.3, 0.0},   {{1.0f, 1.0f, 0.0f}, 1.0, 0.0},    {{1.0f, 0.1f, 0.0f}, 10.0, 0.0},
        {{0.5f, 0.5f, 0.85f}, 1.85, 0.85}, {{0.5f, 0.5f, 0.25f}, 1.25, 0.25},
    };
    // Leaves 2000 quiet samples ahead of the impulse, where anything that arrives too early would
    // show, and room after it for two echoes at 130 and 260 samples.
    const std::size_t at = 2000;
    for (const Case& c : cases) {
        const std::vector<float> left = ExtractChannel(ImpulseResponse(c.mix, false, at, 4096), kLeft);
        // The delayed part alone: less the response without a line.
        const std::vector<float> directOnly =
            ExtractChannel(ImpulseResponse({0.0f, c.mix.direct, 0.0f}, false, at, 4096), kLeft);
        // Subtracting sample by sample isolates the echoes because the clipper is linear at this
        // level, so direct and delayed parts simply add.
        std::vector<float> delayed(left.size());
        for (std::size_t i = 0; i < left.size(); ++i)
            delayed[i] = left[i] - directOnly[i];
        // Both inputs carry 0.01: the processed path starts from 0.02.
        EXPECT_NEAR(left[at], 2.0f * c.mix.direct * 0.99868917f, 0.002f * c.mix.direct + 1e-4f);
        // The three windows have the same length, which makes their sums comparable. The echo
        // windows open one sample ahead of 130 and 260 to catch the leading edge.
        const double direct = WindowSum(directOnly, at, 14);
        const double echo = WindowSum(delayed, at + 129, 14);
        // The expected offset of -0.036 in the last check is this window's share of the tail: 14
        // samples of about -0.0026 each. Without feedback the ratio is therefore slightly negative
        // instead of zero.
        const double second = WindowSum(delayed, at + 259, 14);
        // Nothing is delayed by less than 130 samples.
        EXPECT_LT(Peak(std::vector<float>(delayed.begin(), delayed.begin() + at + 129)), 1e-5f) << c.mix.feedback;
        EXPECT_NEAR(echo / direct, c.echoOverDirect, c.echoOverDirect * 0.05) << c.mix.lineSend;
        // The windows also hold the DC blocker's slow tail of the echo
        // before them (about -0.0026 per sample).
        EXPECT_NEAR(second / echo, c.secondOverFirst - 0.036, 0.03) << c.mix.feedback;
    }
}

TEST(BlackChorusDspTest, StereoInvertsOnlyTheDelayedPartOnTheRight)
{
    const std::size_t at = 2000;
    const Shares mix{0.7f, 1.0f, 0.0f};
    const StereoSignal mono = ImpulseResponse(mix, false, at, 4096);
    // Exact equality: in mono both channels must carry the very same samples.
    EXPECT_EQ(ExtractChannel(mono, kLeft), ExtractChannel(mono, kRight));

    // Mono: direct + delayed on both; stereo: direct ± delayed. So the sum
    // of the stereo outputs is the direct part alone and their difference
    // the delayed part alone.
    const std::vector<float> monoLeft = ExtractChannel(mono, kLeft);
    // A run with no line send and no feedback gives the direct part by itself, as the reference
    // for both comparisons.
    const std::vector<float> direct = ExtractChannel(ImpulseResponse({0.0f, 1.0f, 0.0f}, false, at, 4096), kLeft);
    const StereoSignal stereo = ImpulseResponse(mix, true, at, 4096);
    const std::vector<float> left = ExtractChannel(stereo, kLeft);
    const std::vector<float> right = ExtractChannel(stereo, kRight);
    float sumError = 0.0f;
    float differenceError = 0.0f;
    for (std::size_t i = 0; i < 4096; ++i) {
        // Where direct is 0.2 and delayed 0.5, left is 0.7 and right is -0.3: half the sum is 0.2
        // and half the difference is 0.5.
        sumError = std::max(sumError, std::abs(0.5f * (left[i] + right[i]) - direct[i]));
        differenceError = std::max(differenceError, std::abs(0.5f * (left[i] - right[i]) - (monoLeft[i] - direct[i])));
    }
    // The responses are scaled by 100, so this limit stands for 2e-7 in the raw output.
    EXPECT_LT(sumError, 2e-5f);
    EXPECT_LT(differenceError, 2e-5f);
    EXPECT_EQ(left, monoLeft);
    // The checks above would also pass if nothing were delayed, so this one demands a real echo on
    // the right channel, around 130 samples after the impulse.
    EXPECT_GT(Peak(std::vector<float>(right.begin() + at + 129, right.begin() + at + 160)), 0.1f);
}

TEST(BlackChorusDspTest, ClipperHoldsFullScalePeaks)
{
    // The gain of the clipper's linear part, and also the level at which its output is held.
    const float k = 0.99868917f;
    struct Case {
        float v;
        float y;
    };
    // The cases cover the straight part (0.3 and -0.59), the bend (0.7 gives 0.78k, 0.85 gives
    // 0.975k) and the hold at k from 0.9 on. Negative inputs mirror positive ones, and 1e30 shows
    // that a huge input is held too and does not overflow.
    const Case cases[] = {
        {0.0f, 0.0f},        {0.3f, 0.3f * k},     {-0.59f, -0.59f * k}, {0.7f, (0.6f + 0.18f) * k},
        {0.85f, (0.6f + 0.375f) * k}, {0.9f, k},   {1.0f, k},            {-1.0f, -k},
        {5.0f, k},           {-5.0f, -k},          {1e30f, k},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(BlackChorusEffectDsp::SoftClip(c.v), c.y, 1e-6f) << c.v;
    // The curve rises monotonically up to its hold.
    float previous = 0.0f;
    // Steps of 0.001 up to 1.2 pass through the straight part, the bend and the hold. Equal
    // neighbours are allowed because the held part is flat.
    for (float v = 0.0f; v <= 1.2f; v += 0.001f) {
        const float y = BlackChorusEffectDsp::SoftClip(v);
        EXPECT_GE(y, previous) << v;
        previous = y;
    }
    // A full-scale input drives it through the whole path, feedback and
    // de-emphasis included: the result stays finite and bounded.
    auto runner = MakeWetRunner({0.5f, 0.5f, 0.85f}, true, 1.0f, 894784);
    const StereoSignal out = runner->Process(Sine(48000, 200.0, 1.0f));
    EXPECT_TRUE(AllFinite(out));
    EXPECT_LT(Peak(out), 16.0f);
}

TEST(BlackChorusDspTest, DeEmphasisUndoesTheEmphasis)
{
    // The direct path alone: emphasis, clipper (linear at this level), DC
    // blocker and de-emphasis leave the clipper's gain, whatever the
    // frequency the emphasis boosts or cuts.
    for (double hz : {400.0, 2000.0, 8000.0, 16000.0, 21000.0}) {
        // With line send and feedback at zero no echo can interfere with the tone being measured.
        auto runner = MakeWetRunner({0.0f, 1.0f, 0.0f});
        const StereoSignal without = MakeWetRunner({0.0f, 1.0f, 0.0f})->Process(Silence(24000));
        const StereoSignal with = runner->Process(Sine(24000, hz, 0.005f));
        const std::vector<float> difference = ExtractChannel(Mix(with, 1.0f, without, -1.0f), kLeft);
        // The first 4000 samples are left out so that the filters' start does not count. Both
        // inputs carry 0.005, which makes 0.01 in the processed path, hence the divisor.
        const double gain = SineAmplitudeAt(std::vector<float>(difference.begin() + 4000, difference.end()), hz) / 0.01;
        EXPECT_NEAR(gain, 0.99868917, 0.005) << hz;
    }
}

TEST(BlackChorusTest, InputTrimAtItsMinimumSilencesTheProcessedPathOnly)
{
    auto withInput = MakeRig();
    auto silent = MakeRig();
    // Both rigs get the same settings and differ only in their input. At a Wet/Dry of 50 the dry
    // gain is 0.75, so the input must come through at that level and nothing else may.
    for (EffectRig* rig : {withInput.get(), silent.get()}) {
        rig->SetParameter("Input Trim", std::int32_t{-850});
        rig->SetParameter("Wet/Dry", std::int32_t{50});
    }
    const StereoSignal input = WhiteNoise(48000, 0.5f, 9);
    const StereoSignal out = withInput->Render(input);
    const StereoSignal reference = silent->Render(Silence(48000));
    const float dry = 0.75f;
    float largest = 0.0f;
    // The samples are interleaved, so 2 * 8192 skips the first 8192 frames, in which the new
    // settings take hold.
    for (std::size_t i = 2 * 8192; i < input.size(); ++i)
        largest = std::max(largest, std::abs(out[i] - reference[i] - dry * input[i]));
    EXPECT_LT(largest, 1e-6f);
}

TEST(BlackChorusTest, WetDryFollowsThePiecewiseLaw)
{
    // The rig maker is passed as a function, so the check can build rigs of its own. At the middle
    // both gains are 0.75, where a straight crossfade would give 0.5 each.
    ExpectWetDryLaw(MakeRig, {.middle = 50, .wetAtMiddle = 0.75f, .dryAtMiddle = 0.75f});
    auto rig = MakeRig();
    for (auto [percent, wet, dry] : {std::tuple{0, 0.0f, 1.0f}, {50, 0.75f, 0.75f}, {100, 1.0f, 0.0f}}) {
        rig->SetParameter("Wet/Dry", std::int32_t{percent});
        rig->RenderSilence(1);
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->wetGain, wet) << percent;
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->dryGain, dry) << percent;
    }
}

TEST(BlackChorusTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(BlackChorusTest, NeverReplaysWhatTheSlotsMemoryHeld)
{
    // The unit on silence plays only its own bias settling, the same
    // whatever the memory held before it started.
    auto clean = MakeRig();
    const StereoSignal reference = clean->RenderSilence(400);
    // Old memory is tried with two contents. A single NaN that reaches the output fails the
    // comparison because NaN never equals itself, and a loud finite word would show as a plain
    // difference.
    for (std::uint32_t word : {kQuietNanWord, kLoudWord}) {
        auto dirty = MakeRig();
        dirty->FillDelayMemory(word);
        EXPECT_EQ(dirty->RenderSilence(400), reference) << word;
    }
    // Switched in from another delay-line effect that ran on noise.
    auto afterNoise = MakeRig();
    auto afterSilence = MakeRig();
    // The two rigs go through the same switches and lengths and differ only in what the other
    // effect heard: 48000 frames of noise, or 48000 / 64 = 750 blocks of silence.
    afterNoise->SelectAlgorithm(2);
    afterSilence->SelectAlgorithm(2);
    afterNoise->Render(WhiteNoise(48000, 0.8f, 3));
    afterSilence->RenderSilence(48000 / 64);
    afterNoise->SelectAlgorithm(1);
    afterSilence->SelectAlgorithm(1);
    // These 200 blocks are thrown away, since the outgoing effect may still be heard in them; the
    // exact comparison covers the 400 blocks after the change.
    afterNoise->RenderSilence(200);
    afterSilence->RenderSilence(200);
    EXPECT_EQ(afterNoise->RenderSilence(400), afterSilence->RenderSilence(400));
}

TEST(BlackChorusTest, NoiseAtExtremeSettingsStaysFinite)
{
    for (int mode : {0, 1, 2}) {
        ExpectNoiseStaysFinite(MakeRig, [mode](EffectRig& rig) {
            rig.SetParameter("Effect Mode", std::int32_t{mode});
            rig.SetParameter("Intensity", std::int32_t{100});
            rig.SetParameter("Width", std::int32_t{100});
            // Pitch modulation runs at the slowest speed and the other modes at the fastest, so
            // both ends are covered. Flanger mode also gets stereo output and, at intensity 100,
            // the highest feedback of 0.85.
            rig.SetParameter("Speed", std::int32_t{mode == 1 ? 100 : 10000});
            rig.SetParameter("Output Mode", std::int32_t{mode == 2 ? 1 : 0});
            rig.SetParameter("Input Trim", std::int32_t{0});
        });
    }
}

TEST(BlackChorusTest, RenderingAllocatesNothing)
{
    // Built ahead of the check, because making a rig allocates.
    auto rig = MakeRig();
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(BlackChorusStorageTest, RecallCases)
{
    // A stored message in protobuf text form, the parameter to look at and the value it must have
    // after the recall. Stored decibels become tenths and hertz become millihertz: -9.4 reads as
    // -94 and 0.8 as 800. Both 65.5 and 66.5 give 66, so halves round to the even number.
    struct Case {
        const char* text;
        const char* parameter;
        int expected;
    };
    // Absent fields read as a stored zero, clipped into range; mode numbers
    // outside their tables read as the first entry.
    const Case cases[] = {
        {"", "Enable", 0},
        {"", "Wet/Dry", 0},
        {"", "Input Trim", 0},
        {"", "Speed", 100},
        {"", "Intensity", 0},
        {"", "Effect Mode", 0},
        {"", "Width", 0},
        {"", "Output Mode", 0},
        {"effect_mode { value: 7 }", "Effect Mode", 0},
        {"effect_mode { value: 2 }", "Effect Mode", 2},
        {"effect_mode { value: 1 }", "Effect Mode", 1},
        {"output_mode { value: -1 }", "Output Mode", 0},
        {"output_mode { value: 1 }", "Output Mode", 1},
        {"input_trim_db { value: -1000 }", "Input Trim", -850},
        {"input_trim_db { value: -9.4 }", "Input Trim", -94},
        {"input_trim_db { value: 3 }", "Input Trim", 0},
        {"speed_hz { value: 0.8 }", "Speed", 800},
        {"speed_hz { value: 0.0025 }", "Speed", 100},
        {"intensity { value: 65.5 }", "Intensity", 66},
        {"intensity { value: 66.5 }", "Intensity", 66},
        {"witdh { value: 150 }", "Width", 100},
        {"common { enable { value: true } wet_dry_signed_percent { value: 80 } }", "Wet/Dry", 80},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::BlackChorusEffect message;
        // The parser looks fields up by name, so a case must spell them as the schema does,
        // including "witdh"; an unknown name stops the test here.
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        // A new rig starts from the defaults, which shows that absent fields overwrite them:
        // Wet/Dry goes from 100 to 0 on an empty message.
        auto rig = MakeRig();
        ASSERT_TRUE(rig->GetEffect().ReadFromBuffer(message.SerializeAsString())) << c.text;
        EXPECT_EQ(rig->GetParameter(c.parameter), c.expected) << c.text << " -> " << c.parameter;
    }
}

TEST(BlackChorusStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    rig->SetParameter("Effect Mode", std::int32_t{2});
    // The lowest trim is stored as -1000 rather than -85, and reading that back is clipped to
    // -850, so the round trip at the end still matches.
    rig->SetParameter("Input Trim", std::int32_t{-850});
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.BlackChorusEffect",
                                                 "Effects/BlackChorus/BlackChorusEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    // Fields not set above must appear with their defaults, such as speed 0.8 and width 58. The
    // strings include line breaks and indentation, so they depend on the layout of the decoded
    // text. For output_mode only the opening is checked, as its value here is 0.
    for (const char* field :
         {"common {", "enable {\n    value: true", "wet_dry_signed_percent {\n    value: 100",
          "input_trim_db {\n  value: -1000", "speed_hz {\n  value: 0.8", "intensity {\n  value: 66",
          "effect_mode {\n  value: 2", "witdh {\n  value: 58", "output_mode {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;

    // A second rig is needed because the first one already holds these values and would pass even
    // if the read did nothing.
    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Effect Mode"), 2);
    EXPECT_EQ(other->GetParameter("Input Trim"), -850);
}

} // namespace
} // namespace Quorvane
