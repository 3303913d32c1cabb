/*
 * Converts between whole quanta and float seconds by dividing on the way out and multiplying on
 * the way in. The rate is checked once, in the converter's constructor, so neither direction tests
 * it again. At 48 quanta per second, 24 is stored as 0.5 and reads back as 24.
 */
#include "Parameter/Descriptors/QuantizedValueParameterDescriptorSupport.h"

#include <cmath>
#include <cstdint>

namespace Quorvane {

namespace {

float ValidQuantum(float quantaPerSecond)
{
    // NaN fails the first comparison, so the divisor is a finite number above zero in every case.
    return (quantaPerSecond > 0.0f && std::isfinite(quantaPerSecond)) ? quantaPerSecond : 1.0f;
}

} // namespace

QuantizedValueParameterDescriptorSupport::StorageConverter::StorageConverter(float quantaPerSecond)
    : mQuantaPerSecond(ValidQuantum(quantaPerSecond))
{
}

ParameterValue QuantizedValueParameterDescriptorSupport::StorageConverter::ConvertValueToStorage(
    const ParameterValue& value) const
{
    return ParameterValue(static_cast<float>(GetIntOrZero(value)) / mQuantaPerSecond);
}

ParameterValue QuantizedValueParameterDescriptorSupport::StorageConverter::ConvertValueFromStorage(
    const ParameterValue& stored) const
{
    if (stored.GetType() != ParameterValue::FLOAT)
        return ParameterValue(std::int32_t{0});
    const float quanta = std::nearbyintf(stored.GetAsFloat() * mQuantaPerSecond);
    // This must precede the cast, since NaN fails both range tests below.
    if (std::isnan(quanta))
        return ParameterValue(std::int32_t{0});
    if (quanta >= 2147483648.0f)
        return ParameterValue(std::int32_t{2147483647});
    if (quanta <= -2147483648.0f)
        return ParameterValue(std::int32_t{-2147483647 - 1});
    return ParameterValue(static_cast<std::int32_t>(quanta));
}

QuantizedValueParameterDescriptorSupport::QuantizedValueParameterDescriptorSupport(float quantaPerSecond)
    : mStorageConverter(quantaPerSecond)
{
}

} // namespace Quorvane
