/*
 * Plays a program as a track: it builds sounding data from the current program, sends MIDI through
 * the arpeggiator slot, and stores and recalls its settings. A program change passes through it in
 * steps: PrepareSoundingData builds the incoming data, ExchangePreparedSoundingData swaps them
 * with the current ones, and DeletePreparedSoundingData disposes of those swapped out.
 * mPreparedData carries the data in both directions. The load-status hooks tell the program
 * changes when the watched loads have ended.
 */
#include "Bank/InstrumentTrack.h"

#include "Bank/DynamicTrack.h"
#include "Bank/Performance.h"
#include "Bank/SoundingInstrumentTrackData.h"
#include "Bank/TrackList.h"
#include "Bank/Loading/ProgressList.h"
#include "Engine/Context/Context.h"
#include "MIDI/MidiMessage.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"

namespace Quorvane {

namespace {

// The catalogue hands its descriptors out const while the parameter calls take a plain pointer.
// The cast copies nothing: the result is the address of the argument itself, so a temporary must
// not be passed.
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
// Index of the last table entry, used both as the default selection and as the upper bound of the
// lookups below. An entry added before "Off" has to move this number too.
constexpr int kVectorEGOff = 4;
// Status 3 of a failed load: out of PCM memory.
constexpr int kOutOfPcmMemory = PoolObject::FAILED_NO_MEMORY;
constexpr const char* kPcmMemoryFailure = "Insufficient PCM Memory";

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

void InstrumentTrack::InstrumentTrackDynamicArpeggiator::HandleArpeggiatorMidiMessage(const MidiMessage& message)
{
    MidiMessageContext context;
    context.direct = true;
    mTrack.DefaultDispatchMidiMessage(context, message);
}

const ChannelValues* InstrumentTrack::InstrumentTrackDynamicArpeggiator::GetTrackChannelValues()
{
    return &mTrack.GetTrackChannelValues();
}

void InstrumentTrack::InstrumentTrackDynamicArpeggiator::TypeChanged()
{
    // Once cleared, the copy does not come back: choosing a kind and then "Off" again makes Store
    // write the slot's own state, not the arpeggiator that was read.
    mTrack.mUnbuiltArpeggiator.Clear();
}

InstrumentTrack::InstrumentTrack(DynamicTrack* owner, const char* name)
    : TypedStorableObjectBase(owner, name),
      PoolObject::LoadStatusListener(nullptr),
      mArpeggiator(*this),
      mProgram(*this),
      mLoadingTrackData("Loading Track Data", 0)
{
    const TrackProgramDescriptors& descriptors = GetTrackProgramDescriptors();
    // The order of the Add calls down to InitializeCommonParameters is the order of the track's
    // children.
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
    SetProgressItem(&mLoadingTrackData);
    // Comes last, so that the program changes meet a track whose children and parameters are in
    // place.
    mProgram.GetProgramChanges().SetTrackSide(this);
}

InstrumentTrack::~InstrumentTrack()
{
    // The sounding data were built with this track and a pointer to its channel values, so they go
    // while both still exist. The base cannot reach mPreparedData, which is deleted separately at
    // the end.
    DestroySoundingData();
    DetachProgressReference();
    // A loader waiting for the track's sample data wakes and finds no track.
    mProgram.GetProgramChanges().DetachTrack();
    mProgram.GetProgramChanges().SetTrackSide(nullptr);
    // The progress item goes before the listener base.
    StopWatchingAll();
    SetProgressItem(nullptr);
    delete mPreparedData;
    mPreparedData = nullptr;
}

// Does nothing while the reference is in no list. The reference is a member of the track, so the
// destructor calls this as well: a list that kept it would hold a dangling child.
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
        // With progress going 0, 40, 100, the reference is added at 0, left alone at 40 because it
        // already has a parent, and taken out at 100. In a context without a ProgressList it is
        // not listed at all.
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
    // The loop stops short of "Off", which is the fallback anyway. Stored 3 matches at i = 2,
    // "Y+"; stored 0 or 9 matches nothing and gives 4.
    for (int i = 0; i < kVectorEGOff; ++i)
        if (kVectorEGStoredValues[i] == stored)
            return i;
    return kVectorEGOff;
}

int InstrumentTrack::StoredOfVectorEGSelection(int selection)
{
    // Keeps the table access in range: a selection of -1 or 5 is written as the number of "Off".
    if (selection < 0 || selection > kVectorEGOff)
        return kVectorEGStoredValues[kVectorEGOff];
    return kVectorEGStoredValues[selection];
}

void InstrumentTrack::Store(Message& message) const
{
    // Reading the parameters goes through non-const members; the cast serves only that, and the
    // track is not changed.
    auto& self = const_cast<InstrumentTrack&>(*this);
    StoreCommon(*message.mutable_common());
    mProgram.GetProgram().Store(*message.mutable_program());
    const bool unbuilt = mUnbuiltArpeggiator.arpeggiator_type_case() !=
                         ZarnProtocolMessage::DynamicArpeggiator::ARPEGGIATOR_TYPE_NOT_SET;
    // Both conditions count. The kept message stands in only while the slot is "Off"; with a built
    // kind in the slot, the slot's own state is written.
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
    // A change still waiting or loading would overwrite what is recalled.
    mProgram.GetProgramChanges().DropPendingProgramChange();
    RecallCommon(message.common());
    mProgram.GetProgram().Recall(message.program());
    mArpeggiator.Recall(message.arpeggiator());
    // Follows the slot's Recall, so that a type change during it, which clears the copy through
    // TypeChanged, cannot wipe what is kept here. Clearing first also drops the copy of an earlier
    // recall when this message holds no note repeater.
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
    // Multiplies before dividing, since dividing first would turn each value below 100 cents into
    // 0. 50 cents give 32768, half a semitone; -1 cent gives -655 (from -655.36). The largest
    // product, 6553600, fits an int.
    return mTune.GetIntValue() * 65536 / 100;
}

void InstrumentTrack::SetContext(MixerPerformance* performance)
{
    Track::SetContext(performance);
    mProgram.GetProgram().FollowPerformance(performance);
}

int InstrumentTrack::GetNumInsertEffects()
{
    return mProgram.GetProgram().GetEffectRack().GetInsertEffects().GetNumChildren();
}

int InstrumentTrack::GetNumPatches()
{
    return mProgram.GetProgram().GetPatches().GetNumChildren();
}

// ----- Sounding -----

void InstrumentTrack::ProcessArpeggiator()
{
    // GetSlot may return null, so the methods here test it at each use and leave the arpeggiator's
    // part out when there is no slot.
    if (ArpeggiatorSlotBase* slot = mArpeggiator.GetSlot())
        slot->ProcessBlock();
}

SoundingTrackData* InstrumentTrack::CreateSoundingTrackData(bool initialState)
{
    // The same construction as in PrepareSoundingData, which passes the incoming program and a
    // fixed false instead of the current program and the caller's state.
    return new SoundingInstrumentTrackData(*this, mProgram.GetProgramReference(), initialState,
                                           &GetTrackChannelValues());
}

void InstrumentTrack::Activate()
{
    MultiSoundingTrack::Activate();
    if (ArpeggiatorSlotBase* slot = mArpeggiator.GetSlot())
        slot->Activate();
}

void InstrumentTrack::Deactivate()
{
    if (ArpeggiatorSlotBase* slot = mArpeggiator.GetSlot())
        slot->Deactivate();
    // Passes false outright rather than asking IsTrackActive as ProcessSubRate does, so the
    // deferred change is handled as for an inactive track whatever the activation state says at
    // this point.
    mProgram.GetProgramChanges().ProcessDeferredProgramChange(false);
}

void InstrumentTrack::ProcessSubRate()
{
    mProgram.GetProgramChanges().ProcessDeferredProgramChange(IsTrackActive());
}

void InstrumentTrack::DispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    ArpeggiatorSlotBase* slot = mArpeggiator.GetSlot();
    // A true result from the slot means "pass it on"; on false the slot has consumed the message
    // and the sounding data do not get it from here.
    if (slot == nullptr || slot->HandleMidiMessage(message))
        DefaultDispatchMidiMessage(context, message);
}

