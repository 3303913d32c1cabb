#pragma once

#include <cctype>
#include <string>

namespace Quorvane {

// A port name as selectors compare it: every byte upper-cased (plain ASCII
// rules), so that "main" and "Main" name the same output.
inline std::string ToUpperSignalName(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace Quorvane
