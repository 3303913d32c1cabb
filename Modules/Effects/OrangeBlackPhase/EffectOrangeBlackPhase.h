#pragma once

#include "Effects/OrangeBlackPhase/OrangeBlackPhaseEffect.pb.h"
#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseAudioRateParams.h"
#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseResonancePolarity.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The effect object of the "Black Phase" and the "Orange Phase": "Enable",
// "Wet/Dry" (unipolar, 100 %, linear law), then "Speed" (0.1 .. 10 Hz in
// thousandths), "Depth", "Resonance", "Resonance Polarity" and "Manual", all
// modulatable. Both types store the same message, so the bytes of one read
// into the other give the same settings.
class EffectOrangeBlackPhase : public Effect<ZarnProtocolMessage::OrangeBlackPhaseEffect> {
public:
    using ResonancePolarity = OrangeBlackPhaseResonancePolarity;

    explicit EffectOrangeBlackPhase(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override
    {
        ComputeWetDryLinear(voices, params);
    }
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::OrangeBlackPhaseEffect& message) const override;
    // Every parameter is set; an absent field reads as its empty wrapper.
    void Recall(const ZarnProtocolMessage::OrangeBlackPhaseEffect& message) override;

    IntParameter& GetSpeed() { return mSpeed; }
    IntParameter& GetDepth() { return mDepth; }
    IntParameter& GetResonance() { return mResonance; }
    IntParameter& GetResonancePolarity() { return mResonancePolarity; }
    IntParameter& GetManual() { return mManual; }

private:
    IntParameter mSpeed;
    IntParameter mDepth;
    IntParameter mResonance;
    IntParameter mResonancePolarity;
    IntParameter mManual;
};

// The object the "Black Phase" algorithm creates.
class EffectBlackPhase : public EffectOrangeBlackPhase {
public:
    using EffectOrangeBlackPhase::EffectOrangeBlackPhase;
};

// The object the "Orange Phase" algorithm creates.
class EffectOrangePhase : public EffectOrangeBlackPhase {
public:
    using EffectOrangeBlackPhase::EffectOrangeBlackPhase;
};

} // namespace Quorvane