void InstrumentTrack::ResetChannelValues()
{
    MultiSoundingTrack::ResetChannelValues();
    if (ArpeggiatorSlotBase* slot = mArpeggiator.GetSlot())
        slot->Reset();
}

bool InstrumentTrack::IsIdle()
{
    ArpeggiatorSlotBase* slot = mArpeggiator.GetSlot();
    if (slot == nullptr)
        return AreAllSoundingDataIdle();
    if (slot->IsIdle())
        return true;
    // A slot that runs and is not idle keeps the track busy even when the sounding data are
    // silent, as between two generated notes.
    if (!slot->IsRunning())
        return AreAllSoundingDataIdle();
    return false;
}

void InstrumentTrack::UpdateControllerFilters()
{
    MultiSoundingTrack::UpdateControllerFilters();
    if (ArpeggiatorSlotBase* slot = mArpeggiator.GetSlot())
        slot->UpdateControllerFilters();
}

// ----- ProgramChangeTrack -----

bool InstrumentTrack::IsProgramTrackActive()
{
    return IsTrackActive();
}

bool InstrumentTrack::IsProgramTrackDeactivating()
{
    DynamicTrack* owner = GetOwner();
    // Either sign is enough: a deactivation already pending, or one only requested so far. A track
    // without an owner does not count as deactivating.
    return owner != nullptr && (owner->GetActivationState() == DelayedActivationBase::DEACTIVATION_PENDING ||
                                owner->GetRequest() == DynamicTrack::kDeactivationRequested);
}

