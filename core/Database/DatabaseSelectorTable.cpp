/*
 * Holds the fixed selector entries and hands them out by data type. The type number is the index
 * into both arrays, so entry i must describe type i and point to list i; Find relies on that
 * order. The arrays have static storage, which lets descriptors keep the name and list pointers
 * without copying them.
 */
#include "Database/DatabaseSelectorTable.h"

#include "Parameter/Catalogue/DatabaseSelectorDescriptorList.h"

namespace Quorvane {

namespace {

static_assert(DatabaseSelectorTable::kCount == DatabaseSelectorDescriptors::kDataTypeCount);

// Entry i is {i, 0}, so entry 0 is the empty list.
constexpr int kDataTypeLists[DatabaseSelectorTable::kCount][2] = {
    {0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 0},  {9, 0},
    {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0},
};

// A new type needs a higher kCount and a new row in both arrays: a missing last row would still
// compile, with a null name and a null list. Type 5 is the only one that turns undo off.
const DatabaseSelectorTableEntry kEntries[DatabaseSelectorTable::kCount] = {
    {"Unknown Selector (Invalid)", kDataTypeLists[0], true},
    {"Sample Selector", kDataTypeLists[1], true},
    {"Multisample Selector", kDataTypeLists[2], true},
    {"Multisample Set Selector", kDataTypeLists[3], true},
    {"Program Selector", kDataTypeLists[4], true},
    {"Performance Selector", kDataTypeLists[5], false},
    {"Arpeggio Pattern Selector", kDataTypeLists[6], true},
    {"Piano Type Selector", kDataTypeLists[7], true},
    {"Scale Selector", kDataTypeLists[8], true},
    {"Wave Sequence Selector", kDataTypeLists[9], true},
    {"Step Sequence Selector", kDataTypeLists[10], true},
    {"Classic Vector EG Selector", kDataTypeLists[11], true},
    {"Effect Selector", kDataTypeLists[12], true},
    {"RSG Master Control Selector", kDataTypeLists[13], true},
    {"RSG Timing Lane Selector", kDataTypeLists[14], true},
    {"RSG Value Lane Selector", kDataTypeLists[15], true},
    {"Sound List Selector", kDataTypeLists[16], true},
    {"Multi Lane Step Sequence Selector", kDataTypeLists[17], true},
    {"Gryze Physics", kDataTypeLists[18], true},
    {"Wave Table", kDataTypeLists[19], true},
};

} // namespace

const DatabaseSelectorTableEntry* DatabaseSelectorTable::Find(int dataType)
{
    // 0 and 19 are accepted; -1 and 20 give null.
    if (dataType < 0 || dataType >= kCount)
        return nullptr;
    return &kEntries[dataType];
}

} // namespace Quorvane
