#pragma once

#include <string>

namespace Quorvane {

// Names of the sound categories and their sub-categories (the
// instrument_main_category and instrument_sub_category of a sound's
// ObjectInfo). Categories 0 to 15 are named; 16 and 17 have no names.

// The number of named sub-categories of categories 0..15, 0 for any other.
int GetSubCategoryCount(int category);
// The category's name, or "User <category>" for one without a name.
std::string GetCategoryName(int category);
// The sub-category's name, or "User <category>" for one without a name.
std::string GetSubCategoryName(int category, int index);

} // namespace Quorvane
