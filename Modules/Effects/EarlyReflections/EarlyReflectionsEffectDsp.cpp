#include "Modules/Effects/EarlyReflections/EarlyReflectionsEffectDsp.h"

#include <algorithm>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/EarlyReflections/EarlyReflectionsGainPatterns.h"

namespace Quorvane {

namespace {

constexpr double kGainSmoothing = 1.0 / 256.0;
constexpr float kGainUnit = 1.0f / 32768.0f;

// The eight gain patterns as floats, 32 taps each (zeros after the 16th tap
// of the low-density ones), built once.
struct GainTable {
    GainTable()
    {
        for (int pattern = 0; pattern < EarlyReflectionsGainPatterns::kPatternCount; ++pattern) {
            for (int tap = 0; tap < EarlyReflectionsGainPatterns::kTapCount; ++tap)
                gains[pattern][tap] = EarlyReflectionsGainPatterns::kGains[pattern][tap] * kGainUnit;
        }
    }

    alignas(16) float gains[EarlyReflectionsGainPatterns::kPatternCount][EarlyReflectionsGainPatterns::kTapCount];
};

const GainTable sGainTable;

// One all-pass step: d = the line `delay` frames back from the position
// about to be written (read first, so a delay of 1 is the previous frame's
// word), w = x − g·d written, y = d + g·w.
float Allpass(DelayRing<EarlyReflectionsEffectDsp::kAllpassLineWords>& line, float delay, float gain, float x)
{
    const float d = line.Read(delay);
    const float w = x - gain * d;
    line.Write(w);
    line.Advance();
    return d + gain * w;
}

} // namespace

void EarlyReflectionsEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const EarlyReflectionsAudioRateParams& params = GetParams(fader);
    const int typeCode = std::clamp<int>(params.typeCode, 0, EarlyReflectionsGainPatterns::kPatternCount - 1);
    const float* const gains = sGainTable.gains[typeCode];
    const int tapCount = typeCode < 4 ? EarlyReflectionsGainPatterns::kLowDensityTapCount
                                      : EarlyReflectionsGainPatterns::kTapCount;

    const float b0 = params.lowBand[0];
    const float b1 = params.lowBand[1];
    const float a1 = params.lowBand[2];
    const float h0 = params.highBand[0];
    const float h1 = params.highBand[1];
    const float ha1 = params.highBand[2];
    const double trimGain = params.trimGain;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float inLeft = input[2 * frame];
        const float inRight = input[2 * frame + 1];

        mSmoothedTrim += (trimGain - mSmoothedTrim) * kGainSmoothing;
        const float x = (inLeft + inRight) * static_cast<float>(mSmoothedTrim);

        const float y1 = b0 * x + b1 * mPreviousInput + a1 * mLowOutput;
        const float y2 = h0 * y1 + h1 * mLowOutput + ha1 * mHighOutput;
        mPreviousInput = x;
        mLowOutput = y1;
        mHighOutput = y2;

        mTapLine.Write(y2);
        // Four taps at a time against the pattern; a low-density pattern has
        // no gain past its 16th tap, so those taps are not read.
        Float4 sum(0.0f);
        for (int tap = 0; tap < tapCount; tap += 4) {
            const Float4 v(mTapLine.Read(params.tapPositions[tap]), mTapLine.Read(params.tapPositions[tap + 1]),
                           mTapLine.Read(params.tapPositions[tap + 2]), mTapLine.Read(params.tapPositions[tap + 3]));
            sum += v * Float4::Load(gains + tap);
        }
        mTapLine.Advance();
        const float s = (sum.GetLane(0) + sum.GetLane(1)) + (sum.GetLane(2) + sum.GetLane(3));

        const float diffused1 = Allpass(mAllpass[0], params.allpassDelays[0], kAllpassGain, s);
        const float diffused2 = Allpass(mAllpass[1], params.allpassDelays[1], kAllpassGain, diffused1);
        const float left = Allpass(mAllpass[2], params.allpassDelays[2], kLeftAllpassGain, diffused2);
        const float right = Allpass(mAllpass[3], params.allpassDelays[3], kAllpassGain, diffused2);

        smoothedWetGain += (wetGain - smoothedWetGain) * kGainSmoothing;
        smoothedDryGain += (dryGain - smoothedDryGain) * kGainSmoothing;
        const auto wet = static_cast<float>(smoothedWetGain);
        const auto dry = static_cast<float>(smoothedDryGain);
        output[2 * frame] = inLeft * dry + left * wet;
        output[2 * frame + 1] = inRight * dry + right * wet;
    }
}

void EarlyReflectionsEffectDsp::Reset(EffectSlotFader& fader)
{
    std::uint32_t* memory = fader.GetDelayMemory();
    mTapLine.Attach(memory);
    memory += kTapLineWords;
    for (auto& line : mAllpass) {
        line.Attach(memory);
        memory += kAllpassLineWords;
    }
}

} // namespace Quorvane
