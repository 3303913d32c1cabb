/*
 * Ties an effect rack, modulators and a modulation matrix to one track and starts and stops them
 * with its sounding data. Activate starts the modulators on the data's current values before the
 * rack, and Deactivate stops the two in reverse. In between, ProcessSubRate advances the
 * modulators and ProcessTrackEffects runs the rack.
 */
#include "Bank/AudioTrackBase.h"

#include "Bank/DynamicTrack.h"
#include "Bank/SoundingAudioTrackData.h"

namespace Quorvane {

namespace {

// The modulation context of the track's performance (none outside one).
ModulationContext* FindPerformanceContext(DynamicTrack* owner)
{
    // A dynamic_cast of a null pointer gives null, so a missing owner, a missing performance and a
    // performance that is no ServerObject all end in the one null check.
    MixerPerformance* performance = owner != nullptr ? owner->GetMixerPerformance() : nullptr;
    auto* object = dynamic_cast<ServerObject*>(performance);
    return object != nullptr ? object->GetModulationContext() : nullptr;
}

} // namespace

AudioTrackBase::AudioTrackBase(DynamicTrack* owner, const char* name)
    : SingleSoundingTrack(owner, name),
      DynamicModulatorOwner<CommonModulatorList>(FindPerformanceContext(owner), "Modulation Source Track",
                                                 "Modulation Target Track", kFirstModulatorSourceId,
                                                 kLastModulatorSourceId, "Track"),
      mMatrix("Modulation Matrix"),
      mEffectRack("Effect Rack", this, this),
      mMixerMidiControl(MixerMidiControl::kName, true, false)
{
    SetModulationMatrix(&mMatrix);
    AddChildObject(&mEffectRack);
    AddChildObject(&GetModulators());
    AddChildObject(&mMatrix);
    AddChildObject(&mMixerMidiControl);
    InitializeCommonParameters(false);
}

AudioTrackBase::~AudioTrackBase()
{
    // Sounding data is created with this track and its channel values, so it goes before anything
    // else is taken apart.
    DestroySoundingData();
    // The modulators go while the matrix and the parameters they modulate
    // are still there.
    CommonModulatorList& modulators = GetModulators();
    // The list comes from a base class, which is destroyed only after this class's members,
    // mMatrix among them.
    if (modulators.GetNumChildren() > 0)
        modulators.DeleteChildObject(0, modulators.GetNumChildren(), DIRECT);
    SetModulationMatrix(nullptr);
}

void AudioTrackBase::SetContext(MixerPerformance* performance)
{
    Track::SetContext(performance);
    mEffectRack.GetInsertEffects().SetPerformance(performance);
}

int AudioTrackBase::GetNumInsertEffects()
{
    return mEffectRack.GetInsertEffects().GetNumChildren();
}

SoundingTrackData* AudioTrackBase::CreateSoundingTrackData(bool initialState)
{
    return new SoundingAudioTrackData(*this, initialState, &GetTrackChannelValues());
}

void AudioTrackBase::Activate()
{
    SoundingTrackData* data = GetCurrentSoundingData();
    if (data == nullptr)
        return;
    GetModulators().ActivateModulators(&data->GetCurrentValues());
    // Data that is also the rack's own sounding data is handed over directly; for other data the
    // rack gets only the performance slot.
    if (auto* rackData = dynamic_cast<TrackEffectRack::SoundingData*>(data))
        mEffectRack.Activate(*rackData);
    else
        mEffectRack.Activate(data->GetPerformanceSlot());
}

void AudioTrackBase::Deactivate()
{
    mEffectRack.Deactivate();
    GetModulators().DeactivateModulators();
}

void AudioTrackBase::ProcessSubRate()
{
    GetModulators().ProcessSubRate();
}

void AudioTrackBase::ProcessTrackEffects()
{
    SoundingTrackData* data = GetCurrentSoundingData();
    if (data != nullptr && data->IsRunning())
        mEffectRack.ProcessBlock();
}

bool AudioTrackBase::IsTrackEnabled() const
{
    return const_cast<AudioTrackBase*>(this)->GetEnable().IsOn();
}

bool AudioTrackBase::ReportActivationFailure(const char* message)
{
    // The performance gets the report with this track as its source; outside one, the Track
    // version handles it.
    if (MixerPerformance* performance = GetTrackPerformance())
        return performance->ReportActivationFailure(this, message);
    return Track::ReportActivationFailure(this, message);
}

} // namespace Quorvane
