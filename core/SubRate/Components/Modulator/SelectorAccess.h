#pragma once

#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

// What the models and processes read of their source selectors on the
// audio side: the selected output's four lanes (zeros for Off or a source
// not found), the id, and the source's availability (false for Off or
// none). No lock, no allocation.
inline Float4 ReadSelectedValue(ModulationSourceSelector& selector, const ModulationSourceData& data)
{
    return selector.GetValue(data);
}

inline int SelectedSourceId(const ModulationSourceSelector& selector)
{
    return selector.GetSourceId();
}

inline bool IsSelectedSourceAvailable(ModulationSourceSelector& selector, const ModulationSourceData& data)
{
    return selector.IsSourceAvailable(data);
}

} // namespace Quorvane
