/*
 * Pins the layout of the 16-byte ids from MakeMakerUuid: four fixed bytes, five zeros, the kind
 * from byte 9 and the number from byte 12. Both values are stored lowest byte first.
 */
#include "System/MakerUuid.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

TEST(MakerUuidTest, VoiceModelKindAndNumber)
{
    const Bytes expected{0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0x00, 0x07, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(MakeMakerUuid(7, 1), expected);
}

TEST(MakerUuidTest, TheNumberIsLittleEndian)
{
    const Bytes expected{0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0x00, 0x05, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(MakeMakerUuid(5, 0x01020304), expected);
}

TEST(MakerUuidTest, TheEffectFormUsesKind8)
{
    const Bytes expected{0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0x00, 0x08, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00};
    EXPECT_EQ(MakeMakerUuid(31), expected);
    EXPECT_EQ(MakeMakerUuid(31), MakeMakerUuid(8, 31));
}

TEST(MakerUuidTest, KindsAboveAByteSpillIntoTheNextBytes)
{
    // Kind 0x1234 puts 0x34 into byte 9 and 0x12 into byte 10, while byte 8 stays zero.
    const Bytes uuid = MakeMakerUuid(0x1234, 0);
    EXPECT_EQ(uuid[8], 0x00);
    EXPECT_EQ(uuid[9], 0x34);
    EXPECT_EQ(uuid[10], 0x12);
    EXPECT_EQ(uuid[11], 0x00);
}

} // namespace
} // namespace Quorvane
