#pragma once

#include <array>
#include <string>
#include <vector>

namespace Quorvane {

// The product's table of the three knob parameters shown for each effect,
// by the effect's display name. The product fills it; until it does the
// table is empty and no effect has knobs.
class EffectEditKnobTable {
public:
    struct Entry {
        std::string effectDisplayName;
        std::array<std::string, 3> knobParameterNames;
    };

    // The entry of the effect, or null when the table has none.
    const Entry* Find(const std::string& effectDisplayName) const
    {
        for (const Entry& entry : mEntries) {
            if (entry.effectDisplayName == effectDisplayName)
                return &entry;
        }
        return nullptr;
    }

    std::size_t GetCount() const { return mEntries.size(); }

private:
    std::vector<Entry> mEntries;
};

} // namespace Quorvane
