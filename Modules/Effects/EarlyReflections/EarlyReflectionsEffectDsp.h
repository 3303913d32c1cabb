#pragma once

#include <cstdint>

#include "Modules/Effects/DelayLine/DelayRing.h"
#include "Modules/Effects/EarlyReflections/EarlyReflectionsAudioRateParams.h"

namespace Quorvane {

// The Early Reflections' audio object: the trimmed mono sum through a low
// and a high shelf into the tap line (131072 words), read by 32 interpolated
// taps, four at a time against the selected gain pattern; the tap sum runs
// through two all-passes in series and then through one more all-pass per
// output channel (four all-pass lines of 32768 words). The lines fill the
// whole of the slot's delay memory, in that order.
//
// The memory is never cleared: until a line has been written through once,
// a read older than its first written frame is 0, so whatever the slot held
// before never sounds.
class EarlyReflectionsEffectDsp : public EffectDsp<EarlyReflectionsAudioRateParams> {
public:
    static constexpr std::uint32_t kTapLineWords = 131072;
    static constexpr std::uint32_t kAllpassLineWords = 32768;
    static constexpr int kAllpassCount = 4;
    static constexpr std::uint32_t kMemoryWords = kTapLineWords + kAllpassCount * kAllpassLineWords;
    // The all-passes' coefficients: 22938 / 32768, and 23808 / 32768 for the
    // left output's.
    static constexpr float kAllpassGain = 0.70001220703125f;
    static constexpr float kLeftAllpassGain = 0.7265625f;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Binds the five lines to the slot's delay memory; nothing else.
    void Reset(EffectSlotFader& fader) override;

    std::uint32_t GetTapLineCounter() const { return mTapLine.writeCounter; }

private:
    double mSmoothedTrim = 0.0;
    float mPreviousInput = 0.0f;
    float mLowOutput = 0.0f;
    float mHighOutput = 0.0f;
    DelayRing<kTapLineWords> mTapLine{};
    DelayRing<kAllpassLineWords> mAllpass[kAllpassCount]{};
};

} // namespace Quorvane
