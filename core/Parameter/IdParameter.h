#pragma once

#include <cstdint>

#include "Parameter/ParameterBaseWithValue.h"

namespace Quorvane {

// A 64-bit id parameter; a value that is not an INT64 is applied as 0.
class Int64ParameterBase : public ParameterBaseWithValue<std::int64_t> {
public:
    using ParameterBaseWithValue<std::int64_t>::ParameterBaseWithValue;

    ParameterValue GetValue() override { return ParameterValue(std::int64_t{GetRawValue()}); }
    void ApplyValue(const ParameterValue& value) override
    {
        StoreRawValue(value.GetType() == ParameterValue::INT64 ? value.GetAsInt64() : 0);
    }
};

// The id of an object of the engine context's object directory.
class ObjectIdParameter : public Int64ParameterBase {
public:
    using Int64ParameterBase::Int64ParameterBase;
};

// The row id of a record of the sound database.
class DatabaseIdParameter : public Int64ParameterBase {
public:
    using Int64ParameterBase::Int64ParameterBase;
};

} // namespace Quorvane
