#include "Bank/AudioTrackBase.h"

#include "Bank/DynamicTrack.h"

namespace Quorvane {

namespace {

// The modulation context of the track's performance (none outside one).
ModulationContext* FindPerformanceContext(DynamicTrack* owner)
{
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
    // The modulators go while the matrix and the parameters they modulate
    // are still there.
    CommonModulatorList& modulators = GetModulators();
    if (modulators.GetNumChildren() > 0)
        modulators.DeleteChildObject(0, modulators.GetNumChildren(), DIRECT);
    SetModulationMatrix(nullptr);
}

int AudioTrackBase::GetNumInsertEffects()
{
    return mEffectRack.GetInsertEffects().GetNumChildren();
}

bool AudioTrackBase::IsTrackEnabled() const
{
    return const_cast<AudioTrackBase*>(this)->GetEnable().IsOn();
}

bool AudioTrackBase::ReportActivationFailure(const char* message)
{
    if (MixerPerformance* performance = GetTrackPerformance())
        return performance->ReportActivationFailure(this, message);
    GetEnable().SetValue(ParameterValue(std::int32_t{0}), DIRECT);
    return true;
}

} // namespace Quorvane
