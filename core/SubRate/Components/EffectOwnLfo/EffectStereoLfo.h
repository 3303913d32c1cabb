#pragma once

#include "SubRate/Components/EffectOwnLfo/EffectMonoralLfo.h"

namespace ZarnProtocolMessage {
class EffectStereoLfo;
}

namespace Quorvane {

// A two-channel effect LFO: the mono children, then "Phase L" and "Phase R"
// ("Phase", degrees). Stored as ZarnProtocolMessage::EffectStereoLfo, its
// mono part in `lfo_mono_params`.
class EffectStereoLfo : public EffectMonoralLfo {
public:
    EffectStereoLfo(const char* name, int waveform, int shapePercent, int phaseRightDegrees, int phaseLeftDegrees,
                    float frequencyHertz);

    void Store(ZarnProtocolMessage::EffectStereoLfo& message);
    void Recall(const ZarnProtocolMessage::EffectStereoLfo& message);

    // Phase L and R (degrees/180 x 2^31), then the mono and base parts.
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectLfoRecord& record);

    IntParameter& GetPhaseLeft() { return mPhaseLeft; }
    IntParameter& GetPhaseRight() { return mPhaseRight; }

protected:
    IntParameter mPhaseLeft;
    IntParameter mPhaseRight;
};

} // namespace Quorvane
