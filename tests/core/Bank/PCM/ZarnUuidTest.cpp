/*
 * Pins the 16-byte identifier of sample banks, its text form, and the folder and file names
 * derived from it. Fixed strings set the byte layout, a separate bank writer has to produce the
 * same bytes and names, and altered bytes or texts show what is rejected.
 */
#include "Bank/PCM/ZarnUuid.h"

#include <gtest/gtest.h>

#include "core/Bank/PCM/SampleBankTestSupport.h"
#include "SampleBankWriter/SampleBankWriter.h"

namespace Quorvane {
namespace {

TEST(ZarnUuidTest, FieldsAndTextFollowTheStorageOrder)
{
    const ZarnUuid file(0, 5, ZarnUuid::kKindBankFile, 1);
    // The kind is the byte just before the last dash. Bank number and position follow it low byte
    // first, so bank 5 reads 0500 and position 1 reads 01000000.
    EXPECT_EQ(file.ToString(), "5a61726e-0000-0000-0004-050001000000");
    EXPECT_EQ(file.GetOwner(), 0);
    EXPECT_EQ(file.GetKind(), ZarnUuid::kKindBankFile);
    EXPECT_EQ(file.GetBankNumber(), 5);
    EXPECT_EQ(file.GetPosition(), 1u);
    EXPECT_TRUE(file.IsMaker());

    const ZarnUuid preload = file.WithPosition(ZarnUuid::kPositionPreloadFile);
    // The position is the last eight digits, which start at character 28 because the four dashes
    // count too.
    EXPECT_EQ(preload.ToString().substr(28), "feffffff");

    ZarnUuid parsed;
    // Capital digits are accepted, and 3412 is read back as bank 0x1234.
    ASSERT_TRUE(ZarnUuid::TryParse("5A61726E-0200-0000-0001-3412FFFFFFFF", parsed));
    EXPECT_EQ(parsed, ZarnUuid(2, 0x1234, ZarnUuid::kKindBankIndex, ZarnUuid::kPositionBank));
    EXPECT_FALSE(ZarnUuid::TryParse("5a61726e00000000000405000100000", parsed));
    EXPECT_FALSE(ZarnUuid::TryParse("5a61726e-0000-0000-0004-05000100000g", parsed));
}

TEST(ZarnUuidTest, MakerTestNeedsTheVendorCodeAndZeroBytesSixAndSeven)
{
    ZarnUuid::Bytes bytes = ZarnUuid(2, 1, ZarnUuid::kKindMultiSample, 3).GetBytes();
    EXPECT_TRUE(ZarnUuid(bytes).IsMaker());
    bytes[6] = 0x51;
    EXPECT_FALSE(ZarnUuid(bytes).IsMaker());
    // Put back first, so the next rejection can only come from the changed first byte.
    bytes[6] = 0;
    bytes[0] = 'U';
    EXPECT_FALSE(ZarnUuid(bytes).IsMaker());
}

TEST(ZarnUuidTest, AgreesWithTheTestBankWriter)
{
    for (const std::uint8_t owner : {0, 1, 2, 255}) {
        for (const std::uint32_t position : {0u, 1u, 7u, ZarnUuid::kPositionBank, ZarnUuid::kPositionPreloadFile}) {
            // The two bytes of 0x0105 differ, so writing them in the wrong order would show.
            const ZarnUuid uuid(owner, 0x0105, ZarnUuid::kKindBankFile, position);
            EXPECT_EQ(uuid.GetBytes(), QuorvaneTools::BankIdentifier(owner, 0x0105, 4, position));
            EXPECT_EQ(uuid.ToString(), QuorvaneTools::IdentifierText(uuid.GetBytes()));
        }
        EXPECT_EQ(GetSampleBankFolderName(owner, 0x0105), QuorvaneTools::BankFolderName(owner, 0x0105));
    }
}

TEST(ZarnUuidTest, FolderNamesAndIndexFileNames)
{
    Testing::TemporaryDataRoot root;
    // Owner and bank number are written as two and four capital hex digits, padded with zeros: 255
    // and 0xAB give FF-00AB.
    EXPECT_EQ(GetSampleBankFolderName(0, 5), "00-0005");
    EXPECT_EQ(GetSampleBankFolderName(255, 0xAB), "FF-00AB");
    EXPECT_EQ(GetSampleBankFolderPath(2, 0x1F), root.GetPath() + "/Internal/Collections/Sample/02-001F");

    EXPECT_TRUE(IsSampleBankIndexFileName(
        ZarnUuid(0, 5, ZarnUuid::kKindBankIndex, ZarnUuid::kPositionBank).ToString()));
    // Kind and position must both match: this name has the wrong kind, the next one the wrong
    // position.
    EXPECT_FALSE(IsSampleBankIndexFileName(
        ZarnUuid(0, 5, ZarnUuid::kKindBankFile, ZarnUuid::kPositionBank).ToString()));
    EXPECT_FALSE(IsSampleBankIndexFileName(
        ZarnUuid(0, 5, ZarnUuid::kKindBankIndex, 0).ToString()));
    EXPECT_FALSE(IsSampleBankIndexFileName("0001-ffffffff"));
}

} // namespace
} // namespace Quorvane
