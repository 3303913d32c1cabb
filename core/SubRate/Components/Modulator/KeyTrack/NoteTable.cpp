/*
 * Gives each of the 128 MIDI notes its own stored output value and looks up the value for the note
 * in each lane. A lane restart writes one lane and remembers its note; the regular step compares
 * the current notes with those remembered and does the lookup only if one differs. Saving writes
 * the entries in note order, so an entry's position in the message is its note number.
 */
#include "SubRate/Components/Modulator/KeyTrack/NoteTable.h"

#include <algorithm>
#include <string>

#include "Engine/Context/LaneMask.h"
#include "Parameter/Catalogue/MidiKeyParameterDescriptor.h"
#include "Parameter/Catalogue/NoteTableDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/Modulator/KeyTrack/NoteTableSubRateParams.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace Quorvane {

namespace {

const std::array<std::string, NoteTable::kNoteCount>& EntryNames()
{
    // Built on the first call and kept for the rest of the program, because GetEntryName hands out
    // pointers into these strings.
    static const std::array<std::string, NoteTable::kNoteCount> names = [] {
        std::array<std::string, NoteTable::kNoteCount> made;
        for (int note = 0; note < NoteTable::kNoteCount; ++note)
            made[static_cast<std::size_t>(note)] = MidiKeyParameterDescriptor::KeyToText(note);
        return made;
    }();
    return names;
}

} // namespace

NoteTable::NoteTable(ModulationContext* context, int stepInterval)
    : TypedStorableObjectBase("Note Table", context, stepInterval)
{
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors()).percentHundredthsSigned;
    for (int note = 0; note < kNoteCount; ++note)
        AddParameter(&GetEntry(note), GetEntryName(note), &percent, ParameterValue(std::int32_t{0}));
}

const char* NoteTable::GetEntryName(int note)
{
    // An out-of-range note gets the name of the nearest valid one instead of reading past the
    // array.
    return EntryNames()[static_cast<std::size_t>(std::clamp(note, 0, kNoteCount - 1))].c_str();
}

ModulatorBaseSubRateParams* NoteTable::CreateSubRateParams(void* memory)
{
    return ConstructSubRateParams<NoteTableSubRateParams>(memory);
}

float NoteTable::EntryValue(int note) const
{
    // The index is not checked here, so callers must bring the note into 0 .. 127 first.
    return static_cast<float>(mEntries[static_cast<std::size_t>(note)].GetIntValue()) * kNoteTableOutputScale;
}

void NoteTable::RestartLane(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, int lane)
{
    auto& block = static_cast<NoteTableSubRateParams&>(params);
    const int l = lane & 3;
    // The low byte of the note number; 128 .. 255 read as 127.
    const int note = std::min(data.GetNoteNumbers().GetLane(l) & 0xFF, kNoteCount - 1);
    block.outputs[0].value[l] = EntryValue(note);
    block.outputs[0].companion[l] = 0.0f;
    // Remembering the note lets the next step skip the lookup if nothing else has changed.
    block.lastNotes[l] = note;
}

void NoteTable::ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask)
{
    auto& block = static_cast<NoteTableSubRateParams&>(params);
    const Int4 notes = data.GetNoteNumbers();
    const Int4 same = CompareEqual(notes, Int4::Load(block.lastNotes));
    // All four bits set means that every lane still has its last note. The outputs then stay as
    // they are, and neither the mask nor the entries are read.
    if (LaneMaskBits(same.AsFloat4()) == 0xFu)
        return;
    float looked[4];
    // One changed note refreshes all four lanes, so the unchanged ones also pick up edited
    // entries.
    for (int lane = 0; lane < 4; ++lane)
        looked[lane] = EntryValue(std::clamp(notes.GetLane(lane), 0, kNoteCount - 1));
    // Lanes outside the mask become 0.
    block.SetValue(0, And(laneMask, Float4::Load(looked)));
    block.SetCompanion(0, Float4());
    // The notes are stored as received, not clamped, so that a steady note of 130 compares equal
    // next time although it reads entry 127.
    notes.Store(block.lastNotes);
}

void NoteTable::WriteToMessage(ZarnProtocolMessage::NoteTable& message)
{
    auto& elements = *message.mutable_table_value_signed_percent();
    // A reused message may already hold elements: extra ones are removed, existing ones
    // overwritten and missing ones added, which leaves exactly 128.
    while (elements.size() > kNoteCount)
        elements.RemoveLast();
    for (int note = 0; note < kNoteCount; ++note) {
        ZarnProtocolMessage::FloatParameter* element = note < elements.size() ? elements.Mutable(note) : elements.Add();
        GetEntry(note).StoreValue(*element);
    }
}

void NoteTable::ReadFromMessage(const ZarnProtocolMessage::NoteTable& message)
{
    // Clearing first means that a short list leaves no old values behind: with three stored
    // elements, notes 0 to 2 are recalled and the others stay 0.
    for (int note = 0; note < kNoteCount; ++note)
        GetEntry(note).SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    // Elements beyond the 128th are ignored.
    const int count = std::min(message.table_value_signed_percent_size(), kNoteCount);
    for (int note = 0; note < count; ++note)
        GetEntry(note).RecallValue(message.table_value_signed_percent(note));
}

void NoteTable::WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message)
{
    WriteToMessage(*message.mutable_note_table());
}

void NoteTable::ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message)
{
    // A message without a note table reads as an empty list, which sets all the entries to 0.
    ReadFromMessage(message.note_table());
}

void NoteTable::Store(ZarnProtocolMessage::NoteTable& message) const
{
    const_cast<NoteTable*>(this)->WriteToMessage(message);
}

void NoteTable::Recall(const ZarnProtocolMessage::NoteTable& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
