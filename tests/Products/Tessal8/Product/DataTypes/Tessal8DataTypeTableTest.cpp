/*
 * Checks the product's data type table against the common one it builds on: an adjusted entry, the
 * lane names filled in, and categories 12 to 14 with their name lists. Lookups go by category
 * number, and the common table is read alongside to tell changed values from inherited ones.
 */
#include "Products/Tessal8/Product/DataTypes/Tessal8DataTypeTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvane::Tessal8 {
namespace {

using CommonProduct::DataTypeEntry;
using CommonProduct::DataTypeTable;

TEST(Tessal8DataTypeTableTest, TheProductAdjustsAndExtendsTheCommonTable)
{
    const DataTypeTable& table = GetDataTypeTable();
    // The total catches a lost or surplus entry that the single lookups below would miss.
    EXPECT_EQ(table.GetEntries().size(), 15u);
    EXPECT_EQ(table.FindCategoryEntry(7)->write, 1);
    // The product's change to category 7 must not reach the shared table, which still reads 0.
    EXPECT_EQ(DataTypeTable::Common().FindCategoryEntry(7)->write, 0);
    EXPECT_EQ(table.FindCategoryEntry(9)->name, "Pitch Lane");
    EXPECT_EQ(table.FindCategoryEntry(9)->additionalType, "Pitch Lane");
    EXPECT_EQ(table.FindCategoryEntry(10)->name, "Shape Lane");
    EXPECT_EQ(table.FindCategoryEntry(11)->additionalType, "Step Seq Lane");
    // No placeholder is left in the product's table.
    for (const auto& [key, entry] : table.GetEntries())
        EXPECT_NE(entry.additionalType, DataTypeTable::kUnsetAdditionalType) << key;

    const DataTypeEntry* waveSequence = table.FindCategoryEntry(12);
    // Stops the test here if the entry is missing, before the pointer is dereferenced.
    ASSERT_NE(waveSequence, nullptr);
    EXPECT_EQ(waveSequence->name, "Wave Sequence");
    EXPECT_EQ(waveSequence->dialogName, "Wave Seq");
    EXPECT_EQ(waveSequence->dataType, 9);
    EXPECT_EQ(waveSequence->additionalType, "");
    EXPECT_EQ(table.FindCategoryEntry(13)->additionalType, "Sample Lane");
    EXPECT_EQ(table.FindCategoryEntry(14)->shortName, "Gate");
    EXPECT_EQ(table.FindCategoryEntry(14)->dataType, 15);

    // Vector equality checks the order of the names as well as their number.
    EXPECT_EQ(table.FindCategoryList(12)->names, (std::vector<std::string>{"Tempo", "Time", "User"}));
    EXPECT_EQ(table.FindCategoryList(13)->names.size(), 8u);
    EXPECT_EQ(table.FindCategoryList(14)->names, (std::vector<std::string>{"Simple", "Complex", "User"}));
    // Compared with the common list instead of spelled-out names, so category 6 has to stay
    // inherited unchanged.
    EXPECT_EQ(table.FindCategoryList(6)->names, DataTypeTable::Common().FindCategoryList(6)->names);
}

} // namespace
} // namespace Quorvane::Tessal8
