/*
 * Names the product's modulation sources and appends them to lists in groups. The constructor
 * fills the name table by id, and the group methods put the same ids into a caller's list. Slot
 * and Component work out the ids for both, which keeps names and groups in step. AddAllSources
 * chains several of the groups and ends with the global sources.
 */
#include "Products/Tessal8/MainLib/Panel/ModulationSources/Tessal8ModulationSources.h"

#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane::Tessal8Panel {

namespace Id = ModulationSourceId;
using CommonPanel::ModulationSourceList;

namespace {

// The first output of voice modulator slot `slot` and of voice component
// `component`: four ids each.
constexpr std::int32_t Slot(int slot)
{
    // The first slot's id is 703, so Slot(4), the filter LFO, is 703 + 16 = 719.
    return Id::kFirstPatchVoiceModulator + 4 * slot;
}
constexpr std::int32_t Component(int component)
{
    // Component(0) is 831, so Component(2) is 831 + 8 = 839.
    return Id::kFirstVoiceModelSource + 4 * component;
}

// The first three performance macros are not knobs, whereas the program's knobs begin at its first
// macro.
constexpr std::int32_t kFirstPerformanceKnob = Id::kFirstPerformanceMacro + 3;  // 259
constexpr std::int32_t kFirstProgramKnob = Id::kFirstProgramMacro;              // 277

} // namespace

Tessal8ModulationSources::Tessal8ModulationSources()
{
    // In this order: a later name of an id replaces an earlier one.
    SetName(Id::kFirstBipolarController + 15, "VectrJSX CC 16");
    SetName(Id::kFirstBipolarController + 16, "VectrJSY CC 17");
    // The order is that of the ids: entry k names kFirstProgramKnob + k, so the last one names
    // 284.
    static const char* const kProgramKnobs[8] = {"Master Knob", "Timing Knob", "Sample Knob", "Pitch Knob",
                                                 "Shape Knob",  "Gate Knob",   "StepSeq Knob", "Speed Knob"};
    for (int k = 0; k < 8; ++k)
        SetName(kFirstProgramKnob + k, kProgramKnobs[k]);
    // Same knob order as above, so that knob k means the same control in both sets.
    static const char* const kPerformanceKnobs[8] = {"Master PrfKnob", "Timing PrfKnob", "Sample PrfKnob", "Pitch PrfKnob",
                                                     "Shape PrfKnob",  "Gate PrfKnob",   "StpSq PrfKnob",  "Speed PrfKnob"};
    for (int k = 0; k < 8; ++k)
        SetName(kFirstPerformanceKnob + k, kPerformanceKnobs[k]);
    // The numbers are places in the patch, not groups: the amp envelope is a component while the
    // other two envelopes are slots.
    SetName(Slot(2), "Filter Env");
    SetName(Component(0), "Amp Env");
    SetName(Slot(3), "Pitch Env");
    SetName(Slot(4), "Filter LFO");
    SetName(Slot(5), "Amp LFO");
    SetName(Slot(6), "Pitch LFO");
    SetName(Slot(7), "Pan LFO");
    SetName(Slot(0), "Filter Keytrack");
    SetName(Slot(1), "Amp Keytrack");
    SetName(Slot(8), "Mod Process 1");
    SetName(Slot(9), "Mod Process 2");
    SetName(Component(1), "Step Seq Lane");
    SetName(Component(2), "Step Pulse");
}

void Tessal8ModulationSources::AddAllSources(ModulationSourceList& list, bool withPolyLegato, bool withProgramCounts,
                                             bool clear)
{
    // Cleared once here; the groups below get false, since clearing in one of them would drop
    // those added before it.
    if (clear)
        list.clear();
    AddEnvelopeSources(list, false);
    // This group is not overridden by this class, so the inherited one is used.
    AddVectorEnvelopeSources(list, false);
    AddLfoSources(list, false);
    AddKeyTrackSources(list, false);
    AddModProcessorSources(list, false);
    AddStepSequencerSources(list, false);
    // The only step that uses the two "with" flags.
    AddSourceRange(list, withPolyLegato, withProgramCounts, false);
}

void Tessal8ModulationSources::AddControllerSources(ModulationSourceList& list, bool clear)
{
    // The two bipolar entries are the joystick's ids 139 and 140, which the constructor names.
    Append(list,
           {Id::kOff, Id::kFirstUnipolarController, Id::kFirstBipolarController + 15, Id::kFirstBipolarController + 16,
            Id::kFirstChannel + 64, Id::kPitchBend, Id::kVelocity, Id::kExpVelocity, Id::kReleaseVelocity, Id::kGate,
            Id::kGatePlusDamper, Id::kNoteOnTrigger, Id::kNoteOnTriggerPlusDamper, Id::kNoteNumber, Id::kAftertouch,
            Id::kPolyAftertouch},
           clear);
}

void Tessal8ModulationSources::AddKnobSources(ModulationSourceList& list, bool clear)
{
    if (clear)
        list.clear();
    // Both runs go through MakeSourceEntry one id at a time, giving sixteen entries.
    for (int k = 0; k < 8; ++k)
        list.push_back(MakeSourceEntry(kFirstPerformanceKnob + k));
    for (int k = 0; k < 8; ++k)
        list.push_back(MakeSourceEntry(kFirstProgramKnob + k));
}

void Tessal8ModulationSources::AddLfoSources(ModulationSourceList& list, bool clear)
{
    Append(list, {Slot(4), Slot(5), Slot(6), Slot(7)}, clear);
}

void Tessal8ModulationSources::AddEnvelopeSources(ModulationSourceList& list, bool clear)
{
    // Kept in the order filter, amp, pitch, although the ids do not ascend.
    Append(list, {Slot(2), Component(0), Slot(3)}, clear);
}

void Tessal8ModulationSources::AddKeyTrackSources(ModulationSourceList& list, bool clear)
{
    Append(list, {Slot(0), Slot(1)}, clear);
}

void Tessal8ModulationSources::AddModProcessorSources(ModulationSourceList& list, bool clear)
{
    Append(list, {Slot(8), Slot(9)}, clear);
}

void Tessal8ModulationSources::AddStepSequencerSources(ModulationSourceList& list, bool clear)
{
    // Component 0 is left out because it is the amp envelope, listed with the envelopes.
    Append(list, {Component(1), Component(2)}, clear);
}

} // namespace Quorvane::Tessal8Panel
