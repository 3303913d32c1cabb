/*
 * Converts between thousandths of a degree and text in degrees through one shared, stateless
 * converter, which the descriptor passes to its base.
 */
#include "Parameter/Catalogue/CpuTempThresholdParameterDescriptor.h"

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"

namespace Quorvane {

const CpuTempThresholdTextConverter& CpuTempThresholdTextConverter::GetInstance()
{
    static const CpuTempThresholdTextConverter instance;
    return instance;
}

std::string CpuTempThresholdTextConverter::ConvertValueToText(int value) const
{
    // Two decimals drop the last digit: 45678 shows as "45.68", which reads back as 45680.
    return FormatFixedDecimal(static_cast<float>(value * 0.001), 2);
}

int CpuTempThresholdTextConverter::ConvertTextToValue(const std::string& text) const
{
    double degrees = 0.0;
    if (!ParseDecimalNumberText(text, degrees))
        return 0;
    // "45.5" gives 45500; text that does not parse has already given 0.
    return RoundScaledToInt(degrees, 1000.0);
}

CpuTempThresholdParameterDescriptor::CpuTempThresholdParameterDescriptor(const char* name)
    : IntParameterDescriptor(name, &CpuTempThresholdTextConverter::GetInstance(), nullptr)
{
}

} // namespace Quorvane
