#pragma once

#include <string_view>

namespace Quorvane::Common {

// Whether an instrument reporting `version` runs a system recent enough for
// `minimum`: both are split at "."; the version must have exactly three
// parts and compare, major first, at or above the minimum (whose missing
// parts count as 0). Each part is read as a decimal integer from its
// leading digits.
bool IsVersionAtLeast(std::string_view version, std::string_view minimum);

} // namespace Quorvane::Common
