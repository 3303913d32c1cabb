#pragma once

#include <string>
#include <vector>

#include "Storage/Object.h"

namespace Quorvane::Testing {

// Names of the children in order.
inline std::vector<std::string> ChildNames(Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChildObject(i)->GetName());
    return names;
}

} // namespace Quorvane::Testing
