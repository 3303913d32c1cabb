#pragma once

#include <cstdint>
#include <vector>

#include "UI/Panel/Hardware/PanelHardwareDescription.h"

namespace Quorvane {

// The ordered index from (controller, kind, code) to a panel input, built
// from a hardware description's input map. Controller bytes are outside
// input: a look-up of anything not in the map answers none, never an entry
// out of range.
class PanelInputIndex {
public:
    PanelInputIndex() = default;
    // Entries with an input below 0 or at or above `inputCount`, and the
    // later of two entries with the same key, are left out.
    PanelInputIndex(const std::vector<PanelInputMapEntry>& map, int inputCount);

    // The entry for the key; null when none.
    const PanelInputMapEntry* Find(int mcu, int kind, int code) const;
    std::size_t GetSize() const { return mEntries.size(); }

private:
    static std::uint64_t Key(int mcu, int kind, int code);

    struct Item {
        std::uint64_t key;
        PanelInputMapEntry entry;
    };
    std::vector<Item> mEntries;  // ascending by key
};

} // namespace Quorvane
