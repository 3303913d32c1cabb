#pragma once

#include <string>

#include "Parameter/Catalogue/TypedText.h"

namespace Quorvane {

// A port name as selectors compare it: its ASCII letters upper-cased
// (plain ASCII rules), so that "main" and "Main" name the same output.
inline std::string ToUpperSignalName(const std::string& name)
{
    return UpperCaseAscii(name);
}

} // namespace Quorvane
