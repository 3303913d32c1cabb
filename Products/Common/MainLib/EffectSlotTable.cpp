/*
 * Keeps the constant lists of effects that each slot family accepts and the labels of the three
 * edit knobs for each effect. The family rows stay static arrays, while the label rows are copied
 * into a map at construction for lookup by name. Conforming a slot resolves its type to a display
 * name through the algorithm registry, compares that with the names of one row, and loads the
 * preset of the row's first entry when nothing matches. Names are the link between these steps, so
 * the spelling here has to agree exactly with the registry's display names.
 */
#include "Products/Common/MainLib/EffectSlotTable.h"

#include <stdexcept>

#include "Database/DatabaseObject.h"
#include "Engine/Context/Context.h"
#include "Storage/Object.h"
#include "Storage/Uuid.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"

namespace Quorvane {

namespace {

// The factory effect presets of the slot families. A family marker shares
// its preset with one effect of its row where that effect is the family's
// default; every other preset is the entry's own.
constexpr const char* kModernCompressorPreset = "63f37dd6-4d5b-4ed6-b7ce-c3b7bfc28bce";
constexpr const char* kModernPhaserPreset = "9187643a-1401-4ae8-94ee-8e831c384768";
constexpr const char* kVintageFlangerPreset = "06c99e17-8978-4513-8b8a-39e805fa4e1a";
constexpr const char* kQelWahPreset = "09684d7c-3512-4c5f-9654-b721430dd8e0";

// The marker must stay first, since its preset is what ConformEffectSlot loads for a foreign
// effect; the order of the other entries does not affect that check.
constexpr EffectSlotTable::Entry kFirstInsertEntries[] = {
    {"Compressor (All)", kModernCompressorPreset},
    {"EQ (All)", "2419e0ba-44c6-4662-a8b6-3044d7faa732"},
    {"Decimator", "bcfe7316-2f0d-4cb7-950f-7b9ef438138a"},
    {"Graphic EQ", "40ac274c-c190-442a-a77d-b99d12960c74"},
    {"Guitar Amp", "387b0079-0bb2-41e9-a7c4-488f344e1414"},
    {"Modern Compressor", kModernCompressorPreset},
    {"Parametric EQ", "4219eeda-22e8-4952-b353-bbde93d588b2"},
    {"Red Compressor", "32238005-1da6-40f7-93ac-89c95bae3ceb"},
    {"Ring Modulator", "9b9edba8-fe6c-4b59-9988-6b103823d776"},
    {"Tremolo", "2392bd9a-55b3-4ac6-b0ee-c88ab25a7a56"},
    {"Wave Shaper", "749b739b-ec5d-42e6-a039-133ed76a74b0"},
};

// The marker's preset need not belong to an effect listed in the row: Chorus (All) has a UUID of
// its own, whereas Flanger, Phaser and Wah each share one with a named effect.
constexpr EffectSlotTable::Entry kModulationEntries[] = {
    {"Chorus (All)", "1293b9e0-4929-4368-8ac3-c31f10cf6eab"},
    {"Flanger (All)", kVintageFlangerPreset},
    {"Phaser (All)", kModernPhaserPreset},
    {"Wah (All)", kQelWahPreset},
    {"Black Chorus/Flanger", "52d52418-65cd-4746-a1ca-2b6cd1e67607"},
    {"Black Phase", "32c5131b-b60f-4e8f-8d36-2c1143d71019"},
    {"RB-7 Vibrato/Chorus", "c66d4aed-40db-43ac-b79e-fc6a1cea12da"},
    {"EP Chorus", "187201e9-d0d0-43ef-ad7c-680872fc9ccf"},
    {"Harmonic Chorus", "e532f69c-3a61-45ec-9733-91f0dbe8977a"},
    {"Modern Chorus", "9f9c3c6f-1a85-4c88-93ee-23f9ae57bc1f"},
    {"Modern Phaser", kModernPhaserPreset},
    {"Orange Phase", "193e5a7a-993a-4039-9c98-976ee9c81ebd"},
    {"Dravnik Ensemble", "0803ce1d-ec49-4821-afab-35c8d8872352"},
    {"Small Phase", "8ed9ce1c-8c6b-47a5-b805-31daef9224e2"},
    {"Talking Modulator", "e80b96c8-b3ef-4bb9-b8f1-77afa58b4b8f"},
    {"Vintage Chorus", "d9c88787-0ab2-4cdd-8d58-e673bf63ac87"},
    {"Vintage Flanger", kVintageFlangerPreset},
    {"Vintage/Custom Wah", "e927bbe1-520a-41f7-81e5-0d5ed9ed1f95"},
    {"QEL Wah", kQelWahPreset},
};

constexpr EffectSlotTable::Entry kDelayEntries[] = {
    {"Delay (All)", "735c66a7-b1b9-4e18-8a62-3d805b77066d"},
    {"L/C/R Delay", "d0cdbb6d-7e4e-4359-a317-cd42cc35940f"},
    {"Multiband Mod. Delay", "4265e3bf-2cfc-4fd7-9e45-4c75ad2c5861"},
    {"Reverse Delay", "377afcb1-1b5d-488b-b446-b65407de801f"},
    {"Stereo/Cross Delay", "78ac0ef1-2ef6-4335-834d-870f801f9d32"},
    {"Tape Echo", "c7919727-8fe5-4664-9e89-e291ad8d52d1"},
};

constexpr EffectSlotTable::Entry kMasterReverbEntries[] = {
    {"Reverb (All)", "1a852f88-a932-42a2-8fb1-36abad5f3cf6"},
    {"Early Reflections", "0c6db44e-11e9-4331-8cad-e680749a19c3"},
    {"Umbrel", "8180ceca-1051-4fc8-9d73-43bdfed8a795"},
};

// The array length is deduced from the argument, so the count follows when entries are added or
// removed.
template <std::size_t N>
constexpr EffectSlotTable::Row RowOf(const EffectSlotTable::Entry (&entries)[N])
{
    return {entries, static_cast<std::uint32_t>(N)};
}

// The order must match the row constants of the class, such as kDelayRow for index 2. A row left
// out would still compile as a null pointer with count 0, and ConformEffectSlot reads entry 0
// without testing the count.
constexpr EffectSlotTable::Row kRows[EffectSlotTable::kRowCount] = {
    RowOf(kFirstInsertEntries),
    RowOf(kModulationEntries),
    RowOf(kDelayEntries),
    RowOf(kMasterReverbEntries),
};

// Labels are in knob order. The effect name is the map key and carries no " (All)" suffix, because
// lookups strip it first.
struct KnobLabelRow {
    const char* effect;
    const char* labels[3];
};

// In the order the map is filled; "Off" answers for names the table does not
// know.
constexpr KnobLabelRow kKnobLabels[] = {
    {"Black Chorus/Flanger", {"Depth", "Speed", "Intensity"}},
    {"Black Phase", {"Depth", "Speed", "Timbre"}},
    {"Modern Chorus", {"Depth", "Speed", "Delay"}},
    {"Modern Phaser", {"Depth", "Speed", "Timbre"}},
    {"Modern Compressor", {"Amt/Ratio", "Threshold", "Atk/Release"}},
    {"Decimator", {"Sample Rate", "LFO>SmpRate", "Timbre"}},
    {"Early Reflections", {"Time", "Pre-Delay", "Timbre"}},
    {"EP Chorus", {"Depth", "Speed", "(None)"}},
    {"Graphic EQ", {"High Bands", "Mid Bands", "Low Bands"}},
    {"Guitar Amp", {"Drive", "Treble Tone", "Mid/Bass"}},
    {"Harmonic Chorus", {"Depth", "Speed", "Timbre/Dly"}},
    {"L/C/R Delay", {"Time", "Feedback", "Timbre"}},
    {"Multiband Mod. Delay", {"Time", "Feedback", "Timbre"}},
    {"Orange Phase", {"Depth", "Speed", "Timbre"}},
    {"Umbrel", {"Size", "Time", "Timbre"}},
    {"Parametric EQ", {"Gain", "Frequency", "Q"}},
    {"Dravnik Ensemble", {"Depth", "(None)", "(None)"}},
    {"Red Compressor", {"Sensitivity", "Attack", "Side HPF On"}},
    {"Reverse Delay", {"Reverse Time", "Delay Time", "Fdbk/Timbre"}},
    {"Ring Modulator", {"Frequency", "LFO Depth", "LFO Speed"}},
    {"Small Phase", {"Speed", "Color On/Off", "(None)"}},
    {"Stereo/Cross Delay", {"Time", "Feedback", "Timbre"}},
    {"Talking Modulator", {"Speed/Sweep", "Resonance", "Timbre"}},
    {"Tape Echo", {"Time", "Feedback", "Timbre"}},
    {"Tremolo", {"Depth", "Speed", "Style/Env"}},
    {"RB-7 Vibrato/Chorus", {"Vib/Chor Mix", "Depth", "Speed"}},
    {"Vintage Chorus", {"Depth", "Speed", "LFO Offset"}},
    {"Vintage/Custom Wah", {"Sensitivity", "Speed", "Timbre"}},
    {"Vintage Flanger", {"Depth", "Speed", "Timbre"}},
    {"QEL Wah", {"Sensitivity", "Auto Speed", "Timbre"}},
    {"Wave Shaper", {"Scale", "Pre LPF", "Tone"}},
    {"Off", {"n/a", "n/a", "n/a"}},
};

// Must name a row of kKnobLabels: GetEditKnobLabels dereferences the result of this search without
// a check.
constexpr const char* kUnknownEffect = "Off";

// Built before main, with the other start-up objects of the product layer.
const EffectSlotTable sTable;

} // namespace

const EffectSlotTable& EffectSlotTable::GetInstance()
{
    return sTable;
}

EffectSlotTable::EffectSlotTable()
{
    for (const KnobLabelRow& row : kKnobLabels) {
        // A new name starts with generic labels, which the loop below replaces in full. If a name
        // occurred twice, try_emplace would return the existing element and the later row's labels
        // would win.
        KnobLabels& labels = mEditKnobLabels.try_emplace(row.effect, KnobLabels{"Edit 1", "Edit 2", "Edit 3"})
                                 .first->second;
        for (int knob = 0; knob < 3; ++knob)
            labels[knob] = row.labels[knob];
    }
}

const EffectSlotTable::Row& EffectSlotTable::GetRow(int index) const
{
    // Both ends are tested because the index is signed: -1 and 4 throw, 0 to 3 pass.
    if (index < 0 || index >= kRowCount)
        throw std::out_of_range("effect slot family " + std::to_string(index) + " is not in the table");
    return kRows[index];
}

std::string_view EffectSlotTable::WithoutAllSuffix(std::string_view name)
{
    // The length test comes first, as the subtraction would wrap around for a name shorter than
    // the six-character suffix. "Wah (All)" has nine characters, so the last six are compared and
    // "Wah" remains. At most one suffix is removed.
    if (name.size() >= kAllSuffix.size() && name.substr(name.size() - kAllSuffix.size()) == kAllSuffix)
        name.remove_suffix(kAllSuffix.size());
    return name;
}

// Family markers end up at the fallback: "Chorus (All)" becomes "Chorus", which has no row, so the
// labels of "Off" are returned. "Modern Chorus" is found directly and gives Depth, Speed and
// Delay. The reference points into the map and stays valid as long as the table.
const EffectSlotTable::KnobLabels& EffectSlotTable::GetEditKnobLabels(std::string_view name) const
{
    const auto found = mEditKnobLabels.find(StripAllSuffix(name));
    if (found != mEditKnobLabels.end())
        return found->second;
    return mEditKnobLabels.find(kUnknownEffect)->second;
}

bool EffectSlotTable::ConformEffectSlot(DynamicInsertEffect& slot, int row) const
{
    // Fetched before the slot is touched, so a bad row number throws with the slot unchanged.
    const Row& family = GetRow(row);
    // The slot's selection is a registry index; one outside the registry is
    // an error of the recalled sound, reported to the recall.
    const int index = slot.GetType();
    const EffectAlgorithmManager* algorithms = EffectAlgorithmManager::Find(slot.GetContext());
    if (algorithms == nullptr)
        throw std::out_of_range("no effect algorithm registry for effect type " + std::to_string(index));
    // Tested before the cast below, which would turn a negative value into a huge unsigned index.
    if (index < 0)
        throw std::out_of_range("effect type " + std::to_string(index) + " is not in the registry");
    // With Tape Echo in the slot, row 2 finds a match and returns false; row 1 finds none and goes
    // on to the preset of Chorus (All).
    const std::string displayName = algorithms->GetAlgorithm(static_cast<std::size_t>(index)).GetDisplayName();
    // Family markers never equal a display name once stripped, so only the
    // effect entries match.
    for (std::uint32_t i = 0; i < family.count; ++i)
        if (StripAllSuffix(family.entries[i].name) == displayName)
            return false;

    // A foreign effect: the family's default preset when the database has it;
    // without it the effect stays, and the slot still counts as changed.
    const std::int64_t rowId = DatabaseObjectLibrary::FindRowIdOfUuid(Uuid::Parse(family.entries[0].presetUuid));
    // Row id 0 means that the database has no record with this UUID.
    if (rowId != 0)
        slot.CopyFromDatabase(rowId, Object::DIRECT);
    // True therefore tells the caller that the effect did not belong to the family, not that a
    // preset was loaded.
    return true;
}

} // namespace Quorvane
