#include "Modules/Effects/EarlyReflections/EarlyReflectionsEffectDsp.h"

#include <algorithm>
#include <cstdint>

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

constexpr int kFrames = EffectSlotFader::kFrames;
using TapLine = DelayRing<EarlyReflectionsEffectDsp::kTapLineWords>;
using AllpassLine = DelayRing<EarlyReflectionsEffectDsp::kAllpassLineWords>;

// One all-pass step: d = the line `delay` frames back from the position
// about to be written (read first, so a delay of 1 is the previous frame's
// word), w = x − g·d written, y = d + g·w.
float Allpass(AllpassLine& line, AllpassLine::SplitLength delay, float gain, float x)
{
    const float d = line.Read(delay);
    const float w = x - gain * d;
    line.Write(w);
    line.Advance();
    return d + gain * w;
}

// A block of all-pass steps. With a delay of 64 frames or more (masked into
// the line) no read of the block reaches a word the block writes, so every
// frame's step stands alone and runs four frames at a time; shorter delays,
// and reads that may reach before the first written word, run frame by frame.
void RunAllpass(AllpassLine& line, float delay, float gain, const float* x, float* y)
{
    const AllpassLine::SplitLength length = AllpassLine::Split(delay);
    const std::uint32_t i = length.whole;
    const std::uint32_t n = line.writeCounter;
    if ((i & AllpassLine::kMask) < kFrames || (!line.wrapped && n < i + 1)) {
        for (int frame = 0; frame < kFrames; ++frame)
            y[frame] = Allpass(line, length, gain, x[frame]);
        return;
    }
    const std::uint32_t oldest = (n - i - 1) & AllpassLine::kMask;
    const std::uint32_t first = n & AllpassLine::kMask;
    float* const samples = line.samples;
    if (oldest + kFrames <= AllpassLine::kMask && first + kFrames <= AllpassLine::kMask + 1) {
        const Float4 f(length.fraction);
        const Float4 g(gain);
        for (int frame = 0; frame < kFrames; frame += 4) {
            const Float4 older = Float4::Load(samples + oldest + frame);
            const Float4 newer = Float4::Load(samples + oldest + frame + 1);
            const Float4 d = newer + f * (older - newer);
            const Float4 w = Float4::Load(x + frame) - g * d;
            w.Store(samples + first + frame);
            (d + g * w).Store(y + frame);
        }
    } else {
        for (int frame = 0; frame < kFrames; ++frame) {
            const float older = samples[(oldest + frame) & AllpassLine::kMask];
            const float newer = samples[(oldest + frame + 1) & AllpassLine::kMask];
            const float d = newer + length.fraction * (older - newer);
            const float w = x[frame] - gain * d;
            samples[(first + frame) & AllpassLine::kMask] = w;
            y[frame] = d + gain * w;
        }
    }
    line.Advance(kFrames);
}

// The taps of a block whose 64 input frames are already in the line, the
// line's counter and wrapped flag still those of the block's first frame:
// adds each tap's read times its gain to the accumulator of its lane (tap
// modulo 4), frame by frame, in tap order. Every tap's reads must stay clear
// of the words the block wrote after the frame read (TapsAreClearOfTheBlock).
void AccumulateTaps(const TapLine& line, const float* positions, const float* gains, int tapCount,
                    float (&sums)[4][kFrames])
{
    const std::uint32_t n = line.writeCounter;
    const float* const samples = line.samples;
    for (int tap = 0; tap < tapCount; ++tap) {
        const TapLine::SplitLength length = TapLine::Split(positions[tap]);
        const std::uint32_t i = length.whole;
        const std::uint32_t oldest = (n - i - 1) & TapLine::kMask;
        float* const sum = sums[tap & 3];
        if ((line.wrapped || n >= i + 1) && oldest + kFrames <= TapLine::kMask) {
            const Float4 f(length.fraction);
            const Float4 g(gains[tap]);
            for (int frame = 0; frame < kFrames; frame += 4) {
                const Float4 older = Float4::Load(samples + oldest + frame);
                const Float4 newer = Float4::Load(samples + oldest + frame + 1);
                (Float4::Load(sum + frame) + (newer + f * (older - newer)) * g).Store(sum + frame);
            }
        } else {
            for (int frame = 0; frame < kFrames; ++frame) {
                // The counter and wrapped flag the line had at this frame.
                const std::uint64_t at = static_cast<std::uint64_t>(n) + static_cast<std::uint32_t>(frame);
                const bool wrapped = line.wrapped || at > TapLine::kMask;
                float v = 0.0f;
                if (wrapped || at >= static_cast<std::uint64_t>(i) + 1) {
                    const float older = samples[(oldest + frame) & TapLine::kMask];
                    const float newer = samples[(oldest + frame + 1) & TapLine::kMask];
                    v = newer + length.fraction * (older - newer);
                }
                sum[frame] = sum[frame] + v * gains[tap];
            }
        }
    }
}

