/*
 * Checks the base64 text form of UUIDs in both directions, with fixed pairs and with 2000
 * pseudo-random values. Sixteen bytes become 24 characters, and the first sixteen characters
 * depend on the first twelve bytes alone, which the prefix tests rely on. The remaining tests
 * cover texts that are refused, what the output bytes hold afterwards, and the few odd texts that
 * are still accepted.
 */
#include "Database/UuidText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace Quorvane {
namespace {

struct TextFormCase {
    const char* uuid;
    const char* text;
    const char* prefix;
};

class UuidTextFormTest : public testing::TestWithParam<TextFormCase> {};

TEST_P(UuidTextFormTest, EncodesAndDecodesInNetworkOrder)
{
    const TextFormCase& c = GetParam();
    const Uuid uuid = Uuid::Parse(c.uuid);
    EXPECT_EQ(UuidToBase64Text(uuid), c.text);
    // Twelve bytes make four groups of three, which give sixteen characters with no padding.
    EXPECT_EQ(UuidPrefixToBase64Text(uuid, 12), c.prefix);
    EXPECT_EQ(Base64TextToUuid(c.text), uuid);

    Uuid::Bytes bytes{};
    EXPECT_TRUE(DecodeBase64UuidText(c.text, bytes));
    EXPECT_EQ(bytes, uuid.GetBytes());
}

// In the last case the final byte 0xff splits into six one bits, "/", and two one bits followed by
// four zeros, which is 48 or "w"; "==" fills the group.
INSTANTIATE_TEST_SUITE_P(Cases, UuidTextFormTest,
    testing::Values(
        TextFormCase{"00000000-0000-0000-0000-000000000000", "AAAAAAAAAAAAAAAAAAAAAA==", "AAAAAAAAAAAAAAAA"},
        TextFormCase{"00010203-0405-0607-0809-0a0b0c0d0e0f", "AAECAwQFBgcICQoLDA0ODw==", "AAECAwQFBgcICQoL"},
        TextFormCase{"ffffffff-ffff-ffff-ffff-ffffffffffff", "/////////////////////w==", "////////////////"},
        TextFormCase{"5a61726e-0001-0000-0000-000000000000", "WmFybgABAAAAAAAAAAAAAA==", "WmFybgABAAAAAAAA"},
        TextFormCase{"5a61726e-0001-0000-0000-0000000000ff", "WmFybgABAAAAAAAAAAAA/w==", "WmFybgABAAAAAAAA"}));

TEST(UuidTextTest, EveryUuidSurvivesTheRoundTrip)
{
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n = 0; n < 2000; ++n) {
        Uuid::Bytes bytes;
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(byte(random));
        const Uuid uuid(bytes);
        const std::string text = UuidToBase64Text(uuid);
        ASSERT_EQ(text.size(), 24u);
        ASSERT_EQ(text.substr(22), "==");
        ASSERT_EQ(Base64TextToUuid(text), uuid) << text;
        ASSERT_EQ(UuidPrefixToBase64Text(uuid, 12), text.substr(0, 16));
    }
}

