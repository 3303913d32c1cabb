/*
 * Pins the contents of the shared data type table: its entries by key, and the category and
 * subcategory names filed under some of those keys. Entries and category lists are looked up
 * separately with the same key, and a subcategory lookup takes the record that the category lookup
 * returned. A key or name without a match gives null in each of these lookups.
 */
#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvane::CommonProduct {
namespace {

TEST(DataTypeTableTest, CommonEntriesByKey)
{
    const DataTypeTable& table = DataTypeTable::Common();
    struct Case {
        int key;
        const char* name;
        const char* shortName;
        std::int32_t write, selection, categoryField, dataType;
        const char* additionalType;
    };
    // Keys 9 and 10 agree in all four numbers and differ in the additional type: 9 holds the unset
    // marker, 10 repeats its own name.
    const Case cases[] = {
        {0, "Set List", "Set List", 1, 1, 0, 16, ""},
        {1, "Set List Slot", "Slot", 1, 1, 0, 0, ""},
        {5, "Scale", "Scale", 0, 2, 0, 8, ""},
        {6, "Multisample", "MSample", 0, 2, 0, 2, ""},
        {7, "Master Lane", "Master", 0, 0, 1, 13, ""},
        {9, "Pitch Lane", "Pitch", 1, 0, 1, 15, DataTypeTable::kUnsetAdditionalType},
        {10, "Shape Lane", "Shape", 1, 0, 1, 15, "Shape Lane"},
    };
    for (const Case& c : cases) {
        const DataTypeEntry* entry = table.FindCategoryEntry(c.key);
        ASSERT_NE(entry, nullptr) << c.key;
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->shortName, c.shortName);
        EXPECT_EQ(entry->write, c.write) << c.key;
        EXPECT_EQ(entry->selection, c.selection) << c.key;
        EXPECT_EQ(entry->categoryField, c.categoryField) << c.key;
        EXPECT_EQ(entry->dataType, c.dataType) << c.key;
        EXPECT_EQ(entry->additionalType, c.additionalType) << c.key;
    }
    EXPECT_EQ(table.FindCategoryEntry(11)->dialogName, "StepSeqLane");
    // Keys run from 0 to 11, so 12 and -1 are the first ones outside on either side, which agrees
    // with the 12 entries counted below.
    EXPECT_EQ(table.FindCategoryEntry(12), nullptr);
    EXPECT_EQ(table.FindCategoryEntry(-1), nullptr);
    EXPECT_EQ(table.GetEntries().size(), 12u);
}

TEST(DataTypeTableTest, CategoriesAndSubCategories)
{
    const DataTypeTable& table = DataTypeTable::Common();
    // Key 1 has an entry but no category list, so finding an entry does not promise a list.
    EXPECT_EQ(table.FindCategoryList(1), nullptr);
    const CategoryRecord* performance = table.FindCategoryList(2);
    ASSERT_NE(performance, nullptr);
    // Fatal on a mismatch, because the indices below reach up to 22, the last of 23 names.
    ASSERT_EQ(performance->names.size(), 23u);
    EXPECT_EQ(performance->names[14], "User");
    EXPECT_EQ(performance->names[22], "Soundscape");
    // Programs file under a copy of the performances' lists.
    EXPECT_EQ(table.FindCategoryList(3)->names, performance->names);
    EXPECT_EQ(table.FindCategoryList(3)->subCategories, performance->subCategories);
    EXPECT_EQ(*DataTypeTable::FindSubCategories(performance, "Seq"),
              (std::vector<std::string>{"Arpeggio", "Just 4 Fun", "Rhythm Hard", "Rhythm Soft"}));

    const CategoryRecord* multisample = table.FindCategoryList(6);
    ASSERT_NE(multisample, nullptr);
    EXPECT_EQ(DataTypeTable::FindSubCategories(multisample, "Synth"), nullptr);
    EXPECT_EQ(*DataTypeTable::FindSubCategories(multisample, "Perc"),
              (std::vector<std::string>{"Kick", "Snare", "Drum", "Cymbal", "Percussion"}));
    EXPECT_EQ(multisample->names.back(), "Waveform");
    // A null record is accepted and gives null, so the result of `FindCategoryList` can be passed
    // on unchecked.
    EXPECT_EQ(DataTypeTable::FindSubCategories(nullptr, "Perc"), nullptr);
    EXPECT_EQ(table.FindCategoryList(9)->names,
              (std::vector<std::string>{"Simple", "Melodic", "Octaves", "Detune", "User"}));
}

} // namespace
} // namespace Quorvane::CommonProduct
