/*
 * Publishes the stage groups of EGBase as child parameters and moves them to and from the EG
 * message, where a group's number is also the index of its stage entry. Store, Recall and the two
 * modulator message methods all end in WriteToMessage or ReadFromMessage. A flag fixed at
 * construction says whether the Release level is a child, and the constructor, the writer and the
 * reader all follow it.
 */
#include "SubRate/Components/Modulator/EG/GeneralEG.h"

#include <algorithm>

#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Modulation/Modulation.pb.h"

namespace Quorvane {

GeneralEG::GeneralEG(ModulationContext* context, int stepInterval, bool atNoteOnOption, const char* name,
                     bool bipolarLevels, bool releaseLevelIsChild)
    : TypedStorableObjectBase(name, context, stepInterval, bipolarLevels, atNoteOnOption),
      mReleaseLevelIsChild(releaseLevelIsChild)
{
    AddChildObject(&GetStartLevelParameter());
    for (int group = kAttackGroup; group <= kReleaseGroup; ++group) {
        AddChildObject(&GetTime(group));
        AddChildObject(&GetCurve(group));
        // The Release level exists in EGBase even when it is not a child; SetDefaultValues then
        // sets it to 0.
        if (group != kReleaseGroup || releaseLevelIsChild)
            AddChildObject(&GetLevel(group));
    }
    GeneralEG::SetDefaultValues();
}

void GeneralEG::SetDefaultValues()
{
    EGBase::SetDefaultValues();
    SetDirect(GetLevel(kAttackGroup), 100);
    SetDirect(GetLevel(kDecayGroup), 0);
    SetDirect(GetLevel(kSlopeGroup), 0);
    SetDirect(GetLevel(kReleaseGroup), 0);
}

void GeneralEG::WriteToMessage(ZarnProtocolMessage::EG& message)
{
    GetStartLevelParameter().StoreValue(*message.mutable_start_level_signed_percent());
    for (int group = kAttackGroup; group <= kReleaseGroup; ++group) {
        // Entries already present are reused and missing ones appended in ascending order, which
        // keeps index and group equal. A message with two entries gains those for Slope and
        // Release.
        ZarnProtocolMessage::EG::EGStage* stage =
            group < message.stage_size() ? message.mutable_stage(group) : message.add_stage();
        GetTime(group).StoreValue(*stage->mutable_time_seconds());
        GetCurve(group).StoreValue(*stage->mutable_curve());
        // A reused entry may carry an old level, so it is cleared when the Release level is not a
        // child.
        if (group != kReleaseGroup || mReleaseLevelIsChild)
            GetLevel(group).StoreValue(*stage->mutable_level_signed_percent());
        else
            stage->clear_level_signed_percent();
    }
    GetTrigger().WriteToMessage(*message.mutable_trigger());
}

void GeneralEG::ReadFromMessage(const ZarnProtocolMessage::EG& message)
{
    // The first loop skips a Release level that is not a child, so that level relies on this
    // reset.
    SetDefaultValues();
    GetStartLevelParameter().RecallValue(message.start_level_signed_percent());
    const int count = message.stage_size();
    for (int group = kAttackGroup; group < std::min(count, 4); ++group) {
        const ZarnProtocolMessage::EG::EGStage& stage = message.stage(group);
        GetTime(group).RecallValue(stage.time_seconds());
        GetCurve(group).RecallValue(stage.curve());
        if (group != kReleaseGroup || mReleaseLevelIsChild)
            GetLevel(group).RecallValue(stage.level_signed_percent());
    }
    // The stages a short message leaves out have no time, curve or level.
    const ZarnProtocolMessage::ModulationList none;
    // With two entries this zeroes Slope and Release; with four or more it does not run.
    for (int group = std::max(count, 0); group <= kReleaseGroup; ++group) {
        IntParameter* parameters[3] = {&GetTime(group), &GetCurve(group), &GetLevel(group)};
        for (IntParameter* parameter : parameters) {
            SetDirect(*parameter, 0);
            parameter->RecallModulations(none);
        }
    }
    GetTrigger().ReadFromMessage(message.trigger());
}

void GeneralEG::WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message)
{
    WriteToMessage(*message.mutable_eg());
}

// Without an EG part, protobuf hands over an empty message, so every stage is zeroed and the
// Attack Level ends at 0, not at its default of 100.
void GeneralEG::ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message)
{
    ReadFromMessage(message.eg());
}

void GeneralEG::Store(ZarnProtocolMessage::EG& message) const
{
    const_cast<GeneralEG*>(this)->WriteToMessage(message);
}

void GeneralEG::Recall(const ZarnProtocolMessage::EG& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
