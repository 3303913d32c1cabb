/*
 * Looks up compiled-in data by walking the generated name list from the start, and hands out
 * pointers to the data itself.
 */
#include "Products/Common/Applications/Source/NamedResources.h"

#include <cstring>

#include "UpdaterBinaryData.h"

namespace Quorvane::Common {

std::int32_t HashResourceName(const char* name)
{
    std::uint32_t hash = 0;
    // The signed cast gives the same hash whether or not plain char is signed, and the unsigned
    // sum wraps without undefined behaviour. "ab" gives 97 * 31 + 98 = 3105.
    for (const char* c = name; *c != 0; ++c)
        hash = hash * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)));
    return static_cast<std::int32_t>(hash);
}

const char* GetNamedResource(const char* name, int& size)
{
    size = 0;
    if (name == nullptr || *name == 0)
        return nullptr;
    const std::int32_t hash = HashResourceName(name);
    for (int i = 0; i < UpdaterBinaryData::namedResourceListSize; ++i) {
        const char* known = UpdaterBinaryData::namedResourceList[i];
        // A differing hash skips the string comparison; an equal one still needs it, as names can
        // collide.
        if (HashResourceName(known) == hash && std::strcmp(known, name) == 0)
            return UpdaterBinaryData::getNamedResource(known, size);
    }
    return nullptr;
}

const char* GetNamedResourceOriginalFilename(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (int i = 0; i < UpdaterBinaryData::namedResourceListSize; ++i) {
        // The two generated lists run in parallel, so one index serves both.
        if (std::strcmp(UpdaterBinaryData::namedResourceList[i], name) == 0)
            return UpdaterBinaryData::originalFilenames[i];
    }
    return nullptr;
}

std::vector<std::string> GetNamedResourceNames()
{
    return std::vector<std::string>(UpdaterBinaryData::namedResourceList,
                                    UpdaterBinaryData::namedResourceList + UpdaterBinaryData::namedResourceListSize);
}

} // namespace Quorvane::Common
