/*
 * Pins down the forms a Uuid takes outside the program: text, a sixteen-byte buffer, a data file
 * path and a collection folder name. Most tests convert in one direction and compare with a
 * literal, then convert back or feed in malformed input. The failure rules differ: parsing text or
 * a buffer gives a null Uuid, while a refused folder name leaves its output alone.
 */
#include "Storage/Uuid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Quorvane {
namespace {

TEST(UuidTest, TextFormIsLowerCaseWithHyphens)
{
    // The bytes run from 0xA0 to 0xAF, so each pair of digits shows its own position and a swapped
    // or dropped byte would be visible in the text.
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

// Upper case, missing hyphens and a trailing ".sound" are accepted. Too few digits in either form,
// the non-hex "g", a "+" in place of a hyphen and empty text are refused.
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
    // The buffer holds the raw bytes in text order: 5a 61 72 6e are the ASCII codes of "Zarn".
    EXPECT_EQ(buffer.substr(0, 4), "Zarn");
    EXPECT_EQ(Uuid::FromBuffer(buffer), uuid);
    EXPECT_TRUE(Uuid::FromBuffer(buffer.substr(0, 15)).IsNull());
    // Unlike the text form, the buffer form does not ignore what follows, so 17 bytes fail just as
    // 15 do.
    EXPECT_TRUE(Uuid::FromBuffer(buffer + "x").IsNull());
}

TEST(UuidHelperTest, SixteenByteFormNeedsExactlySixteenBytes)
{
    const Uuid uuid = Uuid::Parse("5a61726e-0001-0000-0000-0000000000ff");
    std::string bytes;
    UuidToBuffer(uuid, bytes);
    ASSERT_EQ(bytes.size(), 16u);
    Uuid back;
    EXPECT_TRUE(UuidFromBuffer(bytes, back));
    EXPECT_EQ(back, uuid);
    for (const std::size_t size : {15u, 17u, 0u}) {
        // Filled with a valid value again before each call, so the null check proves that the
        // failing call cleared it.
        back = uuid;
        EXPECT_FALSE(UuidFromBuffer(std::string(size, 'x'), back));
        EXPECT_TRUE(back.IsNull());
    }
    // Starts with text in it to show that a null Uuid empties the output instead of leaving it
    // alone.
    std::string out = "old";
    EXPECT_FALSE(UuidToBufferIfNotNull(Uuid(), out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(UuidToBufferIfNotNull(uuid, out));
    EXPECT_EQ(out, bytes);
}

TEST(UuidHelperTest, MakerContent)
{
    EXPECT_TRUE(IsMakerUuid(Uuid::Parse("5a61726e-0001-0000-0000-000000000000")));
    // One digit is enough to lose the match: here the third group is 0001 instead of 0000, and in
    // the next line the first group ends in f instead of e.
    EXPECT_FALSE(IsMakerUuid(Uuid::Parse("5a61726e-0001-0001-0000-000000000000")));
    EXPECT_FALSE(IsMakerUuid(Uuid::Parse("5a61726f-0001-0000-0000-000000000000")));
    EXPECT_FALSE(IsMakerUuid(Uuid()));
}

TEST(UuidHelperTest, DataFileBucketIsTheByteSumModulo256)
{
    // 0xFF + 0xFF = 0x1FE.
    const Uuid big = Uuid::Parse("ffff0000-0000-0000-0000-000000000000");
    // 0x1FE modulo 256 is 0xFE. The folder name is upper case, although the file name keeps the
    // lower-case text form.
    EXPECT_EQ(GetDataFilePathForUuid("/root", big), std::filesystem::path("/root/FE/ffff0000-0000-0000-0000-000000000000"));
    const Uuid small = Uuid::Parse("00000000-0000-0000-0000-000000000005");
    // A sum of 5 is padded to two digits.
    EXPECT_EQ(GetDataFilePathForUuid("/root", small).parent_path().filename(), "05");
    // Joined as `/` joins: one separator after any root, none after an empty one.
    for (const char* root : {"/root", "/root/", "root", "", "/"}) {
        // Compares native text because path equality works by components and would accept a
        // doubled separator.
        EXPECT_EQ(GetDataFilePathForUuid(root, big).native(),
                  (std::filesystem::path(root) / "FE" / "ffff0000-0000-0000-0000-000000000000").native())
            << root;
    }
}

TEST(UuidHelperTest, FileNameParsesAsUuidText)
{
    const Uuid uuid = Uuid::Parse("5a61726e-0001-0000-0000-0000000000ff");
    EXPECT_EQ(UuidFromFileName("/a/b/5a61726e-0001-0000-0000-0000000000ff"), uuid);
    EXPECT_TRUE(UuidFromFileName("/a/b/not-a-uuid").IsNull());
}

TEST(UuidHelperTest, CollectionFolderNamesRoundTrip)
{
    // The length is given because the literal contains zero bytes; without it the string would end
    // after "Zarn".
    std::string bytes("Zarn\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    // "0A" goes to byte 4. "01C2" is stored low byte first, so C2 lands in byte 10 and 01 in byte
    // 11. Bytes 12 to 15 become 0xFF and the first four are kept from the input.
    ASSERT_TRUE(CollectionUuidFromFolderName("/lib/Sample/0A-01C2", bytes));
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x0A);
    EXPECT_EQ(static_cast<unsigned char>(bytes[9]), 1);
    EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 0xC2);
    EXPECT_EQ(static_cast<unsigned char>(bytes[11]), 0x01);
    for (std::size_t i = 12; i < 16; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]), 0xFF);
    EXPECT_EQ(bytes.substr(0, 4), "Zarn");
    EXPECT_EQ(GetCollectionFolderPath("/lib", bytes), std::filesystem::path("/lib/Sample/0A-01C2"));
    EXPECT_EQ(GetCollectionFilePathForUuid("/lib", bytes).parent_path(), std::filesystem::path("/lib/Sample/0A-01C2"));
    EXPECT_EQ(GetCollectionFilePathForUuid("/lib", bytes).filename(), Uuid::FromBuffer(bytes).ToString());

    const std::string before = bytes;
    for (const char* name : {"X", "0A", "ZZ-0001", "0A-XYZ"}) {
        // A refused name must leave the bytes exactly as they were, with no partly written result
        // from names such as "0A-XYZ" whose first half is valid.
        EXPECT_FALSE(CollectionUuidFromFolderName(name, bytes)) << name;
        EXPECT_EQ(bytes, before) << name;
    }
}

} // namespace
} // namespace Quorvane
