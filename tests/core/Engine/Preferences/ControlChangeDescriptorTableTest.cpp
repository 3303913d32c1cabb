/*
 * Looks up controller numbers in the shared descriptor table and checks that numbers outside 0 to
 * 127 give the common empty entry, while the four sampled inside it have entries of their own.
 */
#include <gtest/gtest.h>

#include "Engine/Preferences/ControlChangeDescriptorTable.h"

namespace Quorvane {
namespace {

TEST(ControlChangeDescriptorTableTest, NumbersOutsideTheControllersGiveTheEmptyEntry)
{
    const ControlChangeDescriptorTable& table = ControlChangeDescriptorTable::GetInstance();
    EXPECT_EQ(&table, &ControlChangeDescriptorTable::GetInstance());
    for (const int number : {-1, 128, 1000, -1000}) {
        const ControlChangeDescriptor& entry = table.GetEntry(number);
        EXPECT_EQ(&entry, &kEmptyControlChangeDescriptor) << number;
        EXPECT_EQ(entry.unipolarDefault, 0.0f);
        EXPECT_EQ(entry.bipolarDefault, 0.0f);
        EXPECT_EQ(entry.flags, 0);
    }
    for (const int number : {0, 1, 64, 127})
        EXPECT_NE(&table.GetEntry(number), &kEmptyControlChangeDescriptor) << number;
    EXPECT_FLOAT_EQ(table.GetEntry(10).unipolarDefault, 0.5f);  // pan rests at the centre
    EXPECT_FLOAT_EQ(table.GetEntry(1).unipolarDefault, 0.0f);   // modulation wheel at rest
}

} // namespace
} // namespace Quorvane
