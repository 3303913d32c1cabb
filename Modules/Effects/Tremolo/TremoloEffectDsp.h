#pragma once

#include <cstdint>

#include "Modules/Effects/Tremolo/TremoloAudioRateParams.h"

namespace Quorvane {

// The Tremolo's audio side: a peak follower on the raw input that can
// deepen or soften the modulation and speed the LFO up or slow it down, the
// LFO's five volume shapes (the vintage charge and the up/down ramps kept
// per channel) and the smoothed trim, depth and mix gains. Every member is
// zero after construction; the slot does not clear the DSP area for it.
class TremoloEffectDsp : public EffectDsp<TremoloAudioRateParams> {
public:
    // The vintage shape's decay per sample at LFO rate k (the increment in
    // cycles of 2^31) and its charge in the last quarter of the cycle.
    static constexpr float kVintageDecay = 1.9155273f;
    static constexpr float kVintageCharge = 7.3239746f;
    // The ramp shapes keep this much of their gap to the ramp per sample.
    static constexpr float kRampKeep = 0.99215698f;
    // The peak follower's release per sample and the smoothed envelope's
    // keep.
    static constexpr float kEnvelopeRelease = 0.99990845f;
    static constexpr double kEnvelopeKeep = 0.999755859375;
    // The increment of 50 Hz: the vintage shape's rates stop rising there.
    static constexpr std::int32_t kFiftyHertzIncrement = 4473924;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Takes the block's trim and depth at once; the envelope, phase and
    // shape states run on.
    void Reset(EffectSlotFader& fader) override;

    std::uint32_t GetPhase() const { return mPhase; }
    float GetEnvelope() const { return mEnvelope; }
    double GetSmoothedEnvelope() const { return mSmoothedEnvelope; }
    float GetVintageState(int channel) const { return mVintage[channel]; }
    float GetRampState(int channel) const { return mRamp[channel]; }

private:
    double mSmoothedTrim = 0.0;
    double mSmoothedDepth = 0.0;
    float mEnvelope = 0.0f;
    double mSmoothedEnvelope = 0.0;
    std::uint32_t mPhase = 0;
    float mRamp[4] = {};
    float mVintage[4] = {};
};

} // namespace Quorvane
