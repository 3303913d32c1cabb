#pragma once

#include "Database/DatabaseObject.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

namespace Quorvane {

// A step generator's "Master Control" (shown as its master lane): the master
// duration after which every lane of a running sequence restarts together
// while the generator's "Use Master" is on, and the master sequence control
// that value lanes may follow. A sound-database record of its own (data
// type 13), so a master lane can be saved and loaded as a preset.
//
// Children, in order: "Sequence Control" (SequenceControl, state index 6,
// fixed range 0 .. 63, never null), "Name" (""), "Master Mode" ("Master
// Modes", 0; disabled, never offered for editing and not acted on),
// "Master Duration Time" ("Master Duration ms": 1 .. 90000 blocks of 1/750
// s, 5000), "Master Duration Note" ("Note Length" without "Off": 1 .. 24,
// 9 = "1/8") and "Master Duration Note Multiplier" ("Base Note
// Multiplier", 1 .. 32, 8). The time is enabled in Time mode, the note and
// its multiplier in Tempo mode (EnableDurationsForMode, which the
// generator calls whenever its timing lane's mode changes).
//
// Stored as RhythmicStepGeneratorMasterControl ("RhythmicStepGeneratorMaster
// Control", version 0): `name`, `copied_from_uuid` (the origin's 16 bytes),
// `master_mode` always 2, `master_duration_seconds` (blocks ÷ 750), the note
// and multiplier, `master_sequence_control`; `master_duration_ms` is
// neither written nor read. Reading: a duration of exactly 0 seconds (an
// absent field too) reads as 2 s; the seconds × 750 to the nearest block,
// within 1 .. 90000. A note number the table lacks reads as "1/32"; stored
// "Off" is raised to "1/32 triplet"; an absent note reads as "Whole". A
// multiplier is held within 1 .. 32 (absent: 1). An absent sequence control
// reads as the empty message.
//
// Threads: control side for edits and storage; the sub-rate side reads the
// parameters' values only.
class RhythmicStepGeneratorMasterControl
    : public TypedStorableObjectBase<ZarnProtocolMessage::RhythmicStepGeneratorMasterControl,
                                     DatabaseObject<ServerObject>> {
public:
    using Message = ZarnProtocolMessage::RhythmicStepGeneratorMasterControl;
    static constexpr int kStateIndex = 6;
    static constexpr int kDefaultDurationBlocks = 5000;
    static constexpr int kAbsentDurationBlocks = 1500;

    explicit RhythmicStepGeneratorMasterControl(const char* name = "Master Control");

    int GetStorageVersion() override { return Message::CURRENT_VERSION; }
    // DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL, then the end mark.
    const int* GetDatabaseTypes() override;

    // Tempo mode: the note and multiplier enabled, the time disabled; Time
    // mode the other way round.
    void EnableDurationsForMode(bool tempoMode);

    // The master duration the timing lane adds to a state's countdown at
    // a note's start, for one voice lane with the modulations: in Tempo
    // mode the ticks (24 to the quarter note) of "Master Duration Note"
    // times "Master Duration Note Multiplier", in Time mode "Master Duration
    // Time" in blocks. Sub-rate side.
    double GetMasterDurationTicks(const ModulationSourceData* voices, int lane) const;
    int GetMasterDurationBlocks(const ModulationSourceData* voices, int lane) const;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

    SequenceControl& GetSequenceControl() { return mSequenceControl; }
    StringParameter& GetNameParameter() { return mName; }
    IntParameter& GetMasterMode() { return mMasterMode; }
    IntParameter& GetDurationTime() { return mDurationTime; }
    IntParameter& GetDurationNote() { return mDurationNote; }
    IntParameter& GetDurationNoteMultiplier() { return mDurationNoteMultiplier; }

private:
    SequenceControl mSequenceControl;
    StringParameter mName;
    IntParameter mMasterMode;
    IntParameter mDurationTime;
    IntParameter mDurationNote;
    IntParameter mDurationNoteMultiplier;
};

} // namespace Quorvane
