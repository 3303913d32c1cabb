#pragma once

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the Red Compressor: the envelope's attack coefficient, the
// gain floor K the follower is pulled towards, the make-up and output gains
// (linear) and whether the detector's high-pass is in.
class RedCompressorAudioRateParams : public EffectAudioRateParams<RedCompressorAudioRateParams> {
public:
    float attackCoefficient = 0.0f;
    float gainFloor = 0.0f;
    float makeUpGain = 0.0f;
    float outputGain = 0.0f;
    bool detectorHighPass = false;
};

} // namespace Quorvane
