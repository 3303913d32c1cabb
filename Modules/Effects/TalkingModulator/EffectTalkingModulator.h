#pragma once

#include "Effects/TalkingModulator/TalkingModulatorEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/EffectOwnLfo/EffectLfoBase.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// "Talking Modulator": four formant filters that morph between a bottom, a
// centre and a top vowel by "Manual Voice Control" or the effect's LFO;
// "Formant Shift" scales every formant frequency, "Resonance" the dampings.
//
// Children after "Enable" and "Wet/Dry" (unipolar, 50 %, curved law):
// "Input Trim", "Sweep Mode", "Manual Voice Control", "Voice Top", "Voice
// Center", "Voice Bottom", "Formant Shift", "Resonance", "LFO".
class EffectTalkingModulator : public Effect<ZarnProtocolMessage::TalkingModulatorEffect> {
public:
    explicit EffectTalkingModulator(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    void Store(ZarnProtocolMessage::TalkingModulatorEffect& message) const override;
    void Recall(const ZarnProtocolMessage::TalkingModulatorEffect& message) override;

    IntParameter& GetInputTrim() { return mInputTrim; }
    IntParameter& GetSweepMode() { return mSweepMode; }
    IntParameter& GetManualVoiceControl() { return mManualVoiceControl; }
    IntParameter& GetVoiceTop() { return mVoiceTop; }
    IntParameter& GetVoiceCenter() { return mVoiceCenter; }
    IntParameter& GetVoiceBottom() { return mVoiceBottom; }
    IntParameter& GetFormantShift() { return mFormantShift; }
    IntParameter& GetResonance() { return mResonance; }
    EffectLfoBase& GetLfo() { return mLfo; }

private:
    // Manual: "Manual Voice Control" on, the LFO off; LFO: the other way
    // round, the LFO with its own rules.
    void ApplyAvailability();

    IntParameter mInputTrim;
    IntParameter mSweepMode;
    IntParameter mManualVoiceControl;
    IntParameter mVoiceTop;
    IntParameter mVoiceCenter;
    IntParameter mVoiceBottom;
    IntParameter mFormantShift;
    IntParameter mResonance;
    EffectLfoBase mLfo;
};

} // namespace Quorvane
