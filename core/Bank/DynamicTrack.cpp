/*
 * Runs one track slot through editing, storage and activation. The per-block calls only read the
 * activation state and post tasks; the posted tasks build or delete sounding data on their own
 * thread and step into the sub-rate side through ExecuteAndWait to install or remove it. Both
 * install paths end in CompleteInstall and removals in DeactivateNow, so the state and the request
 * flag are settled there together. Replacing, recalling or destroying the track takes the sounding
 * data away first.
 */
#include "Bank/DynamicTrack.h"

#include "Bank/AuxTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/TrackPerformance.h"
#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "SubRate/Mixer/MixerSignalSelector.h"

namespace Quorvane {

namespace {

ParameterDescriptor* NameDescriptor()
{
    // The descriptor is shared, so the cast only satisfies the pointer type; a write through it
    // would reach every user of nameString.
    return const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString);
}

} // namespace

DynamicTrack::DynamicTrack(const char* name, MixerPerformance* performance)
    : TypedStorableObjectBase(name, NameDescriptor()), mPerformance(performance)
{
    // Done in this body because virtual calls such as CreateObject reach this class's overrides
    // only once the base constructors have finished.
    Initialize(&GetTrackProgramDescriptors().trackType,
               ParameterValue(std::int32_t{static_cast<int>(TrackType::Off)}));
}

DynamicTrack::~DynamicTrack()
{
    if (IsActive())
        DeactivateEdit(false);
    // Told while the list still exists, so no selector is left pointing at a dead list.
    // ForgetTargetUserList must not change mSelectorUsers, which this loop is walking.
    for (MixerSignalSelector* selector : mSelectorUsers)
        selector->ForgetTargetUserList();
    mSelectorUsers.clear();
}

Track* DynamicTrack::CreateObjectOfType(int type)
{
    switch (static_cast<TrackType>(type)) {
    case TrackType::Instrument:
        return new InstrumentTrack(this);
    case TrackType::Aux:
        return new AuxTrack(this);
    case TrackType::Off:
        break;
    }
    return new OffTrack(this);
}

std::string DynamicTrack::GetDefaultName()
{
    DynamicObjectTypeParameter& type = GetTrackTypeParameter();
    std::string name = type.GetValueAsText(type.GetValue()) + " Track";
    Object* parent = GetParent();
    if (parent == nullptr)
        return name;
    // The track counts itself before the loop stops, so ordinals start at 1. In a list Instrument,
    // Aux, Instrument the last one counts 1, skips the Aux, counts 2 and becomes "Instrument Track
    // 2".
    int ordinal = 0;
    const int count = parent->GetNumChildren();
    for (int i = 0; i < count; ++i) {
        Object* child = parent->GetChildObject(i);
        auto* track = dynamic_cast<DynamicTrack*>(child);
        if (track != nullptr && track->GetType() == GetType())
            ++ordinal;
        if (child == this)
            break;
    }
    return name + " " + std::to_string(ordinal);
}

TrackType DynamicTrack::TypeOfCase(ZarnProtocolMessage::Track::TrackTypeCase trackCase)
{
    switch (trackCase) {
    case ZarnProtocolMessage::Track::kInstrumentTrack:
        return TrackType::Instrument;
    case ZarnProtocolMessage::Track::kAuxTrack:
        return TrackType::Aux;
    default:
        return TrackType::Off;
    }
}

void DynamicTrack::Store(Message& message) const
{
    // The parameter accessors are not const; the cast is used for reading only.
    auto& self = const_cast<DynamicTrack&>(*this);
    const ParameterValue name = self.GetTrackNameParameter().GetValueForStorage();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    // Clears whatever case a reused message still holds, since the Off branch writes none; the
    // mutable_ calls below select the case for the other types.
    message.clear_track_type();
    switch (GetType()) {
    case TrackType::Instrument:
        static_cast<const InstrumentTrack*>(GetObject())->Store(*message.mutable_instrument_track());
        break;
    case TrackType::Aux:
        static_cast<const AuxTrack*>(GetObject())->Store(*message.mutable_aux_track());
        break;
    case TrackType::Off:
        break;
    }
}

void DynamicTrack::Recall(const Message& message)
{
    // The sounding data go before the track is replaced or read.
    DeactivateEdit(false);
    const TrackType type = TypeOfCase(message.track_type_case());
    // The type goes first because setting it replaces the concrete track, and the switch below
    // must hand the message to the new one.
    GetTrackTypeParameter().SetValue(ParameterValue(std::int32_t{static_cast<int>(type)}), DIRECT);
    GetTrackNameParameter().SetValue(ParameterValue(message.name()), DIRECT);
    switch (GetType()) {
    case TrackType::Instrument:
        static_cast<InstrumentTrack*>(GetObject())->Recall(message.instrument_track());
        break;
    case TrackType::Aux:
        static_cast<AuxTrack*>(GetObject())->Recall(message.aux_track());
        break;
    case TrackType::Off:
        break;
    }
}

