#pragma once

#include <cstdint>

#include "Modules/Effects/Umbrel/UmbrelAudioRateParams.h"
#include "Modules/Effects/Umbrel/UmbrelDelayLine.h"

namespace Quorvane {

// The Umbrel reverb's audio object, a plate reverberator of the
// Dattorro figure-of-eight design: the mono input through two peaking
// equalisers, a roll-off low-pass and the pre-delay, four input diffusers
// (one four-lane step; each stage takes its predecessor's output of the
// previous frame), then a tank of two cross-fed branches (modulated
// all-pass, delay, damping, bass shelf, decay, all-pass, delay) with seven
// output taps per channel. Every tank length and tap scales with the size.
//
// The ten lines take the first 0x1c000 words of the slot's delay memory,
// which is never cleared: the lines' filled flags keep what the slot held
// before from being heard.
class UmbrelEffectDsp : public EffectDsp<UmbrelAudioRateParams> {
public:
    static constexpr std::uint32_t kPreDelayWords = 65536;
    static constexpr std::uint32_t kDiffuserWords = 1024;
    static constexpr std::uint32_t kModulatedAllpassWords = 2048;
    static constexpr std::uint32_t kDelayWords = 8192;
    static constexpr std::uint32_t kAllpassWords = 4096;
    static constexpr std::uint32_t kBranchWords = kModulatedAllpassWords + 2 * kDelayWords + kAllpassWords;
    static constexpr std::uint32_t kMemoryWords = kPreDelayWords + 4 * kDiffuserWords + 2 * kBranchWords;
    // The output taps' common gain.
    static constexpr float kOutputGain = 0.6f;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Binds the ten lines to the slot's delay memory and starts the smoothed
    // input gain and LFO depth at the block's values; counters, flags,
    // filters and registers stay as constructed.
    void Reset(EffectSlotFader& fader) override;

    std::uint32_t GetLfoPhase() const { return mLfoPhase; }

private:
    struct Branch {
        UmbrelDelayLine<kModulatedAllpassWords> modulatedAllpass;
        UmbrelDelayLine<kDelayWords> delay1;
        UmbrelDelayLine<kAllpassWords> allpass2;
        UmbrelDelayLine<kDelayWords> delay2;
        float damping;
        float shelfInput;
        float shelfOutput;
        // decay × the shelf's output of the previous frame.
        float decayRegister;
        // decay × delay line 2's output of the previous frame, read by the
        // other branch.
        float crossFeed;
    };

    // The first equaliser's inputs and outputs one and two frames back, the
    // second's outputs.
    float mEqInput[2] = {};
    float mEq1Output[2] = {};
    float mEq2Output[2] = {};
    float mRolloff = 0.0f;
    UmbrelDelayLine<kPreDelayWords> mPreDelay{};
    // The four diffusers share one counter; their lines follow each other.
    std::uint32_t mDiffuserCounter = 0;
    float* mDiffuserLines = nullptr;
    bool mDiffuserFilled[4] = {};
    float mDiffuserOutputs[4] = {};
    std::uint32_t mLfoPhase = 0;
    Branch mBranches[2]{};
    double mSmoothedInputGain = 0.0;
    double mSmoothedLfoDepth = 0.0;
};

} // namespace Quorvane
