#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/GuitarAmp/GuitarAmpAudioRateParams.h"

namespace Quorvane {

// Four second-order sections in cascade, run as one four-lane step per
// frame: lane k is section k, fed with section k - 1's output of the
// previous frame (lane 0 with the cascade's input), so the cascade's output
// (lane 3) is its response delayed by three frames.
struct GuitarAmpCascade {
    Float4 x1, x2, y1, y2;

    float Step(float input, const GuitarAmpSectionLanes& lanes);
};

// The Guitar Amp's processor: the mono sum through the model's input
// voicing and high-pass, the tone stack, a four-times oversampled clip
// (before or after the tone stack, by model), the output voicing, cut or
// presence, the four-band equalizer, the volume and the cabinet (two
// reflections in a 128-word ring of the slot's delay memory, the 20-tap
// response, the low cut and four voicing sections); mixed with each input
// channel by the wet gain.
//
// Construction zeroes the state; Reset sets the volume state and the ring.
// "Mixer" thread only; no allocation, lock or system call.
class GuitarAmpEffectDsp : public EffectDsp<GuitarAmpAudioRateParams> {
public:
    static constexpr std::uint32_t kRingMask = 127;
    static constexpr int kHistory = 19;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Volume state = 4 × the block's volume; the reflection ring = the start
    // of the slot's delay memory.
    void Reset(EffectSlotFader& fader) override;

    // Observers for tests.
    std::uint32_t GetReflectionCounter() const { return mReflectionCounter; }
    bool HasReflectionWrapped() const { return mReflectionWrapped; }
    double GetVolumeState() const { return mVolume; }
    // The last frame's clipped sub-samples.
    Float4 GetClipped() const { return mClipped[0]; }

private:
    // Input voicing: x, y of section 1 and y of section 2, one and two
    // frames back.
    float mInX1 = 0.0f, mInX2 = 0.0f, mInY1 = 0.0f, mInY2 = 0.0f, mInZ1 = 0.0f, mInZ2 = 0.0f;
    float mInputScaled = 0.0f, mInputHighPass = 0.0f;
    // The bass (lane 0) and treble (lane 1) high-passes.
    Float4 mToneScaled, mToneOutput;
    float mBassLowPass = 0.0f;
    float mShaperInput[3] = {};
    Float4 mClipped[3];
    float mShaperOutput = 0.0f;
    GuitarAmpCascade mOutputSections;
    float mPresenceInput = 0.0f, mPresenceOutput = 0.0f;
    GuitarAmpCascade mBands;
    double mVolume = 0.0;
    std::uint32_t mReflectionCounter = 0;
    bool mReflectionWrapped = false;
    float* mRing = nullptr;
    float mCabinetInput[kHistory + 64] = {};
    float mLowCutScaled = 0.0f, mLowCutOutput = 0.0f;
    GuitarAmpCascade mCabinetSections;
};

} // namespace Quorvane
