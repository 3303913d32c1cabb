#pragma once

#include <cstdint>

namespace Quorvane {

class FilterBase;
class ModulationContext;

// A new filter model of slot type `type` (0 .. 15, the "Filter Type" list);
// any other value gives the bypass. `context` resolves the model's built-in
// modulations (null: through its parent chain). Never null. Control side.
FilterBase* CreateFilterModel(std::int32_t type, ModulationContext* context);

} // namespace Quorvane
