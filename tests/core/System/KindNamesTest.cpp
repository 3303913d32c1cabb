/*
 * Checks the names given to object kinds and bank owners. Three kind functions must agree on one
 * table of numbers, and the owner names must also lead back to their numbers.
 */
#include "System/KindNames.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(KindNamesTest, EveryKindHasItsName)
{
    // Numbers just outside 1 to 8, a negative one and 255 must give a name too, never a null
    // pointer.
    const struct {
        int kind;
        const char* name;
    } cases[] = {{0, "Unknown"}, {1, "Sample"}, {2, "Sample"}, {3, "Sample"}, {4, "Sample"}, {5, "Performance"},
                 {6, "Program"}, {7, "VoiceModel"}, {8, "Effect"}, {9, "Unknown"}, {255, "Unknown"}, {-1, "Unknown"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(GetObjectKindName(c.kind), c.name) << c.kind;
        EXPECT_STREQ(GetKindFolderName(c.kind), c.name) << c.kind;
        EXPECT_STREQ(GetDataKindName(c.kind), c.name) << c.kind;
    }
}

TEST(KindNamesTest, BankOwnerNamesAndTheirInverse)
{
    EXPECT_STREQ(GetBankOwnerName(0), "Zarn");
    EXPECT_STREQ(GetBankOwnerName(1), "QEL");
    EXPECT_STREQ(GetBankOwnerName(2), "User");
    EXPECT_STREQ(GetBankOwnerName(3), "Unknown");
    EXPECT_STREQ(GetBankOwnerName(255), "Unknown");
    for (int owner = 0; owner < 3; ++owner)
        EXPECT_EQ(GetBankOwnerFromName(GetBankOwnerName(owner)), owner);
    // "Unknown" leads to 255 and not to 3, so the round trip holds for owners 0 to 2. Names are
    // matched by case.
    EXPECT_EQ(GetBankOwnerFromName("Unknown"), 255);
    EXPECT_EQ(GetBankOwnerFromName("zarn"), 255);
    EXPECT_EQ(GetBankOwnerFromName(""), 255);
}

} // namespace
} // namespace Quorvane
