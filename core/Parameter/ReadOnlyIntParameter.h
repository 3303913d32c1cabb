#pragma once

#include "Parameter/ParameterBaseWithValue.h"

namespace Quorvane {

// An integer that the program sets and clients only read (meters, counts).
// A value that is not an int is applied as 0.
class ReadOnlyIntParameter : public ParameterBaseWithValue<int> {
public:
    using ParameterBaseWithValue<int>::ParameterBaseWithValue;

    ParameterValue GetValue() override { return ParameterValue(std::int32_t{GetRawValue()}); }
    void ApplyValue(const ParameterValue& value) override
    {
        StoreRawValue(value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0);
    }
    bool IsValueEditable() override { return false; }
};

// An on/off state that clients only read, shown as the int 0 or 1.
class ReadOnlyBoolParameter : public ParameterBaseWithValue<bool> {
public:
    using ParameterBaseWithValue<bool>::ParameterBaseWithValue;

    ParameterValue GetValue() override { return ParameterValue(std::int32_t{GetRawValue() ? 1 : 0}); }
    void ApplyValue(const ParameterValue& value) override
    {
        StoreRawValue(value.GetType() == ParameterValue::INT && value.GetAsInt() != 0);
    }
    bool IsValueEditable() override { return false; }
};

} // namespace Quorvane