void DynamicTrack::PauseSubrateWhileRunningTask(const std::function<void()>& task)
{
    if (GetParent() != nullptr)
        ServerObject::PauseSubrateWhileRunningTask(task);
    else
        DynamicTrackBase::PauseSubrateWhileRunningTask(task);
}

void DynamicTrack::SetPerformance(MixerPerformance* performance)
{
    mPerformance = performance;
    if (Track* track = GetObject())
        track->SetContext(performance);
}

void DynamicTrack::AttachObject(Track* newObject)
{
    newObject->SetContext(mPerformance);
}

void DynamicTrack::DetachObject(Track* oldObject)
{
    // The sounding data is removed while the old track still has its performance; only then is its
    // context cut.
    BeforeTypeChange(oldObject);
    oldObject->SetContext(nullptr);
}

// ----- Activation -----

int DynamicTrack::GetSoundingChannelSlot()
{
    Track* track = GetObject();
    SoundingTrackData* data = track != nullptr ? track->GetCurrentSoundingData() : nullptr;
    if (data == nullptr || !data->IsRunning())
        return -1;
    return data->GetTrackSlot();
}

bool DynamicTrack::IsActive() const
{
    const ActivationState state = GetActivationState();
    return state == RUNNING || state == DEACTIVATION_PENDING;
}

std::uint32_t DynamicTrack::GetBlockCount()
{
    return GetContext().GetBlockCount();
}

void DynamicTrack::Deactivate()
{
    DeactivateSubRateDeferred(false);
}

// The signed difference keeps the comparison right when the 32-bit counter wraps, as long as the
// two lie less than 2^31 blocks apart. With stamp 5, a counter of 0xFFFFFFFE gives -7 (not yet), 5
// gives 0 (not yet) and 6 gives 1 (passed).
bool DynamicTrack::IsReadyToActivate()
{
    // Passed: the wake block lies behind the current block.
    return static_cast<std::int32_t>(GetBlockCount() - GetActivationStamp()) > 0;
}

SoundingTrackData* DynamicTrack::ActivateWithSoundingData(SoundingTrackData* data, int start)
{
    SoundingTrackData* back = GetObject()->InstallSoundingTrackData(data, start);
    CompleteInstall();
    return back;
}

void DynamicTrack::CompleteInstall()
{
    // Cleared before the Deactivate below, which raises the flag again for its own request;
    // clearing later would wipe that request out. RUNNING must likewise be set before
    // ReactToDisable, which picks its reaction by state.
    mRequest.store(kNoRequest, std::memory_order_release);
    SetActivationState(RUNNING);
    OnActivationComplete();
    // The mark stays set here; DeactivateNow clears it when the data goes.
    if (GetDeactivateAfterActivation()) {
        Deactivate();
        return;
    }
    // An activation that failed switched "Enable" Off before the track ran
    // (a report made at once, off the audio threads): it goes as a disable
    // does.
    Track* track = GetObject();
    if (!track->GetEnable().IsOn())
        ReactToDisable();
}

void DynamicTrack::DeactivateNow(TrackDataList& removed, bool keepNotes)
{
    if (IsActive()) {
        Track* track = GetObject();
        if (!keepNotes) {
            // A null performance, or one that is not a TrackPerformance, gives null and the note
            // step is skipped.
            if (auto* performance = dynamic_cast<TrackPerformance*>(mPerformance))
                performance->RemoveTrackNotes(track);
        }
        track->RemoveSoundingTrackData(removed);
    }
    // Reset even when the track was not active: a waiting track also ends up OFF, and an
    // activation task still in flight that finds the flag cleared hands its new data back instead
    // of installing it.
    SetActivationState(OFF);
    SetDeactivateAfterActivation(false);
    mRequest.store(kNoRequest, std::memory_order_release);
}

void DynamicTrack::LatchChannelValues()
{
    if (IsActive() && !IsSubratePaused())
        GetObject()->LatchAllChannelValues();
}

// The order matters: state changes come first, so a track that becomes RUNNING in this block is
// also processed in it.
void DynamicTrack::ProcessSubRate()
{
    if (IsSubratePaused())
        return;
    switch (GetActivationState()) {
    case WAITING_FOR_RESOURCES:
        if (IsReadyToActivate()) {
            SetActivationState(RUNNING);
            OnActivationComplete();
            if (GetDeactivateAfterActivation())
                Deactivate();
        }
        break;
    // The state stays DEACTIVATION_PENDING until the posted task has run, so the track is still
    // processed below and Deactivate is called again each block; the request flag keeps those
    // calls from posting twice.
    case DEACTIVATION_PENDING:
        if (IsReadyToActivate())
            Deactivate();
        break;
    default:
        break;
    }
    TriggerDeferredActivation();
    if (IsActive())
        GetObject()->ProcessSoundingDataSubRate();
}

