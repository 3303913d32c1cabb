/*
 * Translates a few envelope settings into settings of the inherited step generator, which does the
 * actual stepping. Construction gives the timing lane and the vector lane five steps and a loop.
 * Later a changed parameter arrives in HandleChildValueChanged, and the matching Apply method
 * writes it to the lanes. Reading a message replaces the lanes' contents first and then runs the
 * same Apply methods over them. Note-off takes its own path: it moves a running voice lane to the
 * last step and changes no parameter.
 */
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"

#include <algorithm>

#include "Database/SoundDatabase.pb.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

namespace Quorvane {

namespace {

constexpr int kDataTypes[] = {ZarnProtocolMessage::SoundDatabase::DATA_TYPE_CLASSIC_VECTOR_EG, 0};
// The largest count the sequence controls hold as a count; their maximum
// repeats without end.
constexpr int kLargestFiniteRepeatCount = SequenceControl::kEndlessRepeatCount - 1;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The result points at the caller's own object, not at a copy, so a temporary must not be passed.
template <class Descriptor>
Descriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// Appends steps until the lane has `count` of them.
void FillSteps(RhythmicStepGeneratorLaneBase& lane, int count)
{
    DynamicSizeObjectGroupBase* steps = lane.GetStepList();
    if (steps == nullptr)
        return;
    // Only missing steps are added: with 2 held and a count of 5, three are created from index 2
    // on. A longer lane is not shortened.
    const int held = steps->GetNumChildren();
    if (held < count)
        steps->CreateChildObjectsDirectly(held, count - held);
}

void SetStepIndex(SequenceControlStepIndex* index, int value)
{
    // GetEndStepIndex hands out a pointer, so null is accepted here and means there is nothing to
    // set.
    if (index != nullptr)
        index->SetValue(Int(value), Object::DIRECT);
}

} // namespace

ClassicVectorEG::ClassicVectorEG(ModulationContext* context)
    : TypedStorableObjectBase(GetClassicVectorEGModel(), context)
{
    const ModulatorEnvelopeDescriptors& envelope = GetModulatorEnvelopeDescriptors();
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    AddParameter(&mName, "Name", Mutable(shared.nameString), ParameterValue(""));
    AddParameter(&mMode, "Time/Tempo Mode", Mutable(envelope.vectorEGModes), Int(TimingLane::kTimeMode));
    AddParameter(&mLoopType, "Loop Type", Mutable(envelope.vectorEGLoopType), Int(kLoop0To3Forward));
    AddParameter(&mLoopRepeatCount, "Loop Repeat Count", Mutable(envelope.vectorEGLoopRepeat), Int(0));
    AddParameter(&mVolumeControl, "Volume Control", Mutable(shared.boolNonModulatable), Int(0));
    AddParameter(&mVolumeMode, "Volume Mode", Mutable(envelope.vectorEGVolumeMode), Int(0));

    // Must come before ApplyMode below, which reaches the lane's mode through this pointer.
    mTiming = dynamic_cast<TimingLane*>(&GetTimingLane());
    if (mTiming != nullptr)
        mTiming->SetStepDurationDescriptor(envelope.vectorEGStepTime);
    // The five points, each timed by its timing step.
    ForTimingAndVectorLane([this](RhythmicStepGeneratorLaneBase& lane) {
        FillSteps(lane, kPointCount);
        SetUpLoop(lane);
    });
    // SetUpLoop has already put the lanes at the default loop type, forward from step 0; the mode
    // has to be carried over separately.
    ApplyMode();
    // Changes made while building may have set the mark through HandleChildValueChanged; a new
    // object starts unmodified.
    mModified = false;
}

const char* ClassicVectorEG::GetOutputName(int outputIndex) const
{
    static const char* const kNames[] = {" X+", " X-", " Y+", " Y-"};
    return outputIndex >= 0 && outputIndex < 4 ? kNames[outputIndex] : "";
}

const int* ClassicVectorEG::GetDatabaseTypes()
{
    return kDataTypes;
}

template <class F>
void ClassicVectorEG::ForTimingAndVectorLane(F&& visit)
{
    // The vector lane is looked up on each call instead of being kept, so a lane exchanged since
    // the last call is found. Without one, only the timing lane is visited.
    visit(GetTimingLane());
    if (RhythmicStepGeneratorLaneBase* vector = GetVectorLane())
        visit(*vector);
}

// A loop-only control gets step 4 as its loop end. Any other control ends at 4 and loops up to 3,
// which leaves step 4 outside the loop for the release.
void ClassicVectorEG::SetUpLoop(RhythmicStepGeneratorLaneBase& lane)
{
    SequenceControl& control = lane.GetSequenceControl();
    // The end first, so that the loop points are not held below it.
    if (control.IsLoopOnly()) {
        SetStepIndex(&control.GetLoopEndStepIndex(), kReleaseStep);
    } else {
        SetStepIndex(control.GetEndStepIndex(), kReleaseStep);
        SetStepIndex(&control.GetLoopEndStepIndex(), kLoopEndStep);
    }
    SetStepIndex(&control.GetLoopStartStepIndex(), 0);
    control.GetLoopType().SetValue(Int(SequenceControl::kForward), DIRECT);
}

void ClassicVectorEG::ApplyMode()
{
    // Every value other than tempo counts as time.
    const int mode = mMode.GetIntValue() == TimingLane::kTempoMode ? TimingLane::kTempoMode : TimingLane::kTimeMode;
    if (mTiming != nullptr)
        mTiming->GetMode().SetValue(Int(mode), DIRECT);
    // The generator is told as well, even when there is no TimingLane to take the mode.
    SetTimingMode(mode == TimingLane::kTempoMode);
}

// Splits one list value into a direction and a start step: value 4 ("1<->3") gives
// kBackwardForward with start 1. The loop end is not touched.
void ClassicVectorEG::ApplyLoopType()
{
    int sequenceLoopType = SequenceControl::kForward;
    int loopStart = 0;
    switch (mLoopType.GetIntValue()) {
    case kLoop0To3Forward:
        break;
    case kLoop1To3Forward:
        loopStart = 1;
        break;
    case kLoop2To3Forward:
        loopStart = 2;
        break;
    case kLoop0To3ForwardBackward:
        sequenceLoopType = SequenceControl::kBackwardForward;
        break;
    case kLoop1To3ForwardBackward:
        sequenceLoopType = SequenceControl::kBackwardForward;
        loopStart = 1;
        break;
    default:
        // A value outside the list leaves both lanes as they are.
        return;
    }
    ForTimingAndVectorLane([&](RhythmicStepGeneratorLaneBase& lane) {
        SequenceControl& control = lane.GetSequenceControl();
        control.GetLoopType().SetValue(Int(sequenceLoopType), DIRECT);
        SetStepIndex(&control.GetLoopStartStepIndex(), loopStart);
    });
}

void ClassicVectorEG::ApplyLoopRepeatCount()
{
    const int count = mLoopRepeatCount.GetIntValue();
    // Each scale has its own endless constant: 127 here becomes the control's, while a lower count
    // stays finite, at most one below the control's endless value.
    const int held = count >= kEndlessRepeatCount ? SequenceControl::kEndlessRepeatCount
                                                  : std::clamp(count, 0, kLargestFiniteRepeatCount);
    ForTimingAndVectorLane([&](RhythmicStepGeneratorLaneBase& lane) {
        lane.GetSequenceControl().GetLoopRepeatCount().SetValue(Int(held), DIRECT);
    });
}

void ClassicVectorEG::ReleaseLane(Voice& voice, ModulatorBaseSubRateParams& params)
{
    SoundingVoiceVector* vector = voice.GetVector();
    if (vector == nullptr)
        return;
    // The cast is unchecked: params has to be this generator's own Params block.
    ReleaseVoiceLane(vector, static_cast<Params&>(params), voice.GetVectorLane());
}

void ClassicVectorEG::ReleaseVoiceLane(const ModulationSourceData* voices, Params& state, int lane)
{
    // Keeps the index within the four lanes of a vector: 6 becomes 2.
    lane &= 3;
    // A lane that is not running must not be set going again by a note-off.
    if (state.running[lane] == 0)
        return;
    // The steps move before the gate starts, so that the gate is timed by step 4 and not by the
    // step being left.
    ResetLaneSteps(voices, lane, state, kReleaseStep);
    if (mTiming != nullptr)
        mTiming->StartStepGate(voices, lane, state);
}

void ClassicVectorEG::SetCopiedFromDatabaseUuid(const Uuid& uuid)
{
    // Setting the same id again sends no notification.
    if (uuid == mCopiedFrom)
        return;
    mCopiedFrom = uuid;
    NotifyDatabaseIdChanged();
}

void ClassicVectorEG::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // The base class handles the change first. The Apply methods write to the lanes and not to the
    // three parameters tested below, so they cannot trigger one another.
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    if (child == &mMode)
        ApplyMode();
    else if (child == &mLoopType)
        ApplyLoopType();
    else if (child == &mLoopRepeatCount)
        ApplyLoopRepeatCount();
    if (!mReading)
        mModified = true;
}

