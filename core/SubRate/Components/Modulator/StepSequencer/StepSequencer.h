#pragma once

#include <cstdint>

#include "Parameter/StringParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

namespace ZarnProtocolMessage {
class Modulator;
}

namespace Quorvane {

// The step-sequencer modulator: a step generator (RhythmicStepGenerator,
// GetStepSequencerModel) with a "Name" and one value lane of the Step
// Sequencer kind to start with. Its value lanes may take the Step
// Sequencer, Gate and Shape kinds (and whatever kind a lane holds already);
// everything that steps, times and outputs is the generator's.
//
// Identity: "Step Sequencer", source category LFO, fixed cost 1000, one
// output (" Output"), sound-database data type 10, generator kind 2.
//
// The object is also a sound-database record's settings: it keeps the id of
// the record it was copied from and a modified mark that every edit sets
// and a read clears (the record lookup comes with the sound library).
//
// Stored as StepSequencer: `name`, `rhythmic_step_generator` (which carries
// the trigger) and `copied_from_uuid` (the null id as an empty field).
// Reading: the name (absent: empty), the generator (absent: from the empty
// message), then the copied-from id (any length but 16 bytes clears it).
// The superseded `trigger_at_note_on` and `threshold_signed_percent` are
// neither written nor read.
//
// Threads: parameters and storage on the control side; every per-voice
// operation is the generator's and runs on the sub-rate side.
class StepSequencer : public TypedStorableObjectBase<ZarnProtocolMessage::StepSequencer, RhythmicStepGenerator> {
public:
    using StoredMessage = ZarnProtocolMessage::StepSequencer;

    explicit StepSequencer(ModulationContext* context);

    const char* GetDisplayName() const override { return "Step Sequencer"; }
    int GetSourceCategory() const override { return kSourceCategoryLFO; }
    bool HasOutput(int outputIndex) const override { return outputIndex == 0; }
    const char* GetOutputName(int outputIndex) const override { return outputIndex == 0 ? " Output" : ""; }
    // DATA_TYPE_STEP_SEQUENCER, then the end mark.
    const int* GetDatabaseTypes() override;
    int GetDatabaseDataType() const { return 10; }

    Uuid GetCopiedFromDatabaseUuid() override { return mCopiedFrom; }
    void SetCopiedFromDatabaseUuid(const Uuid& uuid) override;
    bool IsModified() const { return mModified; }
    void SetModified(bool modified) { mModified = modified; }

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    void WriteToMessage(StoredMessage& message) const;
    void ReadFromMessage(const StoredMessage& message);
    void Store(StoredMessage& message) const override { WriteToMessage(message); }
    void Recall(const StoredMessage& message) override { ReadFromMessage(message); }
    // The member `step_sequencer` of a slot's Modulator message.
    void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) override;
    void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) override;

    StringParameter& GetNameParameter() { return mName; }

private:
    StringParameter mName;
    Uuid mCopiedFrom;
    bool mModified = false;
    bool mReading = false;
};

} // namespace Quorvane
