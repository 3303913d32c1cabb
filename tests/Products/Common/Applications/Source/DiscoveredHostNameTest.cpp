#include "Products/Common/Applications/Source/DiscoveredHostName.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace Quorvane::Common {
namespace {

TEST(DiscoveredHostNameTest, TheBareNameOnlyWhereTheMulticastNameIsUnknownAndTheBareOneKnown)
{
    // A resolver that knows these names (and throws for others, as Poco's
    // does).
    const std::set<std::string> known{"studio", "known.local", "192.168.1.20"};
    const HostResolver resolve = [&](const std::string& name) -> std::vector<std::string> {
        if (known.count(name) == 0)
            throw std::runtime_error("host not found");
        return {"10.0.0.1"};
    };
    struct Case {
        const char* host;
        const char* expected;
    } const cases[] = {
        {"studio.local.", "studio"},          // unknown as announced, known bare
        {"studio.local", "studio"},           // without the root's dot
        {"Studio.LOCAL.", "Studio.LOCAL."},   // the bare "Studio" is not known here
        {"known.local.", "known.local."},     // the resolver knows the name itself
        {"other.local.", "other.local."},     // neither known: left for the connection to report
        {"a.studio.local.", "a.studio.local."}, // more than one label
        {".local.", ".local."},
        {"local.", "local."},
        {"studio.lan.", "studio.lan."},       // not multicast DNS
        {"192.168.1.20", "192.168.1.20"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiscoveredHostName(c.host, resolve), c.expected) << c.host;
}

TEST(DiscoveredHostNameTest, AResolverThatAnswersNoAddressCountsAsUnknown)
{
    const HostResolver empty = [](const std::string& name) -> std::vector<std::string> {
        return name == "studio" ? std::vector<std::string>{"10.0.0.1"} : std::vector<std::string>{""};
    };
    EXPECT_EQ(DiscoveredHostName("studio.local.", empty), "studio");
}

} // namespace
} // namespace Quorvane::Common