bool InstrumentTrack::HasCurrentSoundingDataFinished()
{
    SoundingTrackData* data = GetCurrentSoundingData();
    // Having no data counts as finished, so a program change on an empty track has nothing to wait
    // for.
    return data == nullptr || data->GetState() == SstStateMachine::Finished;
}

void InstrumentTrack::ForceReleaseCurrentSoundingData()
{
    if (SoundingTrackData* data = GetCurrentSoundingData())
        data->ForceRelease();
}

void InstrumentTrack::DeactivateCurrentSoundingData()
{
    if (SoundingTrackData* data = GetCurrentSoundingData())
        data->Deactivate();
}

void InstrumentTrack::ExchangePreparedSoundingData(bool start)
{
    // The active state is set before the swap, so the data already carry it when they become
    // current.
    if (mPreparedData != nullptr)
        mPreparedData->SetActive(start);
    // The data that were current come back into mPreparedData, so nothing is deleted here; the
    // next prepare or delete call disposes of them. With nothing prepared the track ends up
    // without current data.
    mPreparedData = ExchangeCurrentSoundingData(mPreparedData);
    if (start) {
        if (SoundingTrackData* data = GetCurrentSoundingData())
            data->Activate(0);
    }
}

void InstrumentTrack::PrepareSoundingData(const std::shared_ptr<Program>& program)
{
    // Removes what an earlier change left, whether never exchanged or swapped out. The pointer is
    // cleared before the new data are built, so a constructor that throws leaves no dangling
    // pointer. A null program leaves it null, and the exchange then installs no data.
    delete mPreparedData;
    mPreparedData = nullptr;
    if (program != nullptr)
        mPreparedData = new SoundingInstrumentTrackData(*this, program, false, &GetTrackChannelValues());
}

void InstrumentTrack::DeletePreparedSoundingData()
{
    delete mPreparedData;
    mPreparedData = nullptr;
}

void InstrumentTrack::PublishProgramLoadStatus()
{
    // With nothing watched, no load end is still to come that could finish the progress, so it is
    // completed here.
    if (GetWatchedCount() == 0)
        mLoadingTrackData.SetComplete();
}

// ----- PoolObject::LoadStatusListener -----

void InstrumentTrack::AllLoaded()
{
    mProgram.GetProgramChanges().SetLoadedDataEvent();
}

void InstrumentTrack::Watch(PoolObject* object)
{
    PoolObject::LoadStatusListener::Watch(object);
    // A track without a performance, or with one that is not a Performance, yields null here, and
    // then only the track watches the object.
    if (auto* performance = dynamic_cast<Performance*>(GetTrackPerformance()))
        static_cast<PoolObject::LoadStatusListener*>(performance)->Watch(object);
}

void InstrumentTrack::LoadFailed(PoolObject* object, int status)
{
    static_cast<void>(object);
    // Reported before the event is set, so a waiting loader that wakes up finds the failure
    // already handled.
    if (status == kOutOfPcmMemory)
        Track::ReportActivationFailure(this, kPcmMemoryFailure);
    mProgram.GetProgramChanges().SetLoadedDataEvent();
}

int InstrumentTrack::CountPerformancePatches()
{
    DynamicTrack* owner = GetOwner();
    auto* list = owner != nullptr ? dynamic_cast<TrackList*>(owner->GetParent()) : nullptr;
    if (list == nullptr)
        return GetNumPatches();
    // A track that is being built is not in the list yet.
    int total = list->GetTotalPatches();
    // With 12 patches in the list and 3 in this track, the answer is 15 while the track is outside
    // the list and 12 once it is inside; adding them in both cases would count them twice.
    if (list->GetChildIndex(owner) < 0)
        total += GetNumPatches();
    return total;
}

} // namespace Quorvane
