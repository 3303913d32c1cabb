#pragma once

#include "Effects/EarlyReflections/EarlyReflectionsEffect.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Early Reflections' control-side object: "Enable", "Wet/Dry"
// (unipolar, 30 %, curved law), then "Input Trim", "Low EQ Freq", "Low EQ
// Gain", "High EQ Freq", "High EQ Gain", "Pre-Delay", "Type", "ER Time" and
// "High Density". Stored as ZarnProtocolMessage::EarlyReflectionsEffect.
//
// Once per block it computes the input gain, the two shelves, the tap
// positions from "ER Time" and "Pre-Delay", the all-pass delays and the
// pattern's type code, for the first lane of the effect's voice vector.
class EffectEarlyReflections : public Effect<ZarnProtocolMessage::EarlyReflectionsEffect> {
public:
    explicit EffectEarlyReflections(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;

    // Every field, sub-messages created also where the value is 0.
    void Store(ZarnProtocolMessage::EarlyReflectionsEffect& message) const override;
    // An absent field reads as the stored value 0 (clipped to the range, no
    // modulations); an "er_type" outside the table as "Sharp".
    void Recall(const ZarnProtocolMessage::EarlyReflectionsEffect& message) override;

    IntParameter& GetInputTrim() { return mInputTrim; }
    IntParameter& GetLowEqFreq() { return mLowEqFreq; }
    IntParameter& GetLowEqGain() { return mLowEqGain; }
    IntParameter& GetHighEqFreq() { return mHighEqFreq; }
    IntParameter& GetHighEqGain() { return mHighEqGain; }
    IntParameter& GetPreDelay() { return mPreDelay; }
    IntParameter& GetType() { return mType; }
    IntParameter& GetErTime() { return mErTime; }
    BoolParameter& GetHighDensity() { return mHighDensity; }

private:
    IntParameter mInputTrim;
    IntParameter mLowEqFreq;
    IntParameter mLowEqGain;
    IntParameter mHighEqFreq;
    IntParameter mHighEqGain;
    IntParameter mPreDelay;
    IntParameter mType;
    IntParameter mErTime;
    BoolParameter mHighDensity;
};

} // namespace Quorvane
