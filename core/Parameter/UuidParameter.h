#pragma once

#include "Parameter/ParameterBaseWithValue.h"
#include "Storage/Uuid.h"

namespace Quorvane {

// A UUID parameter; a value that is not a UUID is applied as the null UUID.
class UuidParameter : public ParameterBaseWithValue<Uuid> {
public:
    using ParameterBaseWithValue<Uuid>::ParameterBaseWithValue;

    ParameterValue GetValue() override { return ParameterValue(GetRawValue()); }
    void ApplyValue(const ParameterValue& value) override
    {
        StoreRawValue(value.GetType() == ParameterValue::UUID ? value.GetUuid() : Uuid());
    }
};

} // namespace Quorvane
