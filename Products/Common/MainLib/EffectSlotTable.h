#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Quorvane {

class DynamicInsertEffect;

// The instrument's effect slot families and edit-knob labels: which effects
// each effect slot accepts, which stored effect preset a slot falls back to
// when it holds an effect of another family, and the three labels the panel
// shows for the edit knobs of each effect.
//
// Four rows: 0 the first insert slot of a layer, 1 its second (modulation)
// slot, 2 its third (delay) slot, 3 the performance's master reverb. Entry 0
// of a row is the family marker ("... (All)"), whose preset is the row's
// default; the other entries are effect display names. Presets are named by
// the UUIDs of factory records of the sound database.
//
// One process-wide table, built before main and read-only afterwards: any
// thread reads it without a lock. ConformEffectSlot edits the tree (control
// side, under the caller's object-tree lock).
class EffectSlotTable {
public:
    struct Entry {
        const char* name;
        // A UUID in its 36-character text form.
        const char* presetUuid;
    };
    struct Row {
        const Entry* entries;
        std::uint32_t count;
    };
    using KnobLabels = std::array<std::string, 3>;

    static constexpr int kRowCount = 4;
    static constexpr int kFirstInsertRow = 0;
    static constexpr int kModulationRow = 1;
    static constexpr int kDelayRow = 2;
    static constexpr int kMasterReverbRow = 3;
    static constexpr std::string_view kAllSuffix = " (All)";

    static const EffectSlotTable& GetInstance();

    EffectSlotTable();
    EffectSlotTable(const EffectSlotTable&) = delete;
    EffectSlotTable& operator=(const EffectSlotTable&) = delete;

    // Throws std::out_of_range outside 0 .. kRowCount - 1.
    const Row& GetRow(int index) const;

    // `name` without a trailing " (All)"; unchanged when it has none.
    static std::string StripAllSuffix(std::string_view name) { return std::string(WithoutAllSuffix(name)); }
    // The same, as a view into `name`.
    static std::string_view WithoutAllSuffix(std::string_view name);
    // The labels of the stripped name; those of "Off" ("n/a" three times)
    // for a name the table does not know.
    const KnobLabels& GetEditKnobLabels(std::string_view name) const;
    const std::map<std::string, KnobLabels, std::less<>>& GetEditKnobLabelMap() const { return mEditKnobLabels; }

    // Makes `slot` hold an effect of row `row`'s family: a slot whose
    // algorithm's display name is an entry of the row is left alone (false);
    // otherwise the row's default preset is loaded into it from the sound
    // database (not recorded) when the database has it, and the answer is
    // true in either case. Throws std::out_of_range for a row outside the
    // table or a slot whose type is outside the algorithm registry.
    bool ConformEffectSlot(DynamicInsertEffect& slot, int row) const;

private:
    std::map<std::string, KnobLabels, std::less<>> mEditKnobLabels;
};

} // namespace Quorvane
