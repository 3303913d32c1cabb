#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.pb.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfoRecord.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

class ModulationContext;
class ModulationSourceData;

// One of a performance's two common effect LFOs: a clock that the insert
// effects of every track can follow ("Sync to Common FX LFO"), with its rate
// as a frequency or locked to a tempo, and a reset from a modulation source.
//
// Children, in order: "Frequency" ("Common Effect Lfo Frequency", 0.700 Hz),
// "Tempo Sync" ("BPM Midi Switch", Off), "BPM" (40.00), "Base Note" ("Note
// Length", "1/4"), "Times" (1), "Reset Trigger Source" (a source selector
// over all sources of the performance's modulation context, "Off") and
// "Reset Trigger Threshold" ("Percent Unsigned", 50). SetDefaultValues gives
// "Base Note" "1/16" instead, on purpose. Stored as
// ZarnProtocolMessage::CommonFxLfo.
//
// Threads: parameters, availability, store and recall on the control side
// under the object-tree lock; ComputeSubRate in the sub-rate pass, writing
// only its record.
class CommonFxLfo : public TypedStorableObjectBase<ZarnProtocolMessage::CommonFxLfo, ServerObject> {
public:
    explicit CommonFxLfo(const char* name = "");
    ~CommonFxLfo() override;

    // Keeps the index (0 or 1), gives the source selector `context`, adds
    // the children and applies the availability rule. Once, from the
    // performance's constructor.
    void Initialize(int index, ModulationContext* context);
    int GetIndex() const { return mIndex; }

    // A change of "Tempo Sync" applies the availability rule.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    // "Tempo Sync" Off: "Frequency" on, "BPM", "Base Note", "Times" off;
    // "System Tempo": "Base Note" and "Times" on, "Frequency" and "BPM" off;
    // "BPM": "BPM", "Base Note", "Times" on, "Frequency" off. The source and
    // threshold stay enabled.
    void UpdateParameterAvailability();

    // Every field, each present.
    void WriteToMessage(ZarnProtocolMessage::CommonFxLfo& message);
    // Each field read as stored; an absent one as its empty wrapper (stored
    // 0), so recall does not restore the initial values.
    void ReadFromMessage(const ZarnProtocolMessage::CommonFxLfo& message);
    void Store(ZarnProtocolMessage::CommonFxLfo& message) const override;
    void Recall(const ZarnProtocolMessage::CommonFxLfo& message) override;

    // 700, 0, 4000, 6 ("1/16"), 1, source 0, 50, each set without undo and
    // with its modulations deleted.
    void SetDefaultValues();

    // Once per block: the increment (with the record's remainder) and the
    // trigger (the source above the threshold) for the first lane of
    // `voices` (null: no source, no modulation).
    void ComputeSubRate(const ModulationSourceData* voices, CommonFxLfoRecord& record);

    IntParameter& GetFrequency() { return mFrequency; }
    IntParameter& GetTempoSync() { return mTempoSync; }
    IntParameter& GetBpm() { return mBpm; }
    IntParameter& GetBaseNote() { return mBaseNote; }
    IntParameter& GetTimes() { return mTimes; }
    ModulationSourceSelector& GetResetTriggerSource() { return mResetSource; }
    IntParameter& GetResetTriggerThreshold() { return mResetThreshold; }

    static constexpr int kInitialBaseNote = 12;
    static constexpr int kDefaultBaseNote = 6;

private:
    int mIndex = 0;
    IntParameter mFrequency;
    IntParameter mTempoSync;
    IntParameter mBpm;
    IntParameter mBaseNote;
    IntParameter mTimes;
    ModulationSourceSelector mResetSource;
    IntParameter mResetThreshold;
};

} // namespace Quorvane
