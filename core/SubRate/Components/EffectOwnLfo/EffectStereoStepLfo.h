#pragma once

#include "SubRate/Components/EffectOwnLfo/EffectStereoLfo.h"

namespace ZarnProtocolMessage {
class EffectStereoStepLfo;
}

namespace Quorvane {

// The stereo LFO with a second, stepping clock: "Waveform" offers the
// five-entry list "Effect Own LFO Wave with Step and Random", and after the
// stereo children come "LFO Step Frequency" ("Effect Own LFO Step
// Frequency", 5 Hz), "Step Base Note" ("Note Length", "1/16"), "Step Times"
// (1), "Sync to Common FX LFO (Step)" ("Effect LFO Type", Off) and "Phase
// Offset (Step)" ("Phase", 0). The step clock has no tempo switch or tempo
// of its own: it follows the base "Tempo Sync" and "BPM", with a carried
// remainder of its own. Stored as ZarnProtocolMessage::EffectStereoStepLfo,
// its stereo part in `lfo_stereo_params`.
class EffectStereoStepLfo : public EffectStereoLfo {
public:
    EffectStereoStepLfo(const char* name, int waveform, int shapePercent, int phaseRightDegrees,
                        int phaseLeftDegrees, float frequencyHertz);

    // A change of "Waveform", "Sync to Common FX LFO", "Sync to Common FX
    // LFO (Step)" or "Tempo Sync" applies the waveform rule.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    // The base rule, then the waveform rule.
    void UpdateParameterAvailability() override;

    void Store(ZarnProtocolMessage::EffectStereoStepLfo& message);
    void Recall(const ZarnProtocolMessage::EffectStereoStepLfo& message);

    // The whole stereo record, then the step clock.
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectLfoRecord& record);

    IntParameter& GetStepFrequency() { return mStepFrequency; }
    IntParameter& GetStepBaseNote() { return mStepBaseNote; }
    IntParameter& GetStepTimes() { return mStepTimes; }
    IntParameter& GetStepSyncToCommonFxLfo() { return mStepSync; }
    IntParameter& GetStepPhaseOffset() { return mStepPhaseOffset; }

private:
    // The availability by "Waveform" (Triangle/Sine, Step-Tri/Step-Sin,
    // Random); another value changes nothing.
    void ApplyWaveformRule();
    // Step synced: "Phase Offset (Step)" on and the step speed off; else the
    // step tempo rule and "Phase Offset (Step)" off.
    void ApplyStepRule();
    // "Tempo Sync" Off: "LFO Step Frequency" on, "Step Base Note" and "Step
    // Times" off; "System Tempo" or "BPM": the reverse.
    void ApplyStepTempoRule();
    // "Tempo Sync" off and "BPM" off when the step clock is synced, else
    // "Tempo Sync" on and "BPM" on only in the mode "BPM".
    void ApplyStepSyncTempoSwitches();
    void SetStepChildrenEnabled(bool enabled);

    IntParameter mStepFrequency;
    IntParameter mStepBaseNote;
    IntParameter mStepTimes;
    IntParameter mStepSync;
    IntParameter mStepPhaseOffset;
};

} // namespace Quorvane