TEST(UuidTextTest, UuidsSharingTwelveBytesShareTheTextPrefix)
{
    Uuid::Bytes a{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<std::uint8_t>(i * 37 + 5);
    Uuid::Bytes b = a;
    // Bytes 12 and 15 lie behind the prefix, so changing them leaves the first sixteen characters
    // alone.
    b[12] ^= 0xFF;
    b[15] ^= 0x01;
    Uuid::Bytes c = a;
    // Byte 11 is the last one in the prefix, and its lowest bit lands in the sixteenth character.
    c[11] ^= 0x01;
    const std::string textA = UuidToBase64Text(Uuid(a));
    EXPECT_EQ(UuidToBase64Text(Uuid(b)).substr(0, 16), textA.substr(0, 16));
    EXPECT_NE(UuidToBase64Text(Uuid(c)).substr(0, 16), textA.substr(0, 16));
}

TEST(UuidTextTest, EncodingDropsBytesAfterTheLastFullGroupExceptForSixteen)
{
    const std::uint8_t bytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    std::string text = "kept?";
    // Seven bytes hold two full groups, so eight characters come out and byte 6 is dropped. The
    // earlier text is replaced, not extended.
    EncodeBase64Bytes(bytes, text, 7);
    EXPECT_EQ(text, "AAECAwQF");
    // Two bytes are less than one group, so the result is empty and the text of the call before is
    // cleared.
    EncodeBase64Bytes(bytes, text, 2);
    EXPECT_EQ(text, "");
}

struct RefusalCase {
    const char* name;
    std::string text;
    // The expected return of DecodeBase64UuidText. Among the cases it is true just for the empty
    // text, which reads as the null UUID and is no refusal.
    bool decodes;
};

class UuidTextRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(UuidTextRefusalTest, UnreadableTextsGiveTheNullUuid)
{
    const RefusalCase& c = GetParam();
    EXPECT_TRUE(Base64TextToUuid(c.text).IsNull()) << c.name;
    Uuid::Bytes bytes{};
    bytes.fill(0xAB);
    EXPECT_EQ(DecodeBase64UuidText(c.text, bytes), c.decodes) << c.name;
}

std::string WithCharacter(std::size_t position, char c)
{
    std::string text = "WmFybgABAAAAAAAAAAAA/w==";
    // Positions count from 1, as in the case names, so 0 would index outside the text.
    text[position - 1] = c;
    return text;
}

// Position 20 closes the fifth full group, while 21 and 22 carry the last byte, so full groups and
// the short tail are both tried. Bytes from 0x80 up are negative where char is signed, which
// matters to code that uses a character as an index.
INSTANTIATE_TEST_SUITE_P(Cases, UuidTextRefusalTest,
    testing::Values(RefusalCase{"empty", "", true},
        RefusalCase{"23 characters", "WmFybgABAAAAAAAAAAAA/w=", false},
        RefusalCase{"25 characters", "WmFybgABAAAAAAAAAAAA/w===", false},
        RefusalCase{"hex form", "5a61726e-0001-0000-0000-000000000000", false},
        RefusalCase{"'-' first", WithCharacter(1, '-'), false},
        RefusalCase{"'*' at 20", WithCharacter(20, '*'), false},
        RefusalCase{"space at 21", WithCharacter(21, ' '), false},
        RefusalCase{"'.' at 22", WithCharacter(22, '.'), false},
        RefusalCase{"NUL at 21", WithCharacter(21, '\0'), false},
        RefusalCase{"byte 0xFF at 22", WithCharacter(22, '\xFF'), false},
        RefusalCase{"byte 0x80 at 21", WithCharacter(21, '\x80'), false},
        RefusalCase{"byte 0xC3 at 5", WithCharacter(5, '\xC3'), false}));

TEST(UuidTextTest, LengthRefusalsClearTheBytes)
{
    Uuid::Bytes bytes{};
    // The non-zero fill proves that the zeros found afterwards were written by the call.
    bytes.fill(0xAB);
    EXPECT_FALSE(DecodeBase64UuidText("AAAA", bytes));
    EXPECT_EQ(bytes, Uuid::Bytes{});
    bytes.fill(0xAB);
    EXPECT_TRUE(DecodeBase64UuidText("", bytes));
    EXPECT_EQ(bytes, Uuid::Bytes{});
}

TEST(UuidTextTest, PaddingCharacterReadsAsZeroAndTheLastTwoAreNotRead)
{
    EXPECT_EQ(Base64TextToUuid("WmFybgABAAAAAAAAAAAA/w??"), Uuid::Parse("5a61726e-0001-0000-0000-0000000000ff"));
    EXPECT_EQ(Base64TextToUuid("WmFybgAB====AAAAAAAA/w=="), Uuid::Parse("5a61726e-0001-0000-0000-0000000000ff"));
    // "=" counts as six zero bits and "w" as 110000, so the last byte is 00000011, or 3.
    EXPECT_EQ(Base64TextToUuid("WmFybgABAAAAAAAAAAAA=w=="), Uuid::Parse("5a61726e-0001-0000-0000-000000000003"));
}

} // namespace
} // namespace Quorvane
