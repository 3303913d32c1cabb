/*
 * Passes applied ints to StoreIntValue, which also refreshes the normalised copy.
 */
#include "Parameter/IntParameter.h"

namespace Quorvane {

void IntParameter::ApplyValue(const ParameterValue& value)
{
    StoreIntValue(value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0);
}

} // namespace Quorvane
