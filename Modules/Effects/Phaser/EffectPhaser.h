#pragma once

#include "Effects/Phaser/PhaserEffect.pb.h"
#include "Modules/Effects/Phaser/PhaserAudioRateParams.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/EffectOwnLfo/EffectStereoStepLfo.h"
#include "SubRate/Fx/EffectUnit.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

// The effect object of the "Modern Phaser": "Enable", "Wet/Dry" (bipolar,
// 50 %, curved law), then "Manual", "Depth", "Resonance", "High Damping",
// "Sweep Mode", the step LFO "LFO", the selector "EG Trigger Source" (over
// every source of the owning slot's modulation context), "EG Trigger
// Threshold", "EG Attack", "EG Decay", "Modulation Value" and the manual
// bottoms and tops of both channels. "Sweep Mode" decides which of them
// apply (UpdateParameterAvailability).
//
// "High Damping" at its top damps the feedback by 1 − 2^-10 per frame
// rather than holding it, so that a feedback value held at the moment it is
// set never stays in the output as an offset.
class EffectPhaser : public Effect<ZarnProtocolMessage::PhaserEffect> {
public:
    // The feedback damping at "High Damping" 100 %.
    static constexpr float kMaximumHighDamping = 0.9990234375f;

    explicit EffectPhaser(const EffectCreationRecord& record);
    ~EffectPhaser() override;

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override
    {
        ComputeWetDryCurved(voices, params);
    }
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    // "Sweep Mode" changed: the availability follows it; other children are
    // ignored.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    // Enables the children that the current "Sweep Mode" uses and disables
    // the others ("Resonance", "High Damping" and "Sweep Mode" stay).
    void UpdateParameterAvailability();

    void Store(ZarnProtocolMessage::PhaserEffect& message) const override;
    // Every child is set; an absent field reads as its empty default.
    void Recall(const ZarnProtocolMessage::PhaserEffect& message) override;

    IntParameter& GetManual() { return mManual; }
    IntParameter& GetDepth() { return mDepth; }
    IntParameter& GetResonance() { return mResonance; }
    IntParameter& GetHighDamping() { return mHighDamping; }
    IntParameter& GetSweepMode() { return mSweepMode; }
    EffectStereoStepLfo& GetLfo() { return mLfo; }
    ModulationSourceSelector& GetTriggerSource() { return mTriggerSource; }
    IntParameter& GetTriggerThreshold() { return mTriggerThreshold; }
    IntParameter& GetAttack() { return mAttack; }
    IntParameter& GetDecay() { return mDecay; }
    IntParameter& GetModulationValue() { return mModulationValue; }
    IntParameter& GetLeftManualBottom() { return mLeftBottom; }
    IntParameter& GetLeftManualTop() { return mLeftTop; }
    IntParameter& GetRightManualBottom() { return mRightBottom; }
    IntParameter& GetRightManualTop() { return mRightTop; }

private:
    // The trigger of mode "EG" for this block: the source's value (first
    // lane) against the modulated threshold; 0 for Off or a missing source.
    std::uint8_t ComputeTrigger(const ModulationSourceData* voices);

    IntParameter mManual;
    IntParameter mDepth;
    IntParameter mResonance;
    IntParameter mHighDamping;
    IntParameter mSweepMode;
    EffectStereoStepLfo mLfo;
    ModulationSourceSelector mTriggerSource;
    IntParameter mTriggerThreshold;
    IntParameter mAttack;
    IntParameter mDecay;
    IntParameter mModulationValue;
    IntParameter mLeftBottom;
    IntParameter mLeftTop;
    IntParameter mRightBottom;
    IntParameter mRightTop;
};

} // namespace Quorvane
