/*
 * Runs a track's insert effects and EQ as one unit on the mixer channel its sounding data holds.
 * Activation looks the mixer up once, and each block then fetches the channel, its record and its
 * EQ meters afresh. Storage passes through the same two parts, with the insert effects first.
 */
#include "SubRate/Mixer/TrackEffectRack.h"

#include "Engine/Context/Context.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/EffectRackStorage.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerChannelBlock.h"

namespace Quorvane {

TrackEffectRack::TrackEffectRack(const char* name, EffectRackTrack* track, Object* owner)
    : TypedStorableObjectBase(name), mEQ(track), mInsertEffects(kTrackRackKind, true, owner)
{
    // The order of these calls sets the child order; the members are declared the other way round.
    AddChildObject(&mInsertEffects);
    AddChildObject(&mEQ);
}

TrackEffectRack::~TrackEffectRack() = default;

void TrackEffectRack::SetTrack(EffectRackTrack* track, Object* owner)
{
    mInsertEffects.SetOwner(owner);
    mEQ.SetTrack(track);
}

FixedCostTriple TrackEffectRack::GetFixedCost() const
{
    FixedCostTriple cost = mInsertEffects.GetFixedCost();
    // Only the mixer part of the triple grows by the EQ's cost; the rest stays as the insert
    // effects report it.
    cost.mixerCost += mEQ.GetHeldCost();
    return cost;
}

void TrackEffectRack::Activate(SoundingData& data)
{
    mSoundingData = &data;
    // The context's component lookup is lock-free; the mixer outlives every
    // sounding track.
    mMixer = Mixer::Find(GetContext());
    mInsertEffects.Activate(data.GetSoundingSlot());
    mEQ.Activate();
    mActive = true;
}

void TrackEffectRack::Activate(int performanceSlot)
{
    // Clearing both pointers makes the parameterless ProcessBlock return at once, even after an
    // earlier activation with sounding data. The overload that is handed a channel block still
    // works.
    mSoundingData = nullptr;
    mMixer = nullptr;
    mInsertEffects.Activate(performanceSlot);
    mEQ.Activate();
    mActive = true;
}

void TrackEffectRack::Deactivate()
{
    mInsertEffects.Deactivate();
    mEQ.Deactivate();
    mSoundingData = nullptr;
    mMixer = nullptr;
    mActive = false;
}

void TrackEffectRack::ProcessBlock()
{
    SoundingData* data = mSoundingData;
    if (data == nullptr || mMixer == nullptr)
        return;
    // Read in every block, so a channel the data gains or loses takes effect in the next pass
    // without a new activation. The range check also catches kNoChannel (-1).
    const int channel = data->GetMixerChannel();
    if (channel < 0 || channel >= Mixer::kChannelCount)
        return;
    const EffectSlotMeter* meters = mMixer->GetBuffers().GetChannelState(channel).eq.meters.data();
    ProcessBlock(data->GetRackVoiceVector(), mMixer->GetChannelRecord(channel), meters);
}

void TrackEffectRack::ProcessBlock(const ModulationSourceData* voices, MixerChannelBlock& channel,
                                   const EffectSlotMeter* meters)
{
    mInsertEffects.ComputeSubrate(voices, channel.chain);
    mEQ.ComputeSubRate(voices, channel.eq, meters);
}

void TrackEffectRack::WriteToMessage(Message& message)
{
    EffectRackStorage::WriteInsertEffects(mInsertEffects, message);
    mEQ.WriteToMessage(*message.mutable_eq());
}

void TrackEffectRack::ReadFromMessage(const Message& message)
{
    EffectRackStorage::ReadInsertEffects(mInsertEffects, message);
    mEQ.ReadFromMessage(message.eq());
}

void TrackEffectRack::Store(Message& message) const
{
    // The cast is needed because WriteToMessage is not const, while the storage interface is.
    const_cast<TrackEffectRack*>(this)->WriteToMessage(message);
}

void TrackEffectRack::Recall(const Message& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