void ClassicVectorEG::WriteToMessage(StoredMessage& message) const
{
    auto& self = const_cast<ClassicVectorEG&>(*this);
    const ParameterValue name = self.mName.GetValue();
    // A value that is not a string is stored as an empty name.
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    self.mMode.StoreValue(*message.mutable_mode());
    self.mLoopType.StoreValue(*message.mutable_loop_type());
    self.mLoopRepeatCount.StoreValue(*message.mutable_loop_repeat_count());
    self.mVolumeControl.StoreValue(*message.mutable_volume_control());
    // The qualified call is needed because this class's WriteToMessage hides the generator's.
    RhythmicStepGenerator::WriteToMessage(*message.mutable_rhythmic_step_generator());
    message.set_copied_from_uuid(mCopiedFrom.IsNull() ? std::string() : mCopiedFrom.ToBuffer());
    self.mVolumeMode.StoreValue(*message.mutable_volume_mode());
}

void ClassicVectorEG::ReadFromMessage(const StoredMessage& message)
{
    // While this is set, the changes that reading causes do not count as edits.
    mReading = true;
    mName.SetValue(ParameterValue(message.name()), DIRECT);
    // Has to precede the Apply calls, since it would otherwise overwrite what they put into the
    // lanes.
    RhythmicStepGenerator::ReadFromMessage(message.rhythmic_step_generator());
    mMode.RecallValue(message.mode());
    mLoopType.RecallValue(message.loop_type());
    mLoopRepeatCount.RecallValue(message.loop_repeat_count());
    mVolumeControl.RecallValue(message.volume_control());
    mVolumeMode.RecallValue(message.volume_mode());
    // The lanes were read with the generator: the settings act on them
    // again, changed or not.
    ApplyMode();
    ApplyLoopType();
    ApplyLoopRepeatCount();
    const std::string& copied = message.copied_from_uuid();
    mCopiedFrom = copied.size() == Uuid::kSize ? Uuid::FromBuffer(copied) : Uuid();
    NotifyDatabaseIdChanged();
    mReading = false;
    mModified = false;
}

void ClassicVectorEG::WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message)
{
    WriteToMessage(*message.mutable_classic_vector_eg());
}

void ClassicVectorEG::ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message)
{
    // For an absent member protobuf returns the default message, so the envelope is then read from
    // that and does not keep its old state.
    ReadFromMessage(message.classic_vector_eg());
}

} // namespace Quorvane
