/*
 * Builds a sorted array of packed keys from the input map and finds entries in it by binary
 * search. Construction and look-up depend on the same key layout and the same ascending order.
 */
#include "UI/Panel/Hardware/PanelInputIndex.h"

#include <algorithm>

namespace Quorvane {

// The controller starts at bit 40, the kind at bit 32, and the code fills the low 32 bits: mcu 1,
// kind 2, code 5 gives 0x10200000005.
std::uint64_t PanelInputIndex::Key(int mcu, int kind, int code)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(mcu)) << 40) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(kind) & 0xFF) << 32) |
           static_cast<std::uint32_t>(code);
}

PanelInputIndex::PanelInputIndex(const std::vector<PanelInputMapEntry>& map, int inputCount)
{
    for (const PanelInputMapEntry& entry : map) {
        if (entry.input < 0 || entry.input >= inputCount || entry.mcu < 0 || entry.mcu > 1 || entry.code < 0)
            continue;
        const std::uint64_t key = Key(entry.mcu, entry.kind, entry.code);
        const auto at = std::lower_bound(mEntries.begin(), mEntries.end(), key,
                                         [](const Item& item, std::uint64_t k) { return item.key < k; });
        if (at != mEntries.end() && at->key == key)
            continue;
        mEntries.insert(at, Item{key, entry});
    }
}

const PanelInputMapEntry* PanelInputIndex::Find(int mcu, int kind, int code) const
{
    // Checked before packing: Key keeps only eight bits of the kind, so kind 256 would otherwise
    // find the entry of kind 0.
    if (mcu < 0 || mcu > 1 || kind < 0 || kind > 255 || code < 0)
        return nullptr;
    const std::uint64_t key = Key(mcu, kind, code);
    const auto at = std::lower_bound(mEntries.begin(), mEntries.end(), key,
                                     [](const Item& item, std::uint64_t k) { return item.key < k; });
    return at != mEntries.end() && at->key == key ? &at->entry : nullptr;
}

} // namespace Quorvane
