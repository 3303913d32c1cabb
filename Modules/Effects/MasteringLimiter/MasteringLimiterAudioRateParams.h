#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the Mastering Limiter: the input gain, the threshold T as a
// linear gain (the signal is raised by 1/T), the release's per-frame
// coefficient, the output ceiling as a gain just below full scale and the
// meter acknowledgement (the sequence the control side last read).
class MasteringLimiterAudioRateParams : public EffectAudioRateParams<MasteringLimiterAudioRateParams> {
public:
    float inputGain = 0.0f;
    float thresholdGain = 0.0f;
    float releaseCoefficient = 0.0f;
    float ceilingGain = 0.0f;
    std::int16_t meterAcknowledgement = 0;
};

} // namespace Quorvane