// Whether every tap reads only words written before the block or in the
// block at or before the frame read: the block can then be written into the
// line before the taps are read.
bool TapsAreClearOfTheBlock(const float* positions, int tapCount)
{
    for (int tap = 0; tap < tapCount; ++tap) {
        if ((TapLine::Split(positions[tap]).whole & TapLine::kMask) >= TapLine::kMask + 1 - kFrames)
            return false;
    }
    return true;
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

    // The trimmed mono sum through the shelves, and the wet and dry gains,
    // frame by frame (the recursions).
    alignas(16) float shelved[kFrames];
    alignas(16) float wetGains[kFrames];
    alignas(16) float dryGains[kFrames];
    double trim = mSmoothedTrim;
    double wet = smoothedWetGain;
    double dry = smoothedDryGain;
    float previousInput = mPreviousInput;
    float lowOutput = mLowOutput;
    float highOutput = mHighOutput;
    for (int frame = 0; frame < kFrames; ++frame) {
        trim += (trimGain - trim) * kGainSmoothing;
        const float x = (input[2 * frame] + input[2 * frame + 1]) * static_cast<float>(trim);
        const float y1 = b0 * x + b1 * previousInput + a1 * lowOutput;
        const float y2 = h0 * y1 + h1 * lowOutput + ha1 * highOutput;
        previousInput = x;
        lowOutput = y1;
        highOutput = y2;
        shelved[frame] = y2;
        wet += (wetGain - wet) * kGainSmoothing;
        dry += (dryGain - dry) * kGainSmoothing;
        wetGains[frame] = static_cast<float>(wet);
        dryGains[frame] = static_cast<float>(dry);
    }
    mSmoothedTrim = trim;
    smoothedWetGain = wet;
    smoothedDryGain = dry;
    mPreviousInput = previousInput;
    mLowOutput = lowOutput;
    mHighOutput = highOutput;

    // The taps, against the pattern four lanes wide (tap modulo 4); a
    // low-density pattern has no gain past its 16th tap, so those taps are
    // not read.
    alignas(16) float sums[4][kFrames] = {};
    if (TapsAreClearOfTheBlock(params.tapPositions, tapCount)) {
        const std::uint32_t n = mTapLine.writeCounter;
        for (int frame = 0; frame < kFrames; ++frame)
            mTapLine.samples[(n + static_cast<std::uint32_t>(frame)) & TapLine::kMask] = shelved[frame];
        AccumulateTaps(mTapLine, params.tapPositions, gains, tapCount, sums);
        mTapLine.Advance(kFrames);
    } else {
        for (int frame = 0; frame < kFrames; ++frame) {
            mTapLine.Write(shelved[frame]);
            for (int tap = 0; tap < tapCount; ++tap)
                sums[tap & 3][frame] += mTapLine.Read(params.tapPositions[tap]) * gains[tap];
            mTapLine.Advance();
        }
    }
    alignas(16) float tapSum[kFrames];
    for (int frame = 0; frame < kFrames; ++frame)
        tapSum[frame] = (sums[0][frame] + sums[1][frame]) + (sums[2][frame] + sums[3][frame]);

    // Two all-passes in series, then one per output channel.
    alignas(16) float diffused1[kFrames];
    alignas(16) float diffused2[kFrames];
    alignas(16) float left[kFrames];
    alignas(16) float right[kFrames];
    RunAllpass(mAllpass[0], params.allpassDelays[0], kAllpassGain, tapSum, diffused1);
    RunAllpass(mAllpass[1], params.allpassDelays[1], kAllpassGain, diffused1, diffused2);
    RunAllpass(mAllpass[2], params.allpassDelays[2], kLeftAllpassGain, diffused2, left);
    RunAllpass(mAllpass[3], params.allpassDelays[3], kAllpassGain, diffused2, right);

    for (int frame = 0; frame < kFrames; ++frame) {
        output[2 * frame] = input[2 * frame] * dryGains[frame] + left[frame] * wetGains[frame];
        output[2 * frame + 1] = input[2 * frame + 1] * dryGains[frame] + right[frame] * wetGains[frame];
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
