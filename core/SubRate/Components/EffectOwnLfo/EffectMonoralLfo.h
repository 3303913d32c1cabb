#pragma once

#include "SubRate/Components/EffectOwnLfo/EffectLfoBase.h"

namespace ZarnProtocolMessage {
class EffectMonoralLfo;
}

namespace Quorvane {

// An effect LFO with a waveform and a shape: the base children, then
// "Waveform" ("Effect Own LFO Wave Triangle or Sin") and "Shape" ("Percent
// Signed", -100 .. 100). Stored as ZarnProtocolMessage::EffectMonoralLfo,
// its base part in `lfo_base_params`.
class EffectMonoralLfo : public EffectLfoBase {
public:
    // `waveform` 0 "Triangle" or 1 "Sine"; `shapePercent` -100 .. 100.
    EffectMonoralLfo(const char* name, int waveform, int shapePercent, float frequencyHertz);

    void Store(ZarnProtocolMessage::EffectMonoralLfo& message);
    void Recall(const ZarnProtocolMessage::EffectMonoralLfo& message);

    // Waveform, shape (percent / 100), then the base part.
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectLfoRecord& record);

    IntParameter& GetWaveform() { return mWaveform; }
    IntParameter& GetShape() { return mShape; }

protected:
    IntParameter mWaveform;
    IntParameter mShape;
};

} // namespace Quorvane
