#pragma once

#include "Parameter/Descriptors/ServerParameterDescriptor.h"

namespace Quorvane {

// A 64-bit object id shown as upper-case hexadecimal without prefix ("FF");
// text is read as hexadecimal with an optional "0x" prefix, 0 when it is not
// such a number. Type OBJECT_ALIAS; no range, no clipping.
class ObjectIdParameterDescriptor : public ServerParameterDescriptor {
public:
    explicit ObjectIdParameterDescriptor(const char* name) : ServerParameterDescriptor(name) {}

    ParameterType GetType() const override { return OBJECT_ALIAS; }
    int GetMaxTextLength() const override { return 16; }
    std::string GetUnitText() const override { return {}; }
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

} // namespace Quorvane
