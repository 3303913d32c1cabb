#include "SubRate/Mixer/TrackEffectRack.h"

#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Mixer/EffectRackStorage.h"
#include "SubRate/Mixer/MixerChannelBlock.h"

namespace Quorvane {

TrackEffectRack::TrackEffectRack(const char* name, EffectRackTrack* track, Object* owner)
    : TypedStorableObjectBase(name), mEQ(track), mInsertEffects(kTrackRackKind, true, owner)
{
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
    cost.mixerCost += mEQ.GetHeldCost();
    return cost;
}

void TrackEffectRack::Activate(int performanceSlot)
{
    mInsertEffects.Activate(performanceSlot);
    mEQ.Activate();
}

void TrackEffectRack::Deactivate()
{
    mInsertEffects.Deactivate();
    mEQ.Deactivate();
}

void TrackEffectRack::ProcessBlock(SoundingVoiceVector* voices, MixerChannelBlock& channel,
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
    const_cast<TrackEffectRack*>(this)->WriteToMessage(message);
}

void TrackEffectRack::Recall(const Message& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
