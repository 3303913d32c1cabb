/*
 * Gives FilterBase its fixed construction arguments for the pass-through filter.
 */
#include "SubRate/Components/Filter/BypassFilter.h"

namespace Quorvane {

BypassFilter::BypassFilter(ModulationContext* context) : FilterBase(context, "", -4.0f, 138.0f, true, true) {}

} // namespace Quorvane
