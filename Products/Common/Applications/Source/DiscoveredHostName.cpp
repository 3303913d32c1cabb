/*
 * Chooses between a multicast DNS name and its bare label by asking the given resolver, the full
 * name first. The input comes back unchanged, final dot included, unless the bare name alone
 * resolves.
 */
#include "Products/Common/Applications/Source/DiscoveredHostName.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace Quorvane::Common {
namespace {

bool Resolves(const std::string& name, const HostResolver& resolve)
{
    try {
        const std::vector<std::string> addresses = resolve(name);
        return std::any_of(addresses.begin(), addresses.end(), [](const std::string& a) { return !a.empty(); });
    } catch (...) {
        // A resolver that throws counts as one without an answer.
        return false;
    }
}

bool EndsWithLocal(const std::string& name)
{
    static constexpr std::string_view kSuffix = ".local";
    if (name.size() <= kSuffix.size())
        return false;
    return std::equal(kSuffix.begin(), kSuffix.end(), name.end() - static_cast<std::ptrdiff_t>(kSuffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

std::string DiscoveredHostName(const std::string& host, const HostResolver& resolve)
{
    std::string name = host;
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (!EndsWithLocal(name))
        return host;
    // Six is the length of ".local": "box.local" becomes "box".
    const std::string bare = name.substr(0, name.size() - 6);
    // The lookup stands last, so names ruled out by their form cost no query.
    if (bare.empty() || bare.find('.') != std::string::npos || Resolves(name, resolve))
        return host;
    return Resolves(bare, resolve) ? bare : host;
}

} // namespace Quorvane::Common
