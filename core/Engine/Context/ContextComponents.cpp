/*
 * Hands out one table index per component type and keeps the owned objects in order of addition,
 * so that teardown can run backwards.
 */
#include "Engine/Context/ContextComponents.h"

#include <stdexcept>

namespace Quorvane {

std::size_t ContextComponents::NextTypeIndex()
{
    // Find draws an index too, so looking up a type that was never added still uses one of the
    // 128.
    static std::atomic<std::size_t> sNext{0};
    const std::size_t index = sNext.fetch_add(1, std::memory_order_relaxed);
    if (index >= kMaxComponentTypes)
        throw std::length_error("ContextComponents: too many component types");
    return index;
}

void ContextComponents::Add(std::size_t typeIndex, void* found, void* owned, void (*destroy)(void*))
{
    // A throw from here leaves the object with Adopt's unique_ptr, which is released only after
    // Add returns.
    if (!owned)
        throw std::logic_error("ContextComponents: null component");
    if (mByType[typeIndex].load(std::memory_order_relaxed))
        throw std::logic_error("ContextComponents: component type added twice");
    mOwned.reserve(mOwned.size() + 1);  // so that push_back below cannot throw
    mOwned.push_back({typeIndex, owned, destroy});
    mByType[typeIndex].store(found, std::memory_order_release);
}

void ContextComponents::DestroyAll()
{
    while (!mOwned.empty()) {
        const Owned last = mOwned.back();
        mOwned.pop_back();
        mByType[last.typeIndex].store(nullptr, std::memory_order_release);
        last.destroy(last.object);
    }
}

} // namespace Quorvane
