#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Quorvane {

// The key map of wave-motion data: two lists (A and B) of key nodes for
// keys 0 .. 127, each node holding its items sorted by value (1 .. 127).
// An item names a sample-map entry and carries a flag; a node counts its
// items and its flagged items, the map its items in all.
//
// Not thread-safe: filled by the load, read by its owner.
class WaveMotionKeyMap {
public:
    enum List : int { kListA = 0, kListB = 1 };

    struct Item {
        int value;
        int sampleIndex;
        bool flag;
    };

    // Inserts {value, sampleIndex, flag} at `key` of `list`. Refused (false)
    // for an index below 0, a key outside 0 .. 127 or a value outside
    // 1 .. 127. A value already present at the key only takes the new flag.
    bool Insert(List list, int sampleIndex, int key, int value, bool flag);
    void Clear();

    // The items at `key`, sorted by value; empty for a key outside 0 .. 127.
    const std::vector<Item>& GetItems(List list, int key) const;
    int GetFlaggedCount(List list, int key) const;
    // Keys of `list` that hold items.
    int GetKeyCount(List list) const;
    int GetTotalItemCount() const { return mTotalItems; }

    static constexpr int kKeyCount = 128;

private:
    struct Node {
        std::vector<Item> items;
        int flagged = 0;
    };

    std::array<std::array<Node, kKeyCount>, 2> mLists{};
    int mTotalItems = 0;
};

} // namespace Quorvane
