#include "Storage/Uuid.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(UuidTest, TextFormIsLowerCaseWithHyphens)
{
    Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    const Uuid uuid(bytes);
    EXPECT_EQ(uuid.ToString(), "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
    EXPECT_EQ(Uuid().ToString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Uuid().IsNull());
    EXPECT_FALSE(uuid.IsNull());
}

struct ParseCase {
    const char* text;
    bool parses;
};

class UuidParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(UuidParseTest, AcceptsBothFormsAndIgnoresWhatFollows)
{
    const ParseCase& c = GetParam();
    Uuid uuid;
    EXPECT_EQ(Uuid::TryParse(c.text, uuid), c.parses) << c.text;
    if (c.parses)
        EXPECT_EQ(uuid.ToString(), "5a61726e-0001-0000-0000-00000000002a") << c.text;
    else
        EXPECT_TRUE(uuid.IsNull()) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, UuidParseTest,
    testing::Values(ParseCase{"5a61726e-0001-0000-0000-00000000002a", true},
        ParseCase{"5A61726E-0001-0000-0000-00000000002A", true}, ParseCase{"5a61726e00010000000000000000002a", true},
        ParseCase{"5a61726e-0001-0000-0000-00000000002a.sound", true},
        ParseCase{"5a61726e-0001-0000-0000-00000000002", false}, ParseCase{"5a61726e0001000000000000000000", false},
        ParseCase{"5a61726g-0001-0000-0000-00000000002a", false}, ParseCase{"", false},
        ParseCase{"5a61726e-0001-0000-0000+00000000002a", false}));

TEST(UuidTest, BufferFormIsTheSixteenBytes)
{
    const Uuid uuid = Uuid::Parse("5a61726e-0001-0000-0000-00000000002a");
    const std::string buffer = uuid.ToBuffer();
    ASSERT_EQ(buffer.size(), 16u);
    EXPECT_EQ(buffer.substr(0, 4), "Zarn");
    EXPECT_EQ(Uuid::FromBuffer(buffer), uuid);
    EXPECT_TRUE(Uuid::FromBuffer(buffer.substr(0, 15)).IsNull());
    EXPECT_TRUE(Uuid::FromBuffer(buffer + "x").IsNull());
}

} // namespace
} // namespace Quorvane
