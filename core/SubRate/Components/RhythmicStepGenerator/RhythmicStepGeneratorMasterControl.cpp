/*
 * Holds a master duration in two forms, a time in blocks and a note length with a multiplier,
 * together with the master sequence control. EnableDurationsForMode keeps one form enabled at a
 * time, yet both are written and read whichever it is. Writing and reading mirror each other
 * except for the mode, which is written as a constant, and the time, which is rounded and clamped
 * on reading. The two duration getters apply the modulation of one voice lane and do not look at
 * which form is enabled, so the caller has to pick the one that fits the mode.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"

#include <algorithm>
#include <cmath>

#include "Database/SoundDatabaseRecord.pb.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/Modulator/LFO/MidiSync.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

constexpr int kMasterControlDataTypes[] = {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL, 0};
// GENERATOR_MODE_MASTER_LOOP_DURATION: what every master control writes.
constexpr int kWrittenMasterMode = ZarnProtocolMessage::GENERATOR_MODE_MASTER_LOOP_DURATION;
// The upper end of the stored time: 90000 blocks at 750 blocks a second are 120 seconds.
constexpr int kMaximumDurationBlocks = 90000;
constexpr float kBlocksPerSecond = 750.0f;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

template <class Descriptor>
Descriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

} // namespace

RhythmicStepGeneratorMasterControl::RhythmicStepGeneratorMasterControl(const char* name)
    : TypedStorableObjectBase(name), mSequenceControl("Sequence Control", kStateIndex, true, false)
{
    const RhythmicStepGeneratorDescriptors& descriptors = GetRhythmicStepGeneratorDescriptors();
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    AddChildObject(&mSequenceControl);
    AddParameter(&mName, "Name", Mutable(shared.nameString), ParameterValue(""));
    AddParameter(&mMasterMode, "Master Mode", Mutable(descriptors.masterModes), Int(0), 0);
    AddParameter(&mDurationTime, "Master Duration Time", Mutable(descriptors.masterDuration),
                 Int(kDefaultDurationBlocks));
    AddParameter(&mDurationNote, "Master Duration Note", Mutable(shared.noteLength), Int(9));
    AddParameter(&mDurationNoteMultiplier, "Master Duration Note Multiplier",
                 Mutable(descriptors.masterBaseNoteMultiplier), Int(8));
    // A new control starts in Tempo mode, so the note and multiplier are enabled and the time is
    // not until the generator reports Time mode.
    EnableDurationsForMode(true);
}

const int* RhythmicStepGeneratorMasterControl::GetDatabaseTypes()
{
    return kMasterControlDataTypes;
}

void RhythmicStepGeneratorMasterControl::EnableDurationsForMode(bool tempoMode)
{
    mDurationTime.SetEnabled(!tempoMode);
    mDurationNote.SetEnabled(tempoMode);
    mDurationNoteMultiplier.SetEnabled(tempoMode);
}

// With the defaults, an eighth note of 12 ticks times 8 gives 96 ticks, four quarter notes. The
// multiplier is held at 1 or more after modulation, so it can't bring the duration to zero or
// below.
double RhythmicStepGeneratorMasterControl::GetMasterDurationTicks(const ModulationSourceData* voices, int lane) const
{
    const int note = RhythmicStepGeneratorReadCache::RoundedLane(mDurationNote, voices, lane);
    const int multiplier = RhythmicStepGeneratorReadCache::RoundedLane(mDurationNoteMultiplier, voices, lane);
    return static_cast<double>(MidiSyncNoteLengthTicks(note)) * std::max(multiplier, 1);
}

int RhythmicStepGeneratorMasterControl::GetMasterDurationBlocks(const ModulationSourceData* voices, int lane) const
{
    return RhythmicStepGeneratorReadCache::ModulatedTime(GetRhythmicStepGeneratorDescriptors().masterDuration,
                                                         mDurationTime, voices, lane);
}

void RhythmicStepGeneratorMasterControl::WriteToMessage(Message& message) const
{
    auto& self = const_cast<RhythmicStepGeneratorMasterControl&>(*this);
    const ParameterValue name = self.mName.GetValue();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    message.clear_copied_from_uuid();
    GetCopiedFromDatabaseUuidBytes(message.mutable_copied_from_uuid());
    // StoreValue fills the parameter message first and the constant then replaces its value; in
    // the other order the parameter's own value would be stored.
    self.mMasterMode.StoreValue(*message.mutable_master_mode());
    message.mutable_master_mode()->set_value(kWrittenMasterMode);
    self.mDurationTime.StoreValue(*message.mutable_master_duration_seconds());
    self.mDurationNote.StoreValue(*message.mutable_master_duration_base_note());
    self.mDurationNoteMultiplier.StoreValue(*message.mutable_master_duration_multiplier());
    mSequenceControl.WriteToMessage(*message.mutable_master_sequence_control());
}

void RhythmicStepGeneratorMasterControl::ReadFromMessage(const Message& message)
{
    mName.SetValue(ParameterValue(message.name()), DIRECT);
    SetCopiedFromDatabaseUuidBytes(message.copied_from_uuid());
    mMasterMode.RecallValue(message.master_mode());

    // Seconds to the nearest block, 0 taken as 2 s; the modulations as
    // stored.
    ZarnProtocolMessage::FloatParameter duration = message.master_duration_seconds();
    const float seconds = duration.value() == 0.0f ? 2.0f : duration.value();
    // The parameter is recalled with a value of 0 just to take over the rest of the stored
    // message; the real duration is set from the converted seconds further down, which has to come
    // after this recall.
    duration.set_value(0.0f);
    mDurationTime.RecallValue(duration);
    // For example, 2 s become 1500 blocks and 0.001 s, 0.75 of a block, rounds to 1.
    const double blocks = std::round(static_cast<double>(seconds) * kBlocksPerSecond);
    // NaN is caught first because clamping would let it through and its conversion to int is
    // undefined. Clamping while still in double keeps huge or infinite seconds within int range,
    // and negative ones end at 1 block.
    const int clamped = std::isnan(blocks)
                            ? kAbsentDurationBlocks
                            : static_cast<int>(std::clamp(blocks, 1.0, static_cast<double>(kMaximumDurationBlocks)));
    mDurationTime.SetValue(Int(clamped), DIRECT);

    mDurationNote.RecallValue(message.master_duration_base_note());
    mDurationNoteMultiplier.RecallValue(message.master_duration_multiplier());
    mSequenceControl.ReadFromMessage(message.master_sequence_control());
}

} // namespace Quorvane
