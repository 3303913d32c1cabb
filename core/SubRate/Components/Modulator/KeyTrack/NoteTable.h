#pragma once

#include <array>

#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/KeyTrack/NoteTable.pb.h"
#include "SubRate/Components/Modulator/ModulatorBase.h"

namespace Quorvane {

// The note table model: one signed percentage per MIDI note; output 0 of a
// lane is the entry of the lane's note as a fraction (hundredths of a
// percent x 0.0001, so -100 % .. 100 % give -1 .. 1). The entry's own value
// is read; its modulations do not take part in the lookup.
//
// Children: 128 entries named after their notes ("C-1" for note 0, "C4" for
// 60, "G9" for 127) on "PercentHundredths Signed", default 0. A lane is
// looked up when it restarts; a step looks the lanes of its mask up again
// only when some lane's note differs from the notes of the last lookup, so
// an edit shows at the next restart or note change of the vector.
//
// Type text "Note Table", category KeyTrack, fixed cost 400; stored as the
// NoteTable message.
//
// Threads: entries are edited on the control side under the object-tree
// lock; ProcessSubRate and RestartLane read their values without locks and
// allocate nothing.
class NoteTable : public TypedStorableObjectBase<ZarnProtocolMessage::NoteTable, ModulatorBase> {
public:
    static constexpr int kNoteCount = 128;

    NoteTable(ModulationContext* context, int stepInterval);

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override;
    const char* GetTypeName() const override { return "Note Table"; }
    int GetSourceCategory() const override { return kSourceCategoryKeyTrack; }
    void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) override;
    std::uint32_t GetFixedCost() const override { return 400; }
    void RestartLane(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, int lane) override;

    void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) override;
    void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) override;

    // The stored form: exactly 128 elements, note 0 first (existing
    // elements are reused). Reading sets every entry to 0 (their
    // modulations stay), then entry i from element i with its modulations;
    // elements past the 128th are ignored.
    void WriteToMessage(ZarnProtocolMessage::NoteTable& message);
    void ReadFromMessage(const ZarnProtocolMessage::NoteTable& message);
    void Store(ZarnProtocolMessage::NoteTable& message) const override;
    void Recall(const ZarnProtocolMessage::NoteTable& message) override;

    IntParameter& GetEntry(int note) { return mEntries[static_cast<std::size_t>(note)]; }
    // The entry's name: "C-1" .. "G9".
    static const char* GetEntryName(int note);

private:
    // The output of one entry.
    float EntryValue(int note) const;

    std::array<IntParameter, kNoteCount> mEntries;
};

} // namespace Quorvane
