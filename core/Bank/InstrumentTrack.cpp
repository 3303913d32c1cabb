#include "Bank/InstrumentTrack.h"

#include "Bank/DynamicTrack.h"
#include "Bank/TrackList.h"
#include "Bank/Loading/ProgressList.h"
#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The stored number of each entry of "Vector EG Volume Control Output", in
// list order ("X+", "X-", "Y+", "Y-", "Off").
constexpr int kVectorEGStoredValues[] = {
    ZarnProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_X_PLUS,
    ZarnProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_X_MINUS,
    ZarnProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_Y_PLUS,
    ZarnProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_Y_MINUS,
    ZarnProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_OFF,
};
constexpr int kVectorEGOff = 4;

} // namespace

InstrumentTrack::InstrumentTrackDynamicArpeggiator::InstrumentTrackDynamicArpeggiator(InstrumentTrack& track)
    : DynamicArpeggiator("Arpeggiator"), mTrack(track)
{
}

int InstrumentTrack::InstrumentTrackDynamicArpeggiator::GetArpeggiatorControllerFlags()
{
    int flags = 0;
    if (mTrack.GetEnableDamper().IsOn())
        flags |= kDamperFlag;
    if (mTrack.GetEnableOtherControllers().IsOn())
        flags |= kOtherControllersFlag;
    return flags;
}

void InstrumentTrack::InstrumentTrackDynamicArpeggiator::TypeChanged()
{
    mTrack.mUnbuiltArpeggiator.Clear();
}

InstrumentTrack::InstrumentTrack(DynamicTrack* owner, const char* name)
    : TypedStorableObjectBase(owner, name),
      mArpeggiator(*this),
      mProgram(*this),
      mLoadingTrackData("Loading Track Data", 0)
{
    const TrackProgramDescriptors& descriptors = GetTrackProgramDescriptors();
    AddChildObject(&mLoadingTrackData);
    mProgressReference.Initialize(mLoadingTrackData.GetName(), Use(GetSharedValueDescriptors().objectId),
                                  ParameterValue(static_cast<std::int64_t>(mLoadingTrackData.GetID())), 1);
    AddChildObject(&mProgram);
    AddChildObject(&mArpeggiator);
    AddParameter(&mOctaveShift, "Octave Shift", Use(descriptors.trackOctaveShift), Int(0));
    AddParameter(&mTune, "Tune", Use(descriptors.trackTune), Int(0));
    AddParameter(&mVectorEGVolumeControlOutput, "Vector EG Volume Control Output",
                 Use(descriptors.vectorEGOutputSelect), Int(kVectorEGOff));
    InitializeCommonParameters(true);
}

InstrumentTrack::~InstrumentTrack()
{
    DetachProgressReference();
}

void InstrumentTrack::DetachProgressReference()
{
    auto* parent = dynamic_cast<ServerObject*>(mProgressReference.GetParent());
    if (parent == nullptr)
        return;
    const int index = parent->GetChildIndex(&mProgressReference);
    if (index >= 0)
        parent->RemoveChildObjects(index, 1, false);
}

void InstrumentTrack::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mLoadingTrackData) {
        if (mLoadingTrackData.GetPercent() == 100) {
            DetachProgressReference();
        } else if (mProgressReference.GetParent() == nullptr) {
            if (ProgressList* list = GetContext().GetComponent<ProgressList>())
                list->AddChildObject(&mProgressReference);
        }
    }
    MultiSoundingTrack::HandleChildValueChanged(child, changeType);
}

int InstrumentTrack::VectorEGSelectionOfStored(int stored)
{
    for (int i = 0; i < kVectorEGOff; ++i)
        if (kVectorEGStoredValues[i] == stored)
            return i;
    return kVectorEGOff;
}

int InstrumentTrack::StoredOfVectorEGSelection(int selection)
{
    if (selection < 0 || selection > kVectorEGOff)
        return kVectorEGStoredValues[kVectorEGOff];
    return kVectorEGStoredValues[selection];
}

void InstrumentTrack::Store(Message& message) const
{
    auto& self = const_cast<InstrumentTrack&>(*this);
    StoreCommon(*message.mutable_common());
    mProgram.GetProgram().Store(*message.mutable_program());
    const bool unbuilt = mUnbuiltArpeggiator.arpeggiator_type_case() !=
                         ZarnProtocolMessage::DynamicArpeggiator::ARPEGGIATOR_TYPE_NOT_SET;
    if (unbuilt && mArpeggiator.GetType() == DynamicArpeggiatorType::Off)
        *message.mutable_arpeggiator() = mUnbuiltArpeggiator;
    else
        mArpeggiator.Store(*message.mutable_arpeggiator());
    self.mOctaveShift.StoreValue(*message.mutable_octave_shift());
    self.mTune.StoreValue(*message.mutable_tune_cents());
    // The list index goes out as its stored number.
    message.mutable_vector_eg_volume_control_output_select()->set_value(
        StoredOfVectorEGSelection(self.mVectorEGVolumeControlOutput.GetIntValue()));
}

void InstrumentTrack::Recall(const Message& message)
{
    RecallCommon(message.common());
    mProgram.GetProgram().Recall(message.program());
    mArpeggiator.Recall(message.arpeggiator());
    mUnbuiltArpeggiator.Clear();
    if (message.arpeggiator().has_arpeggiator_note_repeat())
        mUnbuiltArpeggiator = message.arpeggiator();
    mOctaveShift.RecallValue(message.octave_shift());
    mTune.RecallValue(message.tune_cents());
    if (message.has_vector_eg_volume_control_output_select())
        mVectorEGVolumeControlOutput.SetValue(
            Int(VectorEGSelectionOfStored(message.vector_eg_volume_control_output_select().value())), DIRECT);
}

int InstrumentTrack::GetTransposeSemitones()
{
    return mOctaveShift.GetIntValue() * 12;
}

int InstrumentTrack::GetTuneOffset()
{
    return mTune.GetIntValue() * 65536 / 100;
}

int InstrumentTrack::GetNumInsertEffects()
{
    return mProgram.GetProgram().GetEffectRack().GetInsertEffects().GetNumChildren();
}

int InstrumentTrack::GetNumPatches()
{
    return mProgram.GetProgram().GetPatches().GetNumChildren();
}

int InstrumentTrack::CountPerformancePatches()
{
    DynamicTrack* owner = GetOwner();
    auto* list = owner != nullptr ? dynamic_cast<TrackList*>(owner->GetParent()) : nullptr;
    if (list == nullptr)
        return GetNumPatches();
    // A track that is being built is not in the list yet.
    int total = list->GetTotalPatches();
    if (list->GetChildIndex(owner) < 0)
        total += GetNumPatches();
    return total;
}

} // namespace Quorvane
