/*
 * Stores and looks up the items of both lists, one sorted vector per key. Insert keeps the order,
 * the flagged count of the node and the total in step, so the getters for those counts need no
 * scan.
 */
#include "Bank/WaveTable/WaveMotionKeyMap.h"

#include <algorithm>

namespace Quorvane {

bool WaveMotionKeyMap::Insert(List list, int sampleIndex, int key, int value, bool flag)
{
    if (sampleIndex < 0 || key < 0 || key >= kKeyCount || value < 1 || value > 127)
        return false;
    Node& node = mLists[list == kListB ? 1 : 0][static_cast<std::size_t>(key)];
    // Finds the first item not below `value`. With values 40, 80 and 127 present, 100 goes in
    // before 127, while 80 meets its equal and changes only the flag, keeping the old sample
    // index.
    auto at = std::lower_bound(node.items.begin(), node.items.end(), value,
        [](const Item& item, int v) { return item.value < v; });
    if (at != node.items.end() && at->value == value) {
        // Adds 1, 0 or -1, depending on how the flag changes.
        node.flagged += (flag ? 1 : 0) - (at->flag ? 1 : 0);
        at->flag = flag;
        return true;
    }
    node.items.insert(at, Item{value, sampleIndex, flag});
    if (flag)
        ++node.flagged;
    ++mTotalItems;
    return true;
}

void WaveMotionKeyMap::Clear()
{
    for (auto& list : mLists) {
        for (Node& node : list) {
            node.items.clear();
            node.items.shrink_to_fit();
            node.flagged = 0;
        }
    }
    mTotalItems = 0;
}

const std::vector<WaveMotionKeyMap::Item>& WaveMotionKeyMap::GetItems(List list, int key) const
{
    // Static, so the reference returned for a bad key stays valid.
    static const std::vector<Item> none;
    if (key < 0 || key >= kKeyCount)
        return none;
    return mLists[list == kListB ? 1 : 0][static_cast<std::size_t>(key)].items;
}

int WaveMotionKeyMap::GetFlaggedCount(List list, int key) const
{
    if (key < 0 || key >= kKeyCount)
        return 0;
    return mLists[list == kListB ? 1 : 0][static_cast<std::size_t>(key)].flagged;
}

int WaveMotionKeyMap::GetKeyCount(List list) const
{
    const auto& nodes = mLists[list == kListB ? 1 : 0];
    return static_cast<int>(std::count_if(nodes.begin(), nodes.end(), [](const Node& n) { return !n.items.empty(); }));
}

} // namespace Quorvane
