/*
 * Normalises to 0 or 1 before storing, so 7 is kept as 1.
 */
#include "Parameter/BoolParameter.h"

namespace Quorvane {

void BoolParameter::ApplyValue(const ParameterValue& value)
{
    StoreIntValue(value.GetType() == ParameterValue::INT && value.GetAsInt() != 0 ? 1 : 0);
}

} // namespace Quorvane
