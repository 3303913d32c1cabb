#pragma once

#include <cstdint>

#include "Modules/Effects/DravnikEnsemble/DravnikEnsembleAudioRateParams.h"

namespace Quorvane {

// The Dravnik Ensemble's audio side: the input summed to mono into a
// 512-sample line, read back by three taps whose delays a slow and a fast
// three-phase LFO sweep; the taps' sum, limited to -1 .. 1, is the wet
// signal of both channels. The line is never cleared: the filled flag and
// the write counter hide memory not yet written since construction.
class DravnikEnsembleEffectDsp : public EffectDsp<DravnikEnsembleAudioRateParams> {
public:
    static constexpr std::uint32_t kLineLength = 512;
    static constexpr std::uint32_t kLineMask = kLineLength - 1;
    // 5.2 Hz and 0.27 Hz at 48 kHz.
    static constexpr std::uint32_t kFastIncrement = 465288;
    static constexpr std::uint32_t kSlowIncrement = 24159;
    // The three voices, 120 degrees apart.
    static constexpr std::uint32_t kVoiceOffset = 0x55555555u;
    static constexpr float kInputScale = 0.33333334f;
    static constexpr float kFastShare = 0.083333f;
    static constexpr double kDepthSmoothing = 0.00024402141571044922;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Takes the slot's delay memory; the smoothing, phases, counter and
    // filled flag run on.
    void Reset(EffectSlotFader& fader) override;

    std::uint32_t GetFastPhase() const { return mFastPhase; }
    std::uint32_t GetSlowPhase() const { return mSlowPhase; }
    std::uint32_t GetWriteCounter() const { return mWriteCounter; }
    bool IsFilled() const { return mFilled != 0; }
    double GetSmoothedDepth() const { return mSmoothedDepth; }

private:
    std::uint32_t mFastPhase = 0;
    std::uint32_t mSlowPhase = 0;
    std::uint32_t mWriteCounter = 0;
    std::uint8_t mFilled = 0;
    float* mLine = nullptr;
    double mSmoothedDepth = 0.0;
};

} // namespace Quorvane
