#include "Storage/ServerObjectCast.h"

#include <array>
#include <cstdint>
#include <typeinfo>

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

constexpr std::size_t kCacheSize = 256;

} // namespace

ServerObject* AsServerObject(Object* object)
{
    if (object == nullptr)
        return nullptr;
    thread_local std::array<CastEntry, kCacheSize> cache{};
    const std::type_info* type = &typeid(*object);
    CastEntry& entry = cache[(reinterpret_cast<std::uintptr_t>(type) >> 4) % kCacheSize];
    if (entry.type != type) {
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
