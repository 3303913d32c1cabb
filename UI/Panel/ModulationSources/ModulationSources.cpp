/*
 * Turns modulation source ids into display names and builds ordered lists of them for selection.
 * The constructor fills a map of fixed names, which a subclass can extend or override with
 * SetName, and GetName falls back on computed control change names. List building goes through
 * MakeSourceEntry, so entries carry the name valid at that moment. AddAllSources fixes the order
 * of the groups, while the subclass supplies the contents of most of them.
 */
#include "UI/Panel/ModulationSources/ModulationSources.h"

#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane::CommonPanel {

namespace Id = ModulationSourceId;

ModulationSources::ModulationSources()
{
    mNames = {
        {Id::kOff, "Off"},
        {Id::kTempo, "Tempo"},
        {Id::kPerformanceNoteCount, "Perf #of Notes"},
        {Id::kPerformanceVoiceCount, "Perf #of Voices"},
        {Id::kFirstUnipolarController, "Mod Wheel CC 1"},
        {Id::kFirstChannel + 64, "Damper CC 64"},
        {Id::kFirstChannel + 65, "Porta. CC 65"},
        {Id::kFirstChannel + 66, "Sostenuto CC66"},
        {Id::kFirstChannel + 67, "Soft Pedal CC67"},
        {Id::kPitchBend, "Pitch Bend"},
        {Id::kAftertouch, "Aftertouch"},
        {Id::kPolyAftertouch, "Poly Aftertouch"},
        {Id::kGate, "Gate"},
        {Id::kGatePlusDamper, "Gate + Damper"},
        {Id::kNoteOnTrigger, "Note-On Trig"},
        {Id::kNoteOnTriggerPlusDamper, "NoteTrig+Damp"},
        {Id::kProgramNoteCount, "Prog #of Notes"},
        {Id::kProgramVoiceCount, "Prog #of Voices"},
        {Id::kNoteNumber, "Note Number"},
        {Id::kVelocity, "Velocity"},
        {Id::kExpVelocity, "Exponential Vel"},
        {Id::kReleaseVelocity, "Release Vel"},
        {256, "Reverb Edit 1"},
        {257, "Reverb Edit 2"},
        {258, "Reverb Edit 3"},
        {293, "Pre FX Edit 1"},
        {294, "Pre FX Edit 2"},
        {295, "Pre FX Edit 3"},
        {296, "Mod FX Edit 1"},
        {297, "Mod FX Edit 2"},
        {298, "Mod FX Edit 3"},
        {299, "Delay Edit 1"},
        {300, "Delay Edit 2"},
        {301, "Delay Edit 3"},
        {Id::kPolyLegato, "Poly Legato"},
        {Id::kFirstPerformanceVectorEG, "Vector Env C"},
        {Id::kFirstPerformanceVectorEG + 1, "Vector Env A"},
        {Id::kFirstPerformanceVectorEG + 2, "Vector Env B"},
        {Id::kFirstPerformanceVectorEG + 3, "Vector Env D"},
    };
}

// The map is searched first, so a fixed name wins over the number rules. Without one, id 14 gives
// 14 - 4 = "CC 10 (+)".
std::string ModulationSources::GetName(std::int32_t id) const
{
    const auto found = mNames.find(id);
    if (found != mNames.end())
        return found->second;
    if (id >= Id::kFirstChannel && id <= Id::kLastUnipolarController)
        return "CC " + std::to_string(id - Id::kFirstChannel) + " (+)";
    // Bipolar ids start at control change 1, not 0, hence the offset one below the first id: 134 -
    // 123 gives "CC 11 (+/-)".
    if (id >= Id::kFirstBipolarController && id <= Id::kLastBipolarController)
        return "CC " + std::to_string(id - (Id::kFirstBipolarController - 1)) + " (+/-)";
    return "Bug- please report";
}

void ModulationSources::Append(ModulationSourceList& list, std::initializer_list<std::int32_t> ids, bool clear) const
{
    if (clear)
        list.clear();
    for (std::int32_t id : ids)
        list.push_back(MakeSourceEntry(id));
}

// Empties the list at most once, up front. Each group is then called with clear off, as it would
// otherwise erase the groups before it. Controller, knob and control change sources are not part
// of this list, so a page that wants them adds them itself.
void ModulationSources::AddAllSources(ModulationSourceList& list, bool withPolyLegato, bool withProgramCounts, bool clear)
{
    if (clear)
        list.clear();
    AddEnvelopeSources(list, false);
    AddLfoSources(list, false);
    AddKeyTrackSources(list, false);
    AddModProcessorSources(list, false);
    AddStepSequencerSources(list, false);
    AddGlobalSources(list, withPolyLegato, withProgramCounts, false);
}

void ModulationSources::AddGlobalSources(ModulationSourceList& list, bool withPolyLegato, bool withProgramCounts,
                                         bool clear) const
{
    // Only this first call may clear; the optional groups below must append behind it.
    Append(list, {Id::kTempo, Id::kPerformanceNoteCount, Id::kPerformanceVoiceCount}, clear);
    if (withProgramCounts)
        Append(list, {Id::kProgramNoteCount, Id::kProgramVoiceCount}, false);
    if (withPolyLegato)
        Append(list, {Id::kPolyLegato}, false);
}

void ModulationSources::AddVectorEnvelopeSources(ModulationSourceList& list, bool clear) const
{
    // Out of numerical order on purpose: the ids run C, A, B, D, and this order makes the rows
    // read A, B, C, D.
    Append(list, {440, 441, 439, 442}, clear);
}

void ModulationSources::AddUnipolarControlChangeSources(ModulationSourceList& list, bool clear) const
{
    if (clear)
        list.clear();
    // Starts one above the first channel id, so control change 0 is not offered although GetName
    // can name it. Both ends are included.
    for (std::int32_t id = Id::kFirstUnipolarController; id <= Id::kLastUnipolarController; ++id)
        list.push_back(MakeSourceEntry(id));
}

void ModulationSources::AddBipolarControlChangeSources(ModulationSourceList& list, bool clear) const
{
    if (clear)
        list.clear();
    for (std::int32_t id = Id::kFirstBipolarController; id <= Id::kLastBipolarController; ++id)
        list.push_back(MakeSourceEntry(id));
}

} // namespace Quorvane::CommonPanel
