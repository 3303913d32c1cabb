#pragma once

#include <vector>

#include "Products/Common/MainLib/Panel/CommonInputNames.h"

namespace Quorvane::Tessal8Panel {

// The product's own input names (inputs 22 to 26, 32 and 55 to 92), with
// their Shift names; the common names are the family's.
const std::vector<CommonPanel::InputName>& GetProductInputNames();

} // namespace Quorvane::Tessal8Panel
