#pragma once

#include "Effects/Chorus/ChorusEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/EffectOwnLfo/EffectStereoLfo.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Modern Chorus's control-side object: "Enable", "Wet/Dry" (bipolar,
// 50 %, piecewise law), then "Input Trim", "Low EQ Freq", "Low EQ Gain",
// "High EQ Freq", "High EQ Gain", "Delay L", "Delay R", "Depth" and the
// stereo "LFO". Stored as ZarnProtocolMessage::ChorusEffect.
//
// Once per block it computes the input gain, the two shelves' coefficients,
// the base delays and the sweep depth in samples, and the LFO's record, for
// the first lane of the effect's voice vector.
class EffectChorus : public Effect<ZarnProtocolMessage::ChorusEffect> {
public:
    explicit EffectChorus(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;

    // Every field, sub-messages created also where the value is 0.
    void Store(ZarnProtocolMessage::ChorusEffect& message) const override;
    // An absent field reads as its empty wrapper: 0 dB, 0 ms, depth 0, the
    // first list entry, no modulations.
    void Recall(const ZarnProtocolMessage::ChorusEffect& message) override;

    IntParameter& GetInputTrim() { return mInputTrim; }
    IntParameter& GetLowEqFreq() { return mLowEqFreq; }
    IntParameter& GetLowEqGain() { return mLowEqGain; }
    IntParameter& GetHighEqFreq() { return mHighEqFreq; }
    IntParameter& GetHighEqGain() { return mHighEqGain; }
    IntParameter& GetDelayLeft() { return mDelayLeft; }
    IntParameter& GetDelayRight() { return mDelayRight; }
    IntParameter& GetDepth() { return mDepth; }
    EffectStereoLfo& GetLfo() { return mLfo; }

private:
    IntParameter mInputTrim;
    IntParameter mLowEqFreq;
    IntParameter mLowEqGain;
    IntParameter mHighEqFreq;
    IntParameter mHighEqGain;
    IntParameter mDelayLeft;
    IntParameter mDelayRight;
    IntParameter mDepth;
    EffectStereoLfo mLfo;
};

} // namespace Quorvane
