#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quorvane::CommonProduct {

// One kind of stored object the product offers, as the sound pages, the
// database searches and the randomizer see it.
struct DataTypeEntry {
    std::string name;
    std::string shortName;
    // The word of confirmation texts ("<verb> <dialog name>:").
    std::string dialogName;
    // Non-zero: offered by the write and delete pages.
    std::int32_t write = 0;
    // 1: selected by database row id, 2: by UUID, 0: neither.
    std::int32_t selection = 0;
    // Non-zero: the write page shows a category field.
    std::int32_t categoryField = 0;
    // The sound database's data type.
    std::int32_t dataType = 0;
    // A further text that searches add to the data type (the value lanes
    // share one data type); empty for none.
    std::string additionalType;
};

// The categories of one kind: the names in the order the pages show them (a
// category's number is its position here) and the sub-categories of the main
// categories that have any.
struct CategoryRecord {
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::string>> subCategories;
};

// The kinds of stored objects and their categories, by a small type key.
// The common table is the product family's; a product copies it and adjusts
// it once at start-up. Built before use and never changed afterwards, so any
// thread may read it.
class DataTypeTable {
public:
    // The placeholder additional type that a product's table replaces.
    static constexpr const char* kUnsetAdditionalType = "derived class must set additional type";

    // The type entry of `key`; null when there is none.
    const DataTypeEntry* FindCategoryEntry(int key) const;
    // The categories of `key`; null when it has none.
    const CategoryRecord* FindCategoryList(int key) const;
    // The sub-categories of `mainCategory` in `record`; null when there are
    // none (or `record` is null).
    static const std::vector<std::string>* FindSubCategories(const CategoryRecord* record,
                                                            const std::string& mainCategory);

    const std::map<int, DataTypeEntry>& GetEntries() const { return mEntries; }

    // The common table of the product family.
    static const DataTypeTable& Common();

protected:
    // Builds the common table.
    DataTypeTable();

    std::map<int, DataTypeEntry> mEntries;
    std::map<int, CategoryRecord> mCategories;
};

} // namespace Quorvane::CommonProduct
