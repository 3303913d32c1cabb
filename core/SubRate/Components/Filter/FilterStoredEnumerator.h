#pragma once

#include "Storage/Object.h"
#include "Storage/ParameterValue.h"

namespace Quorvane {

// The stored enumerator of an enumerated filter parameter ("Resonance
// Bass", "Resonance Type", a multi filter mode): its storage value through
// the descriptor's table, 0 when that is not an integer. Control side.
inline int FilterStoredEnumerator(Object& parameter)
{
    const ParameterValue stored = parameter.GetValueForStorage();
    return stored.GetType() == ParameterValue::INT ? stored.GetAsInt() : 0;
}

} // namespace Quorvane
