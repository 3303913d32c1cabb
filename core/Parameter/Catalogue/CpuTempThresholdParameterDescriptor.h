#pragma once

#include <string>

#include "Parameter/Descriptors/IntParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterTextConverter.h"

namespace Quorvane {

// A CPU temperature limit in thousandths of a degree, 0 to 90000, shown in
// degrees with two decimals (45000 shows as "45.00"); unit "Celsius". Reading
// text takes degrees to the nearest thousandth.
class CpuTempThresholdTextConverter : public ParameterTextConverter {
public:
    static const CpuTempThresholdTextConverter& GetInstance();
    std::string ConvertValueToText(int value) const override;
    int ConvertTextToValue(const std::string& text) const override;
};

class CpuTempThresholdParameterDescriptor : public IntParameterDescriptor {
public:
    explicit CpuTempThresholdParameterDescriptor(const char* name);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return 90000; }
    ParameterType GetType() const override { return NUMERIC_INT; }
    std::string GetUnitText() const override { return "Celsius"; }
};

} // namespace Quorvane
