/*
 * Narrows the four-segment envelope of EGBase to attack, decay, sustain and release. The level of
 * the slope group serves as the sustain level: the decay aims at it through GetStageLevels, and
 * AdvanceStage goes from the decay to EnterSustain without passing the slope. Parameters that the
 * message does not carry get their values from SetDefaultValues, which therefore runs in the
 * constructor and before each read.
 */
#include "SubRate/Components/Modulator/EG/AdsrEG.h"

#include <algorithm>

#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace Quorvane {

AdsrEG::AdsrEG(const char* name, ModulationContext* context, int stepInterval, bool bipolarLevels,
               bool atNoteOnOption)
    : TypedStorableObjectBase(name, context, stepInterval, bipolarLevels, atNoteOnOption)
{
    // The order of these calls is the order of the children. Parameters left out here still exist
    // in the base and are still read by it.
    AddChildObject(&GetTime(kAttackGroup));
    AddChildObject(&GetCurve(kAttackGroup));
    AddChildObject(&GetTime(kDecayGroup));
    AddChildObject(&GetCurve(kDecayGroup));
    AddChildObject(&GetLevel(kSlopeGroup));
    AddChildObject(&GetTime(kReleaseGroup));
    AddChildObject(&GetCurve(kReleaseGroup));
    // The constructor of a base runs its own version only; this one runs
    // the ADSR's.
    AdsrEG::SetDefaultValues();
}

void AdsrEG::SetDefaultValues()
{
    // The base sets times, curves and the start level but none of the four levels, so all of those
    // are set below.
    EGBase::SetDefaultValues();
    SetDirect(GetTime(kAttackGroup), 20);
    SetDirect(GetTime(kDecayGroup), 20);
    // With a stored slope time of 0, the base's StartLane can pass over the slope as well when
    // attack and decay take no time.
    SetDirect(GetTime(kSlopeGroup), 0);
    SetDirect(GetTime(kReleaseGroup), 40);
    SetDirect(GetCurve(kAttackGroup), 3);
    SetDirect(GetCurve(kDecayGroup), 6);
    SetDirect(GetCurve(kSlopeGroup), 0);
    SetDirect(GetCurve(kReleaseGroup), 6);
    SetDirect(GetStartLevelParameter(), 0);
    SetDirect(GetLevel(kAttackGroup), 100);
    SetDirect(GetLevel(kDecayGroup), 50);
    SetDirect(GetLevel(kSlopeGroup), 50);
    SetDirect(GetLevel(kReleaseGroup), 0);
}

Float4 AdsrEG::GetStageLevels(int stage, const ModulationSourceData& data)
{
    // Going through the sustain stage, not straight to the parameter, gives the decay the same
    // macro offset and modulation as the held level, so there is no step where the two meet.
    if (stage == kDecay)
        return GetStageLevels(kSustain, data);
    return EGBase::GetStageLevels(stage, data);
}

void AdsrEG::AdvanceStage(const ModulationSourceData& data, EGSubRateParams& params, int lane)
{
    const int l = lane & 3;
    if (params.stage[l] != kDecay) {
        EGBase::AdvanceStage(data, params, lane);
        return;
    }
    // Puts the output on the segment's end, for example 1.0 + (-0.5) = 0.5, before EnterSustain,
    // which may begin a release that starts from this output.
    params.outputs[0].value[l] = std::min(std::max(params.startLevel[l] + params.levelChange[l], -1.0f), 1.0f);
    EnterSustain(data, params, lane);
}

void AdsrEG::WriteToMessage(ZarnProtocolMessage::ADSR& message)
{
    GetTime(kAttackGroup).StoreValue(*message.mutable_attack_time_secs());
    GetTime(kDecayGroup).StoreValue(*message.mutable_decay_time_secs());
    GetLevel(kSlopeGroup).StoreValue(*message.mutable_sustain_level_percent());
    GetTime(kReleaseGroup).StoreValue(*message.mutable_release_time_secs());
    GetCurve(kAttackGroup).StoreValue(*message.mutable_attack_curve());
    GetCurve(kDecayGroup).StoreValue(*message.mutable_decay_curve());
    GetCurve(kReleaseGroup).StoreValue(*message.mutable_release_curve());
    GetTrigger().WriteToMessage(*message.mutable_trigger());
}

void AdsrEG::ReadFromMessage(const ZarnProtocolMessage::ADSR& message)
{
    SetDefaultValues();
    GetTime(kAttackGroup).RecallValue(message.attack_time_secs());
    GetTime(kDecayGroup).RecallValue(message.decay_time_secs());
    GetLevel(kSlopeGroup).RecallValue(message.sustain_level_percent());
    GetTime(kReleaseGroup).RecallValue(message.release_time_secs());
    GetCurve(kAttackGroup).RecallValue(message.attack_curve());
    GetCurve(kDecayGroup).RecallValue(message.decay_curve());
    GetCurve(kReleaseGroup).RecallValue(message.release_curve());
    // For a modulator message without an envelope, adsr() returns the default instance, and the
    // trigger stays as it was.
    if (&message != &ZarnProtocolMessage::ADSR::default_instance() && message.has_trigger())
        GetTrigger().ReadFromMessage(message.trigger());
}

void AdsrEG::WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message)
{
    WriteToMessage(*message.mutable_adsr());
}

void AdsrEG::ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message)
{
    ReadFromMessage(message.adsr());
}

void AdsrEG::Store(ZarnProtocolMessage::ADSR& message) const
{
    const_cast<AdsrEG*>(this)->WriteToMessage(message);
}

void AdsrEG::Recall(const ZarnProtocolMessage::ADSR& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