void DynamicTrack::ProcessArpeggiator()
{
    if (!IsSubratePaused() && IsActive())
        GetObject()->ProcessArpeggiator();
}

void DynamicTrack::ProcessMixer()
{
    if (IsActive() && !IsSubratePaused())
        GetObject()->ProcessSoundingDataMixer();
}

void DynamicTrack::TriggerDeferredActivation()
{
    if (GetRequest() != kNoRequest || GetActivationState() != OFF)
        return;
    Track* track = GetObject();
    if (track == nullptr || !track->IsSoundingTrack() || !track->GetEnable().IsOn())
        return;
    // Raised before posting because the task may run at once, and RunDeferredActivation installs
    // nothing unless it finds this value.
    mRequest.store(kActivationRequested, std::memory_order_release);
    DynamicTrack* self = this;
    if (!GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), [self] { self->RunDeferredActivation(); })) {
        // Not queued: the next block asks again.
        mRequest.store(kNoRequest, std::memory_order_release);
    }
}

void DynamicTrack::RunDeferredActivation()
{
    Track* track = GetObject();
    if (track == nullptr || !track->IsSoundingTrack() || !track->GetEnable().IsOn()) {
        // Nothing to build: the request is taken back so that a later
        // enable asks afresh.
        GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
            // Only an activation request is taken back; a deactivation asked for meanwhile keeps
            // its flag.
            if (GetRequest() == kActivationRequested)
                mRequest.store(kNoRequest, std::memory_order_release);
        });
        return;
    }
    // Built outside the transaction, so the sub-rate side is not held up while the data is made.
    SoundingTrackData* data = track->CreateSoundingTrackData(true);
    // Starts as the new data, so leaving the transaction early still gets it deleted below. After
    // an install it holds whatever the track gave back, and deleting null does nothing.
    SoundingTrackData* back = data;
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this, track, data, &back] {
        // Checked again on the sub-rate side: while the data was being built, a deactivation may
        // have replaced or cleared the request, or a type change may have replaced the track the
        // data was made for.
        if (GetRequest() != kActivationRequested || GetObject() != track)
            return;
        back = track->InstallSoundingTrackData(data, 0);
        CompleteInstall();
    });
    // The data the sub-rate task did not take (or gave back).
    delete back;
}

void DynamicTrack::DeactivateSubRateDeferred(bool keepNotes)
{
    // While a deactivation is pending, a second call is dropped along with its keepNotes, so the
    // first caller's choice holds.
    if (GetRequest() == kDeactivationRequested)
        return;
    // Overwriting a pending kActivationRequested also cancels that activation, whose task then
    // discards its data.
    mRequest.store(kDeactivationRequested, std::memory_order_release);
    DynamicTrack* self = this;
    if (!GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(),
                                                          [self, keepNotes] { self->DeactivateEdit(keepNotes); })) {
        // Not queued: the deactivation is asked for again in a later block.
        mRequest.store(kNoRequest, std::memory_order_release);
    }
}

void DynamicTrack::DeactivateEdit(bool keepNotes)
{
    TrackDataList removed;
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this, &removed, keepNotes] {
        DeactivateNow(removed, keepNotes);
    });
    // `removed` deletes every sounding data of the track here.
}

void DynamicTrack::EnableChanged()
{
    auto* performance = dynamic_cast<TrackPerformance*>(mPerformance);
    if (performance == nullptr || !performance->IsSounding())
        return;
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
        Track* track = GetObject();
        // Switching on needs no work here: an OFF track is picked up by TriggerDeferredActivation
        // in a later block. One still fading stays DEACTIVATION_PENDING, is removed at its wake
        // block and is then built afresh.
        if (track->IsSoundingTrack() && track->GetEnable().IsOn())
            return;
        ReactToDisable();
    });
}

void DynamicTrack::ReactToDisable()
{
    Track* track = GetObject();
    switch (GetActivationState()) {
    case RUNNING:
        track->ForceReleaseAll();
        // Disabled at block 100, the stamp is 119; IsReadyToActivate first holds at block 120, and
        // the removal is asked for then.
        SetActivationStamp(GetBlockCount() + kDisableWakeBlocks);
        SetActivationState(DEACTIVATION_PENDING);
        break;
    // The stamp is left alone, so disabling again does not put the removal off.
    case DEACTIVATION_PENDING:
        track->ForceReleaseAll();
        break;
    // Nothing sounds yet, so the wish is only noted; it is acted on once the activation completes.
    case WAITING_FOR_RESOURCES:
        SetDeactivateAfterActivation(true);
        break;
    case OFF:
        break;
    }
}

void DynamicTrack::BeforeTypeChange(Track* oldTrack)
{
    static_cast<void>(oldTrack);
    DeactivateEdit(false);
}

} // namespace Quorvane
