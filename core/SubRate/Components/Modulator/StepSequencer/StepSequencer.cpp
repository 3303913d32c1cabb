/*
 * Adds a name, a database origin and a modified flag to a rhythmic step generator and stores them
 * together. The base generator supplies the stepping and its own part of the message. Edits reach
 * HandleChildValueChanged, which marks the object modified except while a message is being read.
 */
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"

#include "Database/SoundDatabase.pb.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace Quorvane {

namespace {

// The closing 0 is there because GetDatabaseTypes hands out a bare pointer without a length.
constexpr int kDataTypes[] = {ZarnProtocolMessage::SoundDatabase::DATA_TYPE_STEP_SEQUENCER, 0};

} // namespace

StepSequencer::StepSequencer(ModulationContext* context)
    : TypedStorableObjectBase(GetStepSequencerModel(), context)
{
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    AddParameter(&mName, "Name", &shared.nameString, ParameterValue(""));
}

const int* StepSequencer::GetDatabaseTypes()
{
    return kDataTypes;
}

void StepSequencer::SetCopiedFromDatabaseUuid(const Uuid& uuid)
{
    // Setting the same id again sends no notification.
    if (uuid == mCopiedFrom)
        return;
    mCopiedFrom = uuid;
    NotifyDatabaseIdChanged();
}

void StepSequencer::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    if (!mReading)
        mModified = true;
}

void StepSequencer::WriteToMessage(StoredMessage& message) const
{
    const ParameterValue name = const_cast<StringParameter&>(mName).GetValue();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    RhythmicStepGenerator::WriteToMessage(*message.mutable_rhythmic_step_generator());
    message.set_copied_from_uuid(mCopiedFrom.IsNull() ? std::string() : mCopiedFrom.ToBuffer());
}

void StepSequencer::ReadFromMessage(const StoredMessage& message)
{
    // Raised before the first value is set, so that changes caused by loading do not count as
    // edits.
    mReading = true;
    mName.SetValue(ParameterValue(message.name()), DIRECT);
    RhythmicStepGenerator::ReadFromMessage(message.rhythmic_step_generator());
    const std::string& copied = message.copied_from_uuid();
    // Bytes of any length other than kSize, including none, give a null id, which WriteToMessage
    // stores as an empty string.
    mCopiedFrom = copied.size() == Uuid::kSize ? Uuid::FromBuffer(copied) : Uuid();
    NotifyDatabaseIdChanged();
    mReading = false;
    // A freshly read object counts as unmodified, even if it had been edited before.
    mModified = false;
}

void StepSequencer::WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message)
{
    WriteToMessage(*message.mutable_step_sequencer());
}

void StepSequencer::ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message)
{
    ReadFromMessage(message.step_sequencer());
}

} // namespace Quorvane
