/*
 * Checks three text functions without a display, server or shared state: one parses a typed device
 * address into host and port, one builds the menu line for a device and one compares a version
 * with a minimum. Tables of inputs run through each function, and the input is printed with a
 * failure so that the bad row can be found.
 */
#include "Products/Common/Applications/Source/DeviceAddress.h"
#include "Products/Common/Applications/Source/DeviceMenuText.h"
#include "Products/Common/Applications/Source/VersionRule.h"

#include <gtest/gtest.h>

namespace Quorvane::Common {
namespace {

TEST(DeviceAddressTest, HostsPortsAndBracketedIpv6)
{
    // Port 50000 fills in where none is given, and blanks around the text are dropped. Unbracketed
    // text with several colons is a whole IPv6 host: "fe80::2:1" keeps its ":1" and is not read as
    // port 1.
    const struct {
        const char* text;
        const char* host;
        int port;
    } valid[] = {
        {"tessaloom.local", "tessaloom.local", 50000},
        {"  192.168.7.2  ", "192.168.7.2", 50000},
        {"localhost:50010", "localhost", 50010},
        {"Zarn-Tessaloom.local.:1", "Zarn-Tessaloom.local.", 1},
        {"[::1]", "::1", 50000},
        {"[fe80::1%eth0]:50002", "fe80::1%eth0", 50002},
        {"fe80::2:1", "fe80::2:1", 50000},
        {"127.0.0.1:65534", "127.0.0.1", 65534},
    };
    for (const auto& c : valid) {
        const std::optional<DeviceAddress> address = ParseDeviceAddress(c.text);
        ASSERT_TRUE(address.has_value()) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
    // The text field keeps brackets and port after trimming, while host has the brackets taken
    // off.
    EXPECT_EQ(ParseDeviceAddress(" [::1]:5 ")->text, "[::1]:5");

    // Ports end at 65534, so 65535 is refused along with 0, signs and trailing letters.
    for (const char* text : {"", "   ", ":50000", "host:", "host:0", "host:65535", "host:99999", "host:5x",
                             "host name", "host..local", ".host", "[::1", "[::1]x", "[::1]:", "[zz::1]", "[1.2.3]",
                             "ho$t", "host:50000:1", "a:::b", "[::1]:+5"}) {
        EXPECT_FALSE(ParseDeviceAddress(text).has_value()) << '"' << text << '"';
    }
    EXPECT_FALSE(ParseDeviceAddress(std::string(300, 'a')).has_value());
    // The explicit length of 5 keeps the zero byte inside the string; without it the literal would
    // end at "ho".
    EXPECT_FALSE(ParseDeviceAddress(std::string("ho\0st", 5)).has_value());
}

TEST(DeviceMenuTextTest, HostsOutsideTheMakersNamesAreShownInParentheses)
{
    EXPECT_EQ(DeviceMenuText("Zarn tessaloom 1", "Zarn-tessaloom.local."), "Zarn tessaloom 1");
    EXPECT_EQ(DeviceMenuText("Zarn tessaloom 1", "studio.local."), "Zarn tessaloom 1 (studio.local.)");
    // "Zarn" without the blank, case-sensitive.
    EXPECT_EQ(DeviceMenuText("Zarn tessaloom 1", "Zarnix.local."), "Zarn tessaloom 1");
    EXPECT_EQ(DeviceMenuText("Zarn tessaloom 1", "zarn.local."), "Zarn tessaloom 1 (zarn.local.)");
    EXPECT_EQ(DeviceMenuText("", ""), " ()");
    // Bytes that are not UTF-8 and overlong names.
    EXPECT_EQ(DeviceMenuText("Zarn \xff\xc3", "Zarn"), "Zarn \xEF\xBF\xBD\xEF\xBF\xBD");
    // A sequence cut short gives one replacement character per byte, here two.
    EXPECT_EQ(ShownText("a\xe2\x82", 10), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ShownText("\xc3\xa9t\xc3\xa9", 10), "\xc3\xa9t\xc3\xa9");
    // The ellipsis comes on top of the limit: five letters and then the mark.
    EXPECT_EQ(ShownText(std::string(200, 'n'), 5), "nnnnn\xE2\x80\xA6");
    EXPECT_EQ(ShownText("\xed\xa0\x80", 5), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(VersionRuleTest, ThreePartsAtOrAboveTheMinimum)
{
    // Parts compare as numbers, so 1.0.10 is above 1.0.3. The version needs exactly three parts,
    // but the minimum may have fewer. Letters after a number are ignored, and a part without
    // digits counts as 0.
    const struct {
        const char* version;
        const char* minimum;
        bool accepted;
    } cases[] = {
        {"1.0.3", "1.0.3", true},  {"1.0.2", "1.0.3", false}, {"1.1.0", "1.0.3", true},  {"2.0.0", "1.0.3", true},
        {"0.9.9", "1.0.3", false}, {"1.0", "1.0.3", false},   {"1.0.3.1", "1.0.3", false}, {"", "1.0.3", false},
        {"1.0.10", "1.0.3", true}, {"1.0.3", "1", true},      {"1.0.3", "1.1", false},   {"1.0.3b", "1.0.3", true},
        {"x.y.z", "0.0.0", true},  {"x.y.z", "0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsVersionAtLeast(c.version, c.minimum), c.accepted) << c.version << " vs " << c.minimum;
}

} // namespace
} // namespace Quorvane::Common
