/*
 * Saves and restores an aux track by passing each part of the message to the component that owns
 * it.
 */
#include "Bank/AuxTrack.h"

namespace Quorvane {

AuxTrack::AuxTrack(DynamicTrack* owner, const char* name) : TypedStorableObjectBase(owner, name) {}

void AuxTrack::Store(Message& message) const
{
    // The getters are not const, hence the cast.
    auto& self = const_cast<AuxTrack&>(*this);
    StoreCommon(*message.mutable_common());
    // Emptied first, so modulators left in a reused message cannot mix with those written next.
    message.clear_modulator();
    self.GetModulators().WriteToMessage(*message.mutable_modulator());
    self.GetEffectRack().Store(*message.mutable_effect_rack());
    self.GetMixerMidiControl().WriteToMessage(*message.mutable_mixer_midi_control());
}

void AuxTrack::Recall(const Message& message)
{
    // The modulators first: the common part's modulations may refer to them.
    GetModulators().ReadFromMessage(message.modulator());
    RecallCommon(message.common());
    GetEffectRack().Recall(message.effect_rack());
    GetMixerMidiControl().ReadFromMessage(message.mixer_midi_control());
}

} // namespace Quorvane
