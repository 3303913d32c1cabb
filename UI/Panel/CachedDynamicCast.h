#pragma once

#include <cstddef>
#include <typeinfo>

namespace Quorvane {

// dynamic_cast<To*>(from), answered from the object's dynamic type: the
// cast is made when the type (or the position of `from` in its object)
// differs from the last one this thread cast between these two types, and
// otherwise the offset it gave is applied again. The panel's pages are deep
// hierarchies with several interfaces, and a plain cross-cast to one of
// them walks the whole hierarchy (comparing type names) on every call.
//
// Null for null and where dynamic_cast gives null. Threads: any; each
// thread keeps its own answer per pair of types.
template <class To, class From>
To* CachedDynamicCast(From* from)
{
    if (from == nullptr)
        return nullptr;
    struct Answer {
        const std::type_info* type = nullptr;
        std::ptrdiff_t fromOffset = 0;  // of `from` in its object
        std::ptrdiff_t toOffset = 0;    // of the answer in the object
        bool found = false;
    };
    thread_local Answer last;
    const std::type_info* type = &typeid(*from);
    const char* top = static_cast<const char*>(dynamic_cast<const void*>(from));
    const std::ptrdiff_t fromOffset = reinterpret_cast<const char*>(from) - top;
    if (type != last.type || fromOffset != last.fromOffset) {
        To* to = dynamic_cast<To*>(from);
        last.type = type;
        last.fromOffset = fromOffset;
        last.found = to != nullptr;
        last.toOffset = to != nullptr ? reinterpret_cast<const char*>(to) - top : 0;
        return to;
    }
    if (!last.found)
        return nullptr;
    return reinterpret_cast<To*>(const_cast<char*>(top) + last.toOffset);
}

} // namespace Quorvane
