#pragma once

#include "Modules/Effects/RedCompressor/RedCompressorAudioRateParams.h"

namespace Quorvane {

// The Red Compressor's processor, on the mono sum of its input: the detector
// sees the input mixed with the last compressed sample, is high-passed (or
// not), held and followed by an envelope (double precision); the gain r
// climbs towards 1 on its own and is pulled towards the floor by the
// envelope; make-up and output gains are smoothed by 1/256 per frame. The
// mono result is mixed with the stereo dry input by the wet gain.
//
// Construction zeroes the state, so the compressed path starts silent; Reset
// keeps it. "Mixer" thread only.
class RedCompressorEffectDsp : public EffectDsp<RedCompressorAudioRateParams> {
public:
    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader&) override {}

    float clippedLevel = 0.0f;
    float highPassedLevel = 0.0f;
    float heldLevel = 0.0f;
    double envelope = 0.0;
    float gain = 0.0f;
    float makeUpSmoother = 0.0f;
    float lastCompressed = 0.0f;
    float outputSmoother = 0.0f;
};

} // namespace Quorvane
