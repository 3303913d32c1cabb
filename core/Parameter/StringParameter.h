#pragma once

#include <string>

#include "Parameter/ParameterBaseWithValue.h"

namespace Quorvane {

// A text parameter. A value that is not a text is applied as "". GetValue
// holds texts of up to 55 bytes inline and longer ones on the heap.
class StringParameter : public ParameterBaseWithValue<std::string> {
public:
    using ParameterBaseWithValue<std::string>::ParameterBaseWithValue;

    ParameterValue GetValue() override { return ParameterValue(GetRawValue()); }
    void ApplyValue(const ParameterValue& value) override
    {
        StoreRawValue(value.IsString() ? std::string(value.GetString()) : std::string());
    }
};

// A text that the program sets and clients only read.
class ReadOnlyStringParameter : public StringParameter {
public:
    using StringParameter::StringParameter;

    bool IsValueEditable() override { return false; }
};

} // namespace Quorvane
