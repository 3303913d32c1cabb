#pragma once

#include <vector>

namespace Quorvane::CommonPanel {

// One entry of the panel's input-name table: the name of an input and the
// name of its second function with Shift ("" for none).
struct InputName {
    int input;
    const char* name;
    const char* shifted;
};

// The names of the family's common inputs (0 to 54), in input order.
const std::vector<InputName>& GetCommonInputNames();

} // namespace Quorvane::CommonPanel
