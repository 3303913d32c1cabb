#pragma once

#include "Database/SoundListBase.h"
#include "Storage/FixedSizeObjectGroup.h"

namespace Quorvane {

// A sound list of exactly N slots, the children "0" to "N-1" of its child
// "Items". The instrument's set list is a FixedSizeSoundList<64>.
template <int N>
class FixedSizeSoundList : public SoundListBase {
public:
    static constexpr int kNumItems = N;

    explicit FixedSizeSoundList(const char* name) : SoundListBase(name) { AddChildObject(&mItems); }

    int GetNumItems() override { return mItems.GetNumChildren(); }
    Item* GetItem(int index) override { return mItems.GetItem(index); }
    // The slot of `item` when it is one of this list's items, else -1.
    int IndexOfItem(const Object* item) const
    {
        for (int i = 0; i < N; ++i) {
            if (mItems.GetItem(i) == item)
                return i;
        }
        return -1;
    }

private:
    FixedSizeObjectGroup<Item, N> mItems{"Items"};
};

} // namespace Quorvane
