#pragma once

#include <array>

#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

// A server object with exactly N children of type T, held inside it in index
// order and named "0", "1", ... by their index. T is default-constructed;
// the children are added when the group is built and never change.
template <class T, int N>
class FixedSizeObjectGroup : public ServerObject {
public:
    static constexpr int kSize = N;

    explicit FixedSizeObjectGroup(const char* name = "") : ServerObject(name)
    {
        for (int i = 0; i < N; ++i) {
            mItems[i].SetName(GetDynamicChildName(i));
            AddChildObject(&mItems[i]);
        }
    }

    // Null outside 0 .. N - 1.
    T* GetItem(int index) { return index >= 0 && index < N ? &mItems[index] : nullptr; }
    const T* GetItem(int index) const { return index >= 0 && index < N ? &mItems[index] : nullptr; }

private:
    std::array<T, N> mItems;
};

} // namespace Quorvane
