/*
 * Checks Early Reflections from its gain tables through the parameter calculation and the DSP to
 * storage and switching. The two inputs are summed, trimmed and shelved into one tap line; the sum
 * of 16 or 32 taps passes two all-passes in series, and one further all-pass per side then makes
 * left and right. FrameByFrameEarlyReflections spells this path out one frame at a time and is the
 * reference for the block-based DSP. Tests on a rig set parameters by name and let it render
 * before they read computed values; tests on a Runner fill the audio-rate parameters themselves
 * and call Start before processing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/EarlyReflections/EarlyReflectionsEffect.pb.h"
#include "Modules/Effects/Chorus/EffectAlgorithmChorus.h"
#include "Modules/Effects/DelayLine/DelayRing.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"
#include "Modules/Effects/EarlyReflections/EarlyReflectionsDescriptors.h"
#include "Modules/Effects/EarlyReflections/EarlyReflectionsGainPatterns.h"
#include "Modules/Effects/EarlyReflections/EffectAlgorithmEarlyReflections.h"
#include "SubRate/Components/EQ/TwoAlgorithmEQ.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"

namespace Quorvane {
namespace {

using namespace Testing;
namespace Patterns = EarlyReflectionsGainPatterns;

using Runner = EffectDspRunner<EffectAlgorithmEarlyReflections, EarlyReflectionsAudioRateParams,
                               EarlyReflectionsEffectDsp>;

// Direct gains of the all-passes: kG belongs to the two shared stages and the right output, kG3 to
// the left output.
constexpr float kG = EarlyReflectionsEffectDsp::kAllpassGain;
constexpr float kG3 = EarlyReflectionsEffectDsp::kLeftAllpassGain;

// The shared checks select effects by index, so Early Reflections has to stay first (index 1) and
// Chorus second (index 2).
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmEarlyReflections, EffectAlgorithmChorus>();
}

// A DSP run directly, fully wet, flat shelves, the trim settled at 1 (the
// smoothed trim starts at 0, so the runner first runs silence), the taps at
// `positions` and the all-passes so long that none of them has an output of
// its own within `frames`: each output is then g·g·g' × the tap sum.
std::unique_ptr<Runner> MakeTapRunner(int typeCode, const std::vector<float>& positions, float allpassDelay)
{
    auto runner = std::make_unique<Runner>();
    EarlyReflectionsAudioRateParams& params = runner->GetParams();
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
    params.trimGain = 1.0f;
    params.typeCode = static_cast<std::int8_t>(typeCode);
    // `positions` needs at least 32 entries even for a low-density pattern, because all 32 are
    // copied without a bounds check.
    for (int i = 0; i < 32; ++i)
        params.tapPositions[i] = positions[static_cast<std::size_t>(i)];
    for (float& delay : params.allpassDelays)
        delay = allpassDelay;
    // Handed back without a Start: the caller starts it and then runs silence, so that the trim
    // has climbed to 1 before the test signal arrives.
    return runner;
}

TEST(EarlyReflectionsAlgorithmTest, RowChildrenAndDefaults)
{
    const EffectAlgorithmEarlyReflections algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 23u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Early Reflections");
    EXPECT_STREQ(algorithm.GetCategory(), "Reverb");
    EXPECT_EQ(algorithm.GetFixedCost(), 94100u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0x40000u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    const EffectAlgorithmBase::UuidBytes uuid = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0, 0x08, 0, 0, 23, 0, 0, 0};
    EXPECT_EQ(algorithm.GetUuid(), uuid);

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectEarlyReflections>();
    EXPECT_EQ(ChildNames(effect),
              (std::vector<std::string>{"Enable", "Wet/Dry", "Input Trim", "Low EQ Freq", "Low EQ Gain",
                                        "High EQ Freq", "High EQ Gain", "Pre-Delay", "Type", "ER Time",
                                        "High Density"}));
    const std::tuple<const char*, int> defaults[] = {
        {"Enable", 1},      {"Wet/Dry", 30},   {"Input Trim", 0}, {"Low EQ Freq", 0},  {"Low EQ Gain", 0},
        {"High EQ Freq", 0}, {"High EQ Gain", 0}, {"Pre-Delay", 0}, {"Type", 0},        {"ER Time", 300},
        {"High Density", 1},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
    // The stored field is named as signed, yet the range of this parameter begins at 0.
    EXPECT_EQ(effect.GetWetDryParameter().GetParameterDescriptor()->GetMinimumInt(), 0);
    // The casts give the braced list a single element type, whatever class each getter returns;
    // the loop could not deduce one otherwise.
    for (ParameterBase* modulatable : {static_cast<ParameterBase*>(&effect.GetInputTrim()),
                                       static_cast<ParameterBase*>(&effect.GetLowEqGain()),
                                       static_cast<ParameterBase*>(&effect.GetHighEqGain()),
                                       static_cast<ParameterBase*>(&effect.GetPreDelay()),
                                       static_cast<ParameterBase*>(&effect.GetErTime()),
                                       static_cast<ParameterBase*>(&effect.GetHighDensity())})
        EXPECT_TRUE(modulatable->GetParameterDescriptor()->CanModulate()) << modulatable->GetName();
    for (ParameterBase* fixed : {static_cast<ParameterBase*>(&effect.GetLowEqFreq()),
                                 static_cast<ParameterBase*>(&effect.GetHighEqFreq()),
                                 static_cast<ParameterBase*>(&effect.GetType())})
        EXPECT_FALSE(fixed->GetParameterDescriptor()->CanModulate()) << fixed->GetName();
    EXPECT_EQ(effect.GetErTime().GetParameterDescriptor()->GetMinimumInt(), 10);
    EXPECT_EQ(effect.GetErTime().GetParameterDescriptor()->GetMaximumInt(), 1600);
    EXPECT_EQ(effect.GetPreDelay().GetParameterDescriptor()->GetMaximumInt(), 200);
    EXPECT_STREQ(effect.GetStorageTypeName(), "EarlyReflectionsEffect");
}

// Rows 0 to 3 of kGains are the low-density patterns, rows 4 to 7 the high-density patterns of the
// same four types. Low-density tap k corresponds to high-density tap 2k + 1, so tap 0 matches tap
// 1 and tap 15 matches tap 31.
TEST(EarlyReflectionsTablesTest, LowDensityPositionsAreEverySecondHighDensityOne)
{
    for (int k = 0; k < Patterns::kLowDensityTapCount; ++k)
        EXPECT_EQ(Patterns::kLowDensityPositions[k], Patterns::kHighDensityPositions[2 * k + 1]) << k;
    // Each low-density pattern repeats the odd-numbered high-density gains
    // of its type but in one entry (counted from 1).
    const int differing[4] = {11, 16, 1, 12};
    for (int type = 0; type < 4; ++type) {
        // For type 0 the exception is entry 11, so k = 10, which is compared with gain 21 of row
        // 4. EXPECT_NE pins the exception as well: making the two entries equal fails the test
        // just as a new difference elsewhere would.
        for (int k = 0; k < Patterns::kLowDensityTapCount; ++k) {
            if (k + 1 == differing[type])
                EXPECT_NE(Patterns::kGains[type][k], Patterns::kGains[type + 4][2 * k + 1]) << type << " " << k;
            else
                EXPECT_EQ(Patterns::kGains[type][k], Patterns::kGains[type + 4][2 * k + 1]) << type << " " << k;
        }
        // The upper half of a low-density row stays zero, so a loop over all the taps would add
        // nothing from it.
        for (int k = Patterns::kLowDensityTapCount; k < Patterns::kTapCount; ++k)
            EXPECT_EQ(Patterns::kGains[type][k], 0) << type;
    }
}

// A tap position is 1 + pre-delay + E × table entry / 32768, with E the ER time in samples. At 300
// ms E is 14400, so the first high-density entry, 665, gives 293.24 and the first low-density one,
// 1300, gives 572.29. The type code is the type plus 4 in high density: type 3 becomes 7, while
// type 2 in low density stays 2.
TEST(EarlyReflectionsBlockTest, TapPositionsAllpassDelaysAndTypeCode)
{
    struct Case {
        int erTime;
        int preDelay;
        int highDensity;
        int type;
        float first;
        float last;
        int typeCode;
    };
    const Case cases[] = {
        // The defaults: E = 14400 samples.
        {300, 0, 1, 0, 1.0f + 14400.0f * 665.0f / 32768.0f, 1.0f + 14400.0f * 32767.0f / 32768.0f, 4},
        {300, 0, 0, 2, 1.0f + 14400.0f * 1300.0f / 32768.0f, 1.0f + 14400.0f * 32767.0f / 32768.0f, 2},
        {1600, 200, 1, 3, 1.0f + 9600.0f + 76800.0f * 665.0f / 32768.0f, 86398.66f, 7},
        {10, 0, 1, 1, 1.0f + 480.0f * 665.0f / 32768.0f, 1.0f + 480.0f * 32767.0f / 32768.0f, 5},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("ER Time", std::int32_t{c.erTime});
        rig->SetParameter("Pre-Delay", std::int32_t{c.preDelay});
        rig->SetParameter("High Density", std::int32_t{c.highDensity});
        rig->SetParameter("Type", std::int32_t{c.type});
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<EarlyReflectionsAudioRateParams>();
        const int taps = c.highDensity != 0 ? 32 : 16;
        EXPECT_NEAR(params.tapPositions[0], c.first, 0.01f) << c.erTime;
        EXPECT_NEAR(params.tapPositions[taps - 1], c.last, 0.01f) << c.erTime;
        // In low density the upper 16 positions are still written: they are parked at the start of
        // the pattern, one sample past the pre-delay.
        for (int k = taps; k < 32; ++k)
            EXPECT_FLOAT_EQ(params.tapPositions[k], c.preDelay * 48.000004f + 1.0f) << k;
        EXPECT_EQ(params.typeCode, c.typeCode);
        // The all-pass delays scale with the ER time alone; neither pre-delay nor density enters.
        // At 300 ms the first one is 1 + 0.0265 × 14400 = 382.6 samples.
        const float e = c.erTime * 48.000004f;
        EXPECT_FLOAT_EQ(params.allpassDelays[0], 1.0f + 0.0265f * e);
        EXPECT_FLOAT_EQ(params.allpassDelays[1], 1.0f + 0.0138f * e);
        EXPECT_FLOAT_EQ(params.allpassDelays[2], 1.0f + 0.0054f * e);
        EXPECT_FLOAT_EQ(params.allpassDelays[3], 1.0f + 0.0058f * e);
    }
    // The defaults' all-pass delays.
    auto rig = MakeRig();
    rig->RenderSilence(1);
    const auto& params = rig->GetComputedParamsAs<EarlyReflectionsAudioRateParams>();
    EXPECT_NEAR(params.allpassDelays[0], 382.6f, 0.05f);
    EXPECT_NEAR(params.allpassDelays[1], 199.7f, 0.05f);
    EXPECT_NEAR(params.allpassDelays[2], 78.8f, 0.05f);
    EXPECT_NEAR(params.allpassDelays[3], 84.5f, 0.05f);
}

// The trim is held in tenths of a decibel and carries a fixed factor of 1/6: 0 gives 0.1667, and
// -60, which is -6 dB, gives 0.0835. The lowest setting, -850, has to mute completely. The formula
// alone would give about 9.4e-6 there, which the tolerance of 1e-6 still tells apart from 0.
TEST(EarlyReflectionsBlockTest, TrimAndShelvesFromTheParameters)
{
    for (auto [trim, lowType, lowGain, highType, highGain] :
         {std::tuple{0, 0, 0, 0, 0}, {-60, 1, 150, 0, -90}, {-850, 0, -150, 1, 120}}) {
        auto rig = MakeRig();
        rig->SetParameter("Input Trim", std::int32_t{trim});
        rig->SetParameter("Low EQ Freq", std::int32_t{lowType});
        rig->SetParameter("Low EQ Gain", std::int32_t{lowGain});
        rig->SetParameter("High EQ Freq", std::int32_t{highType});
        rig->SetParameter("High EQ Gain", std::int32_t{highGain});
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<EarlyReflectionsAudioRateParams>();
        EXPECT_NEAR(params.trimGain, trim == -850 ? 0.0f : std::pow(10.0f, trim / 200.0f) / 6.0f, 1e-6f) << trim;
        const FirstOrderCoefficients low =
            TwoAlgorithmEQ::LowBand(lowType, TwoAlgorithmEQ::GainFromTenthsOfDecibel(float(lowGain)));
        const FirstOrderCoefficients high =
            TwoAlgorithmEQ::HighBand(highType, TwoAlgorithmEQ::GainFromTenthsOfDecibel(float(highGain)));
        // Compared without a tolerance, so the effect must arrive at the very floats the band
        // functions return. The order in the arrays is b0, b1, a1, with a1 added as feedback, not
        // subtracted.
        EXPECT_EQ(params.lowBand[0], low.b0);
        EXPECT_EQ(params.lowBand[1], low.b1);
        EXPECT_EQ(params.lowBand[2], low.a1);
        EXPECT_EQ(params.highBand[0], high.b0);
        EXPECT_EQ(params.highBand[1], high.b1);
        EXPECT_EQ(params.highBand[2], high.a1);
        // With gains of 0 the low band must pass a constant signal unchanged. Because a1 is added,
        // the gain at DC is (b0 + b1) / (1 - a1), which is 1 when b0 + b1 equals 1 - a1.
        if (lowGain == 0 && highGain == 0) {
            EXPECT_FLOAT_EQ(params.lowBand[0] + params.lowBand[1], 1.0f - params.lowBand[2]);
        }
    }
}

// Every pattern: each tap at its position (split over two frames by its
// fraction) with its gain, seen through the all-passes' direct gains.
TEST(EarlyReflectionsDspTest, EachTapAtItsPositionWithItsPatternGain)
{
    // Taps 150 samples apart keep their responses from overlapping. Tap 0 lies at 100.25 and tap
    // 31 at 4750.25, which fits into the 8192 rendered frames, while the all-pass delay of 30000
    // lies beyond them.
    std::vector<float> positions(32);
    for (int k = 0; k < 32; ++k)
        positions[static_cast<std::size_t>(k)] = 100.0f + 150.0f * static_cast<float>(k) + 0.25f;
    for (int typeCode = 0; typeCode < 8; ++typeCode) {
        auto runner = MakeTapRunner(typeCode, positions, 30000.0f);
        runner->Start();
        // The trim closes 1/256 of its remaining gap per frame, so after 2560 frames about e^-10
        // of it, or 0.005 %, is left.
        runner->Process(Silence(64 * 40));  // the trim settles at 1
        const std::size_t at = 64;
        const StereoSignal out = runner->Process(Impulse(8192, at, 0.5f));
        const std::vector<float> left = ExtractChannel(out, kLeft);
        const std::vector<float> right = ExtractChannel(out, kRight);
        const int taps = typeCode < 4 ? 16 : 32;
        // All 32 positions are looked at in both densities: for type codes 0 to 3 the frames of
        // taps 16 to 31 have to be silent.
        for (int k = 0; k < 32; ++k) {
            // The fraction of 0.25 leaves three quarters of a tap on the earlier frame and one
            // quarter on the next: tap 0 shows at frames 164 and 165, and frame 166 is already
            // empty.
            const std::size_t frame = at + 100 + 150 * static_cast<std::size_t>(k);
            const float gain = k < taps ? Patterns::kGains[typeCode][k] / 32768.0f : 0.0f;
            // The mono sum of the two input channels is 1.
            EXPECT_NEAR(left[frame], 0.75f * gain * kG * kG * kG3, 2e-4f) << typeCode << " " << k;
            EXPECT_NEAR(left[frame + 1], 0.25f * gain * kG * kG * kG3, 2e-4f) << typeCode << " " << k;
            EXPECT_NEAR(right[frame], 0.75f * gain * kG * kG * kG, 2e-4f) << typeCode << " " << k;
            EXPECT_NEAR(left[frame + 2], 0.0f, 1e-4f) << typeCode << " " << k;
        }
    }
}

// The processor frame by frame, as the block form must reproduce it bit for
// bit: per frame the trimmed sum through the shelves is written to the tap
// line, the taps are read four lanes wide, the line advances, and the sum
// runs through the all-passes (each read before its write).
class FrameByFrameEarlyReflections {
public:
    // Starting from the wet and dry gains of `dsp`, as its start left them.
    explicit FrameByFrameEarlyReflections(const EarlyReflectionsEffectDsp& dsp)
        : mMemory(EarlyReflectionsEffectDsp::kMemoryWords, 0u), mWet(dsp.smoothedWetGain), mDry(dsp.smoothedDryGain)
    {
        // One zeroed buffer is cut up in order, first the tap line and then the four all-pass
        // lines, each attached to its own stretch. The lines go on working inside mMemory, so the
        // vector must not be resized after this.
        std::uint32_t* memory = mMemory.data();
        mTapLine.Attach(memory);
        memory += EarlyReflectionsEffectDsp::kTapLineWords;
        for (auto& line : mAllpass) {
            line.Attach(memory);
            memory += EarlyReflectionsEffectDsp::kAllpassLineWords;
        }
    }

    // Processes 64 interleaved stereo frames and carries the filter, gain and line state on to the
    // next call. The order and grouping of the float operations are part of the reference:
    // regrouping them can change the last bits and so break the exact comparison.
    void ProcessBlock(const EarlyReflectionsAudioRateParams& params, const float* input, float* output)
    {
        const int taps = params.typeCode < 4 ? 16 : 32;
        const double gain = 1.0 / 256.0;
        for (int frame = 0; frame < 64; ++frame) {
            // One-pole smoothing in double: each frame takes 1/256 of the remaining distance. From
            // 0 towards 1 the first frame yields 0.00390625, and 256 frames reach about 0.63. The
            // update comes before the use, so the very first frame is already scaled by a nonzero
            // trim.
            mTrim += (static_cast<double>(params.trimGain) - mTrim) * gain;
            const float x = (input[2 * frame] + input[2 * frame + 1]) * static_cast<float>(mTrim);
            const float y1 = params.lowBand[0] * x + params.lowBand[1] * mPreviousInput + params.lowBand[2] * mLow;
            // The previous input of the high shelf is the previous output of the low shelf, so
            // mLow serves both filters. Both lines must read it before y1 replaces it below.
            const float y2 = params.highBand[0] * y1 + params.highBand[1] * mLow + params.highBand[2] * mHigh;
            mPreviousInput = x;
            mLow = y1;
            mHigh = y2;
            // Written before the taps are read, and advanced only after the last of them, so that
            // all taps of a frame see the same line position and the newest sample.
            mTapLine.Write(y2);
            float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int tap = 0; tap < taps; ++tap) {
                const float g = static_cast<float>(Patterns::kGains[params.typeCode][tap]) * (1.0f / 32768.0f);
                // Float addition depends on its order. The taps are gathered in four lanes (0, 4,
                // 8 and so on in lane 0) and the lanes are then joined in pairs; a plain running
                // sum could differ in the last bits.
                lanes[tap % 4] += mTapLine.Read(params.tapPositions[tap]) * g;
            }
            mTapLine.Advance();
            const float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            // The first two stages run in series and feed both sides. Stages 2 and 3 both take d2,
            // so the left output does not pass through the right one's all-pass or the other way
            // round.
            const float d1 = Allpass(0, params, kG, sum);
            const float d2 = Allpass(1, params, kG, d1);
            const float left = Allpass(2, params, kG3, d2);
            const float right = Allpass(3, params, kG, d2);
            // The gains move first and are applied in the same frame. The state stays in double
            // and is rounded to float only for the product; a float state would round at each step
            // and drift away from the expected values.
            mWet += (static_cast<double>(params.wetGain) - mWet) * gain;
            mDry += (static_cast<double>(params.dryGain) - mDry) * gain;
            const auto wet = static_cast<float>(mWet);
            const auto dry = static_cast<float>(mDry);
            output[2 * frame] = input[2 * frame] * dry + left * wet;
            output[2 * frame + 1] = input[2 * frame + 1] * dry + right * wet;
        }
    }

private:
    // One all-pass step: w = x - g·d goes into the line and d + g·w comes out. As long as the line
    // returns 0 the output is g·x, the direct gain the tap test relies on. The read has to come
    // before the write, and the line advances on each call, so an index may be used only once per
    // frame.
    float Allpass(int index, const EarlyReflectionsAudioRateParams& params, float g, float x)
    {
        DelayRing<EarlyReflectionsEffectDsp::kAllpassLineWords>& line = mAllpass[index];
        const float d = line.Read(params.allpassDelays[index]);
        const float w = x - g * d;
        line.Write(w);
        line.Advance();
        return d + g * w;
    }

    // Backing store for all five lines, zeroed at construction.
    std::vector<std::uint32_t> mMemory;
    // Both gains begin at the values the DSP's start left behind, unlike the trim below, which
    // begins at 0.
    double mWet;
    double mDry;
    DelayRing<EarlyReflectionsEffectDsp::kTapLineWords> mTapLine{};
    DelayRing<EarlyReflectionsEffectDsp::kAllpassLineWords> mAllpass[4]{};
    double mTrim = 0.0;
    // Last samples along the shelf chain: the trimmed input, the low shelf's output and the high
    // shelf's output.
    float mPreviousInput = 0.0f;
    float mLow = 0.0f;
    float mHigh = 0.0f;
};

// The block form against the frame-by-frame one, bit for bit, from the first
// (unwritten) frames through more than one pass of every line: taps and
// all-pass delays shorter than a block, fractional, past the tap line's end
// (wrapping in it) and at its very end, where the block cannot be written
// ahead of its taps.
TEST(EarlyReflectionsDspTest, BlockFormMatchesTheFrameByFrameForm)
{
    struct Case {
        const char* name;
        int typeCode;
        float firstTap;
        float tapStep;
        float allpass[4];
    };
    const Case cases[] = {
        {"long", 6, 1700.25f, 2400.5f, {382.6f, 199.3f, 78.8f, 84.5f}},
        {"short", 1, 1.0f, 3.7f, {1.0f, 3.5f, 63.9f, 64.0f}},
        {"wrapping", 4, 100000.5f, 3333.3f, {32767.5f, 40000.25f, 65.0f, 32800.0f}},
        {"at the end", 7, 131040.0f, 1.0f, {64.5f, 1.0f, 1.5f, 20000.0f}},
    };
    for (const Case& c : cases) {
        Runner runner;
        EarlyReflectionsAudioRateParams& params = runner.GetParams();
        params.wetGain = 0.8f;
        params.dryGain = 0.3f;
        params.trimGain = 0.9f;
        params.typeCode = static_cast<std::int8_t>(c.typeCode);
        // Neither shelf is flat here, so a mistake in the filter state or its order would reach
        // the output.
        const float low[3] = {1.02f, -0.95f, 0.93f};
        const float high[3] = {0.7f, -0.1f, 0.4f};
        for (int i = 0; i < 3; ++i) {
            params.lowBand[i] = low[i];
            params.highBand[i] = high[i];
        }
        for (int tap = 0; tap < 32; ++tap)
            params.tapPositions[tap] = c.firstTap + c.tapStep * static_cast<float>(tap);
        for (int i = 0; i < 4; ++i)
            params.allpassDelays[i] = c.allpass[i];
        // The DSP's memory starts full of loud words while the reference starts from zeros, so
        // equal output also shows that unwritten memory is not heard.
        runner.FillDelayMemory(kLoudWord);
        runner.Start();
        // Built after Start, because its constructor copies the smoothed gains that Start has set.
        FrameByFrameEarlyReflections reference(runner.GetDsp());
        // 2200 blocks of 64 frames make 140800 frames, enough for the input to reach the farthest
        // tap of the last case at 131040 + 31 = 131071.
        const StereoSignal input = WhiteNoise(64 * 2200, 0.5f, 5);
        float expected[128];
        float actual[128];
        for (std::size_t block = 0; block < 2200; ++block) {
            const float* in = input.data() + 128 * block;
            // Both sides read the same parameter object and the same input. The ASSERT below stops
            // at the first differing sample, since the all-pass feedback would spread one
            // difference over much of what follows.
            reference.ProcessBlock(runner.GetParams(), in, expected);
            runner.ProcessBlock(in, actual);
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ(actual[i], expected[i]) << c.name << " block " << block << " sample " << i;
        }
    }
}

TEST(EarlyReflectionsTest, FirstReflectionAtTheFirstTapAndNothingAfterTheLastHasRungOut)
{
    struct Case {
        int erTime;
        int preDelay;
        int highDensity;
    };
    for (const Case& c : {Case{300, 0, 1}, Case{300, 0, 0}, Case{1000, 50, 1}, Case{40, 200, 0}}) {
        auto rig = MakeRig();
        // Fully wet, because the dry impulse would otherwise be found at frame 0 as the first
        // arrival.
        rig->SetParameter("Wet/Dry", std::int32_t{100});
        rig->SetParameter("ER Time", std::int32_t{c.erTime});
        rig->SetParameter("Pre-Delay", std::int32_t{c.preDelay});
        rig->SetParameter("High Density", std::int32_t{c.highDensity});
        rig->WaitUntilSettled({}, 40);
        const auto& params = rig->GetComputedParamsAs<EarlyReflectionsAudioRateParams>();
        const float first = params.tapPositions[0];
        const float last = params.tapPositions[c.highDensity != 0 ? 31 : 15];
        // The impulse sits at frame 0, so the arrival frame is the whole part of the first tap
        // position: 293 for the first case, whose first tap lies at 293.24.
        const StereoSignal out = rig->Render(Impulse(120000, 0, 0.5f));
        for (int channel : {kLeft, kRight}) {
            const ImpulseArrival arrival = FindImpulseArrival(out, channel, 1e-7f);
            ASSERT_TRUE(arrival.found);
            EXPECT_EQ(arrival.frame, static_cast<std::size_t>(first)) << c.erTime << " " << channel;
            // The reflections span the taps; after the last one the
            // all-passes ring out.
            const std::vector<float> mono = ExtractChannel(out, channel);
            // The last tap may fall between two frames and is then split over them, so both are
            // added up.
            EXPECT_GT(std::fabs(mono[static_cast<std::size_t>(last)]) +
                          std::fabs(mono[static_cast<std::size_t>(last) + 1]),
                      1e-3f);
            // For 1000 ms with 50 ms of pre-delay the last tap lies near 50399, so the quiet
            // stretch begins at 90399 of the 120000 frames. The condition below keeps the iterator
            // inside the vector should a longer case be added.
            const std::size_t rungOut = static_cast<std::size_t>(last) + 40000;
            if (rungOut < mono.size()) {
                EXPECT_LT(Peak(std::vector<float>(mono.begin() + static_cast<long>(rungOut), mono.end())), 1e-6f)
                    << c.erTime;
            }
        }
    }
}

// The same impulse goes in on one side at a time. As the inputs are summed before anything else
// happens, the results have to agree without any tolerance. The last check shows that left and
// right do differ, through their own all-pass gain and delay (78.8 against 84.5 samples at the
// default 300 ms).
TEST(EarlyReflectionsTest, EitherInputGivesTheSamePatternTheOutputsDifferOnlyByTheirAllpass)
{
    std::vector<StereoSignal> outputs;
    for (Channels channels : {Channels::Left, Channels::Right}) {
        auto rig = MakeRig();
        rig->SetParameter("Wet/Dry", std::int32_t{100});
        rig->WaitUntilSettled({}, 40);
        outputs.push_back(rig->Render(Impulse(30000, 0, 0.5f, channels)));
    }
    EXPECT_EQ(MaxAbsDifference(ExtractChannel(outputs[0], kLeft), ExtractChannel(outputs[1], kLeft)), 0.0f);
    EXPECT_EQ(MaxAbsDifference(ExtractChannel(outputs[0], kRight), ExtractChannel(outputs[1], kRight)), 0.0f);
    EXPECT_GT(MaxAbsDifference(ExtractChannel(outputs[0], kLeft), ExtractChannel(outputs[0], kRight)), 1e-3f);
}

// The longest times put the first tap at 9601 + 1558.6 = 11159.6 samples. With the 100 silent
// frames in front, only the dry signal may be heard for 11259 frames, and old content picked up by
// any tap would show in that stretch.
TEST(EarlyReflectionsTest, OldDelayMemoryIsNeverHeard)
{
    for (std::uint32_t word : {kQuietNanWord, kLoudWord, kDenormalWord}) {
        auto rig = MakeRig();
        rig->FillDelayMemory(word);
        rig->SetParameter("ER Time", std::int32_t{1600});
        rig->SetParameter("Pre-Delay", std::int32_t{200});
        rig->WaitUntilSettled({}, 40);
        // Until the input reaches the first tap the output is the dry signal.
        const std::size_t at = 100;
        const StereoSignal input = Concatenate(Silence(at), WhiteNoise(20000, 0.5f, 3));
        const StereoSignal out = rig->Render(input);
        const float dry = rig->GetComputedParams()->dryGain;
        const std::size_t firstTap =
            at + static_cast<std::size_t>(rig->GetComputedParamsAs<EarlyReflectionsAudioRateParams>().tapPositions[0]);
        // The signal is interleaved, two samples per frame, hence twice the frame number.
        for (std::size_t i = 0; i < 2 * firstTap; ++i)
            ASSERT_NEAR(out[i], input[i] * dry, 1e-30f) << "sample " << i;  // subnormals flush
        // Three more seconds, 144000 frames, carry the input past the last tap near 86398, so the
        // whole pattern sounds while the output must stay finite.
        EXPECT_TRUE(AllFinite(rig->Render(WhiteNoise(48000 * 3, 0.5f, 4))));
    }
}

TEST(EarlyReflectionsTest, WetDryFollowsTheCurvedLaw)
{
    ExpectWetDryLaw(MakeRig, WetDryLawCheck{.middle = 50, .wetAtMiddle = 0.75f, .dryAtMiddle = 0.75f});
    auto rig = MakeRig();
    // 30 % is the default setting: wet is 1.5 × 0.3 = 0.45 and dry is 1 - 0.5 × 0.3 = 0.85. At
    // either end one gain is 1 and the other 0.
    for (auto [percent, wet, dry] : {std::tuple{0, 0.0f, 1.0f}, {30, 0.45f, 0.85f}, {100, 1.0f, 0.0f}}) {
        rig->SetParameter("Wet/Dry", std::int32_t{percent});
        rig->RenderSilence(1);
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->wetGain, wet) << percent;
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->dryGain, dry) << percent;
    }
}

TEST(EarlyReflectionsTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

// A line this long could replay old sound well after a switch: even at the default settings the
// last tap reads about 14400 samples back.
TEST(EarlyReflectionsTest, AnotherDelayEffectInTheSlotNeverReplaysTheLine)
{
    ExpectNoReplayAfterSwitch(MakeRig);
}

TEST(EarlyReflectionsTest, NoiseAtExtremeSettingsStaysFinite)
{
    for (int extreme : {0, 1}) {
        // The two runs take opposite corners: 0 joins the longest times with +15 dB shelves and
        // high density, 1 the shortest times with -15 dB and low density. `extreme` is captured by
        // value, so the stored function does not depend on the loop variable.
        ExpectNoiseStaysFinite(MakeRig, [extreme](EffectRig& rig) {
            rig.SetParameter("Wet/Dry", std::int32_t{100});
            rig.SetParameter("ER Time", std::int32_t{extreme == 0 ? 1600 : 10});
            rig.SetParameter("Pre-Delay", std::int32_t{extreme == 0 ? 200 : 0});
            rig.SetParameter("Low EQ Gain", std::int32_t{extreme == 0 ? 150 : -150});
            rig.SetParameter("High EQ Gain", std::int32_t{extreme == 0 ? 150 : -150});
            rig.SetParameter("Low EQ Freq", std::int32_t{extreme});
            rig.SetParameter("High EQ Freq", std::int32_t{extreme});
            rig.SetParameter("Type", std::int32_t{extreme == 0 ? 2 : 3});
            rig.SetParameter("High Density", std::int32_t{1 - extreme});
        });
    }
}

TEST(EarlyReflectionsTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    ExpectRenderingAllocatesNothing(*rig);
}

// Each row checks one parameter. Times are stored in seconds and held in milliseconds, gains are
// stored in decibels and held in tenths: 0.3 becomes 300 and -3.5 becomes -35. Numbers out of
// range are clipped, so 5 s becomes 1600, but a choice outside its list falls back to 0: type 4
// gives 0, not 3.
TEST(EarlyReflectionsStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        const char* parameter;
        int expected;
    };
    const Case cases[] = {
        {"", "Enable", 0},
        {"", "Wet/Dry", 0},
        {"", "ER Time", 10},
        {"", "High Density", 0},
        {"", "Type", 0},
        {"er_type { value: 3 }", "Type", 3},
        {"er_type { value: 4 }", "Type", 0},
        {"er_type { value: -1 }", "Type", 0},
        {"er_time_seconds { value: 0.3 }", "ER Time", 300},
        {"er_time_seconds { value: 5 }", "ER Time", 1600},
        {"pre_delay_seconds { value: 0.05 }", "Pre-Delay", 50},
        {"pre_delay_seconds { value: 1 }", "Pre-Delay", 200},
        {"trim_db { value: -1000 }", "Input Trim", -850},
        {"trim_db { value: -3.5 }", "Input Trim", -35},
        {"pre_leq_gain_db { value: -20 }", "Low EQ Gain", -150},
        {"pre_heq_gain_db { value: 7.2 }", "High EQ Gain", 72},
        {"pre_leq_fc { value: 1 }", "Low EQ Freq", 1},
        {"pre_heq_fc { value: 2 }", "High EQ Freq", 0},
        {"hidens { value: 1 }", "High Density", 1},
        {"common { enable { value: true } wet_dry_signed_percent { value: 45 } }", "Wet/Dry", 45},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::EarlyReflectionsEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        auto rig = MakeRig();
        // Goes through serialised bytes rather than handing over the message, so the parsing is
        // covered together with the recall.
        ASSERT_TRUE(rig->GetEffect().ReadFromBuffer(message.SerializeAsString())) << c.text;
        EXPECT_EQ(rig->GetParameter(c.parameter), c.expected) << c.text << " -> " << c.parameter;
    }
}

TEST(EarlyReflectionsStorageTest, RoundTripRestoresEveryParameterWithItsModulations)
{
    auto rig = MakeRig();
    // Each value differs from the parameter's default, so one that is not restored cannot pass by
    // chance.
    const std::tuple<const char*, int> values[] = {
        {"Wet/Dry", 64},      {"Input Trim", -120}, {"Low EQ Freq", 1}, {"Low EQ Gain", 35},
        {"High EQ Freq", 1},  {"High EQ Gain", -45}, {"Pre-Delay", 120}, {"Type", 2},
        {"ER Time", 1234},    {"High Density", 0},
    };
    for (const auto& [name, value] : values)
        ASSERT_TRUE(rig->SetParameter(name, std::int32_t{value})) << name;
    auto& effect = rig->GetEffectAs<EffectEarlyReflections>();
    ZarnProtocolMessage::EarlyReflectionsEffect stored;
    effect.Store(stored);
    // The modulations are added to the message, not to live parameters, so reading has to create
    // the child objects itself. ER Time and High Density get one each and Pre-Delay none, which
    // shows that they land on the right parameters.
    stored.mutable_er_time_seconds()->mutable_modulation_list()->add_modulation();
    stored.mutable_hidens()->mutable_modulation_list()->add_modulation();
    const std::string bytes = stored.SerializeAsString();

    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    for (const auto& [name, value] : values)
        EXPECT_EQ(other->GetParameter(name), value) << name;
    auto& recalled = other->GetEffectAs<EffectEarlyReflections>();
    EXPECT_EQ(recalled.GetErTime().GetNumChildren(), 1);
    EXPECT_EQ(recalled.GetHighDensity().GetNumChildren(), 1);
    EXPECT_EQ(recalled.GetPreDelay().GetNumChildren(), 0);
    // Storing what was recalled closes the circle: 1234 ms must come out as 1.234 s, with the
    // modulation still attached.
    ZarnProtocolMessage::EarlyReflectionsEffect again;
    recalled.Store(again);
    EXPECT_EQ(again.er_time_seconds().modulation_list().modulation_size(), 1);
    EXPECT_FLOAT_EQ(again.er_time_seconds().value(), 1.234f);

    // Bytes that do not parse leave the effect as it was and report failure.
    EXPECT_FALSE(other->GetEffect().ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    EXPECT_EQ(other->GetParameter("ER Time"), 1234);
}

TEST(EarlyReflectionsStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.EarlyReflectionsEffect",
                                                 "Effects/EarlyReflections/EarlyReflectionsEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    // Fields whose default is 0 are looked for by name only, the others together with their value.
    // A field left out by the writer would be missing from the text even though reading it back as
    // zero gives the same setting.
    for (const char* field :
         {"common {", "enable {\n    value: true", "wet_dry_signed_percent {\n    value: 30", "trim_db {",
          "pre_leq_gain_db {", "pre_heq_gain_db {", "pre_leq_fc {", "pre_heq_fc {", "pre_delay_seconds {",
          "er_type {", "er_time_seconds {\n  value: 0.3", "hidens {\n  value: 1"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
}

} // namespace
} // namespace Quorvane
