#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"

namespace ZarnProtocolMessage {
class EffectLfoBase;
}

namespace Quorvane {

class ModulationSourceData;

// An insert effect's own LFO clock (the child object "LFO"): its rate as a
// frequency or locked to a tempo, and whether it follows one of the
// performance's two common effect LFOs instead, with a phase offset.
//
// Children, in order: "Frequency" ("Effect Own LFO Frequency", the
// constructor's frequency), "Tempo Sync" ("BPM Midi Switch", Off), "BPM"
// (40.00), "Base Note" ("Note Length", "1/4"), "Times" (1), "Sync to Common
// FX LFO" ("Effect LFO Type", Off) and "Phase Offset" ("Phase", 0 degrees).
// Stored as ZarnProtocolMessage::EffectLfoBase with the five speed values in
// its `lfo_speed_params`.
//
// Threads: parameters, store, recall and the availability rules on the
// control side under the object-tree lock; ComputeAudioRateParams in the
// sub-rate pass, writing only the record.
class EffectLfoBase : public ServerObject {
public:
    EffectLfoBase(const char* name, float frequencyHertz);
    ~EffectLfoBase() override;

    // A change of "Sync to Common FX LFO" applies the sync rule, one of
    // "Tempo Sync" the tempo rule.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    // Enables the LFO object and applies the availability rules. Effects
    // switch their LFO off with SetEnabled(false) and on again with this.
    virtual void UpdateParameterAvailability();

    void Store(ZarnProtocolMessage::EffectLfoBase& message);
    // A missing field reads as its empty wrapper (the stored value 0).
    void Recall(const ZarnProtocolMessage::EffectLfoBase& message);

    // The clock of this block: increment (with the record's tempo
    // remainder), sync source and common phase offset, read for the first
    // lane of `voices`.
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectLfoRecord& record);

    IntParameter& GetFrequency() { return mFrequency; }
    IntParameter& GetTempoSync() { return mTempoSync; }
    IntParameter& GetBpm() { return mBpm; }
    IntParameter& GetBaseNote() { return mBaseNote; }
    IntParameter& GetTimes() { return mTimes; }
    IntParameter& GetSyncToCommonFxLfo() { return mSyncToCommon; }
    IntParameter& GetPhaseOffset() { return mPhaseOffset; }

protected:
    // "Tempo Sync" Off: "Frequency" on, "BPM", "Base Note", "Times" off;
    // "System Tempo": "Frequency", "BPM" off, "Base Note", "Times" on;
    // "BPM": "Frequency" off, the other three on; another value: nothing.
    void ApplyTempoRule();
    // Synced to a common LFO: the five speed children off and "Phase Offset"
    // on; else "Tempo Sync" on, the tempo rule and "Phase Offset" off. With
    // `enableObject` the LFO object is enabled first.
    void ApplySyncRule(bool enableObject);
    // The sub-rate side's parts of the clock.
    void ComputeClock(const ModulationSourceData* voices, double& remainder, EffectLfoClockRecord& clock,
                      const IntParameter& frequency, const IntParameter& baseNote, const IntParameter& times,
                      const IntParameter& sync, const IntParameter& phaseOffset);

    IntParameter mFrequency;
    IntParameter mTempoSync;
    IntParameter mBpm;
    IntParameter mBaseNote;
    IntParameter mTimes;
    IntParameter mSyncToCommon;
    IntParameter mPhaseOffset;
};

} // namespace Quorvane
