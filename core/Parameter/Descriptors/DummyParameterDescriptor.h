#pragma once

#include "Parameter/Descriptors/ParameterDescriptor.h"

namespace Quorvane {

// The descriptor of objects without a value, named "Dummy", id 0. It is
// never registered (ParameterDescriptorMap::Find(0) is null) and never
// published. Type NUMERIC_INT, range 0 to 0, no clipping, every value valid;
// text converts to int 0 and every value shows as "".
class DummyParameterDescriptor final : public ParameterDescriptor {
public:
    // The one instance. Built on first use, safe during static
    // initialisation, and never destroyed, so objects destroyed at exit can
    // still reach it. Building it installs it as the object model's dummy
    // (ValueDescriptor::GetDummy).
    static DummyParameterDescriptor& GetInstance();

    ParameterType GetType() const override { return NUMERIC_INT; }
    ParameterValue ConvertTextToValue(const std::string&) const override { return ParameterValue(std::int32_t{0}); }
    std::string ConvertValueToText(const ParameterValue&) const override { return {}; }

private:
    DummyParameterDescriptor() : ParameterDescriptor("Dummy") {}
    ~DummyParameterDescriptor() override = default;
};

} // namespace Quorvane
