#include "Storage/ServerObjectCast.h"

#include <array>
#include <cstdint>
#include <typeinfo>
#include <utility>

#include "Storage/ServerObject.h"

namespace Quorvane {

namespace {

enum class CastKind : unsigned char {
    kUnknown,
    kNotServer,
    // static_cast gives what dynamic_cast gives.
    kServer,
    // A type whose Object part is not the ServerObject's (several Object
    // parts): dynamic_cast each time.
    kDynamic,
};

struct CastEntry {
    const std::type_info* type = nullptr;
    CastKind kind = CastKind::kUnknown;
};

// Sets of two entries, the one used last first: two types whose
// descriptions fall in the same set (the tree's containers, its parameter
// kinds) keep their answers side by side.
constexpr std::size_t kSetCount = 256;

std::size_t SetOf(const std::type_info* type)
{
    const std::uint64_t bits = reinterpret_cast<std::uintptr_t>(type);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 56) % kSetCount;
}

} // namespace

ServerObject* AsServerObject(Object* object)
{
    if (object == nullptr)
        return nullptr;
    thread_local std::array<std::array<CastEntry, 2>, kSetCount> cache{};
    const std::type_info* type = &typeid(*object);
    std::array<CastEntry, 2>& set = cache[SetOf(type)];
    if (set[0].type != type && set[1].type == type)
        std::swap(set[0], set[1]);
    CastEntry& entry = set[0];
    if (entry.type != type) {
        set[1] = set[0];
        ServerObject* server = dynamic_cast<ServerObject*>(object);
        entry.type = type;
        entry.kind = server == nullptr                         ? CastKind::kNotServer
                     : server == static_cast<ServerObject*>(object) ? CastKind::kServer
                                                                    : CastKind::kDynamic;
        return server;
    }
    switch (entry.kind) {
    case CastKind::kServer:
        return static_cast<ServerObject*>(object);
    case CastKind::kNotServer:
        return nullptr;
    default:
        return dynamic_cast<ServerObject*>(object);
    }
}

} // namespace Quorvane
