#pragma once

#include "Effects/VintageFlanger/VintageFlangerEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/Modulator/ModulatorTrigger.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Vintage Flanger's control-side object: "Enable", "Wet/Dry" (unipolar,
// 57 %, piecewise law), then "Speed", "Depth", "Resonance", "Manual", the
// "LFO Reset Trigger" (a trigger without the at-note-on switch, its sources
// those of the owning slot's modulation context) and "LFO Reset Phase".
// Stored as ZarnProtocolMessage::VintageFlangerEffect.
//
// Once per block it computes the LFO rate, the depth complement, the
// resonance gain and the manual position for the first lane of the voice
// vector, and counts each firing of the trigger in the block's reset count,
// which the DSP follows by restarting its LFO at the reset phase.
class EffectVintageFlanger : public Effect<ZarnProtocolMessage::VintageFlangerEffect> {
public:
    explicit EffectVintageFlanger(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;

    // Every field; the trigger without `trigger_at_note_on`.
    void Store(ZarnProtocolMessage::VintageFlangerEffect& message) const override;
    // An absent parameter field reads as a stored 0.0, an absent trigger as
    // the empty Trigger; `trigger_at_note_on` is ignored.
    void Recall(const ZarnProtocolMessage::VintageFlangerEffect& message) override;

    IntParameter& GetSpeed() { return mSpeed; }
    IntParameter& GetDepth() { return mDepth; }
    IntParameter& GetResonance() { return mResonance; }
    IntParameter& GetManual() { return mManual; }
    ModulatorTrigger& GetResetTrigger() { return mResetTrigger; }
    IntParameter& GetResetPhase() { return mResetPhase; }

private:
    IntParameter mSpeed;
    IntParameter mDepth;
    IntParameter mResonance;
    IntParameter mManual;
    ModulatorTrigger mResetTrigger;
    IntParameter mResetPhase;
    // The trigger's edge state; lane 0 is used.
    ModulatorTriggerState mTriggerState;
    bool mComputed = false;
};

} // namespace Quorvane
