#pragma once

#include <cmath>

#include "Parameter/Descriptors/ParameterStorageConverter.h"

namespace Quorvane {

// Stores an integer in units of 1/N as the float value × (1/N) (the
// single-precision constant nearest to 1/N: 0.1f for N = 10), and reads a
// float f back as the int nearest to f × N in single precision, ties to
// even. A value that is not an int stores 0.0; a stored value that is not a
// float reads back as 0. A stored float beyond the int range reads back as
// the nearest int, and a NaN as 0.
template <int N>
class ScaledFloatParameterStorageConverter final : public ParameterStorageConverter {
    static_assert(N >= 1, "the scale is a positive number of units per displayed unit");

public:
    static constexpr float kReciprocal = 1.0f / static_cast<float>(N);

    // The shared instance for this scale; safe to use during static
    // initialisation.
    static const ScaledFloatParameterStorageConverter& GetInstance()
    {
        static const ScaledFloatParameterStorageConverter instance;
        return instance;
    }

    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override
    {
        return ParameterValue(static_cast<float>(GetIntOrZero(value)) * kReciprocal);
    }

    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override
    {
        if (stored.GetType() != ParameterValue::FLOAT)
            return ParameterValue(std::int32_t{0});
        const float scaled = std::nearbyintf(stored.GetAsFloat() * static_cast<float>(N));
        if (std::isnan(scaled))
            return ParameterValue(std::int32_t{0});
        if (scaled >= 2147483648.0f)
            return ParameterValue(std::int32_t{2147483647});
        if (scaled <= -2147483648.0f)
            return ParameterValue(std::int32_t{-2147483647 - 1});
        return ParameterValue(static_cast<std::int32_t>(scaled));
    }
};

} // namespace Quorvane
