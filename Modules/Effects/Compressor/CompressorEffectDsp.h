#pragma once

#include <cstdint>

#include "Modules/Effects/Compressor/CompressorAudioRateParams.h"

namespace Quorvane {

// The Modern Compressor's processor: per frame the side chain is delayed in
// its ring, filtered, mixed down by the envelope matrix, followed by a peak
// hold and an RMS or peak envelope (double precision), turned into a gain
// reduction by the soft-knee law and applied to the (look-ahead delayed)
// audio at four times the sample rate; each block's largest reduction is
// offered to the control side by a sequence-numbered hand-shake.
//
// Delay memory (2048 words): words 0..1023 the side-chain ring, 1024..2047
// the audio ring, each 512 stereo frames as 512 left floats then 512 right.
// A ring read before 512 frames were written returns 0 for the frames not
// written yet, so memory the slot held before is never heard.
//
// Construction zeroes every field (the gain smoother starts at 0, so the
// compressed path fades in); Reset binds the rings and re-aims the input
// smoother and keeps everything else. "Mixer" thread only.
class CompressorEffectDsp : public EffectDsp<CompressorAudioRateParams> {
public:
    static constexpr std::uint32_t kRingFrames = 512;
    static constexpr std::uint32_t kRingMask = kRingFrames - 1;
    static constexpr std::uint32_t kDelayWords = 4 * kRingFrames;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override;

    // The sixteen taps of the oversampling filter (symmetric).
    static const float kOversamplingTaps[16];

    std::uint32_t sideChainWriteCount = 0;
    float* sideChainRing = nullptr;
    bool sideChainFilled = false;
    float filterHistory1[4] = {};  // x[n-1] L, R, y[n-1] L, R
    float filterHistory2[4] = {};  // x[n-2] L, R, y[n-2] L, R
    float peakHold[2] = {};
    double envelope[2] = {};
    // Left sequence, left held reduction (Q15), right sequence, right held
    // reduction: the layout the gain-reduction meter reads.
    std::int16_t meterReport[4] = {};
    double inputSmoother = 0.0;
    std::uint32_t audioWriteCount = 0;
    float* audioRing = nullptr;
    bool audioFilled = false;
    float interpolatorHistory[3][2] = {};
    double gainSmoother[2] = {};
    float decimatorHistory[3][4][2] = {};
    // The largest gain reduction of the last block (dB), left and right.
    float lastBlockReduction[2] = {};
};

} // namespace Quorvane
