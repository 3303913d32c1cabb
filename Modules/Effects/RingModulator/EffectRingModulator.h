#pragma once

#include "Effects/RingModulator/RingModulatorEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/EffectOwnLfo/EffectMonoralLfo.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// "Ring Modulator": the low-passed input times a carrier that runs at a
// fixed frequency or follows the note of the voice vector the effect is
// computed for, raised by the effect's own mono LFO.
//
// Children after "Enable" and "Wet/Dry" (unipolar, 100 %, curved law): "Pre
// LPF", "OSC Mode", "Fixed Frequency", "Note Offset", "LFO Depth" and the
// mono LFO "LFO". "OSC Mode" enables "Fixed Frequency" (Fixed) or "Note
// Offset" (Note (Key Follow)), never both.
//
// The note mode reads the note number of lane 0 of the modulation source the
// block is computed for: a voice vector's first voice, or a track's channel
// values (in a program's or aux track's rack), whose lanes all carry the
// channel's last note. A rack without a source (an audio output channel's
// racks are computed without one) plays note 69, so the carrier sits at
// 440 Hz shifted by "Note Offset".
class EffectRingModulator : public Effect<ZarnProtocolMessage::RingModulatorEffect> {
public:
    static constexpr int kModeNote = 0;
    static constexpr int kModeFixed = 1;
    // The note the note mode plays without a modulation source.
    static constexpr int kNoteWithoutVoices = 69;
    static constexpr float kMaximumFrequency = 12000.0f;
    static constexpr float kMaximumPreLpf = 0.999969482f;
    // Hertz that "LFO Depth" 100 % adds at the LFO's top.
    static constexpr float kLfoDepthHertz = 479.736328f;

    explicit EffectRingModulator(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    void Store(ZarnProtocolMessage::RingModulatorEffect& message) const override;
    void Recall(const ZarnProtocolMessage::RingModulatorEffect& message) override;

    IntParameter& GetPreLpf() { return mPreLpf; }
    IntParameter& GetOscMode() { return mOscMode; }
    IntParameter& GetFixedFrequency() { return mFixedFrequency; }
    IntParameter& GetNoteOffset() { return mNoteOffset; }
    IntParameter& GetLfoDepth() { return mLfoDepth; }
    EffectMonoralLfo& GetLfo() { return mLfo; }

private:
    // Enables the parameter the current mode uses; a mode other than 0 and 1
    // changes nothing.
    void ApplyAvailability();

    IntParameter mPreLpf;
    IntParameter mOscMode;
    IntParameter mFixedFrequency;
    IntParameter mNoteOffset;
    IntParameter mLfoDepth;
    EffectMonoralLfo mLfo;
};

} // namespace Quorvane
