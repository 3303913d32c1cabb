#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterStorageConverter.h"
#include "Parameter/Descriptors/ParameterTextConverter.h"

namespace Quorvane {

namespace ExponentialModulationIntensity {

// An intensity v stands for the factor Base^(v ÷ Divisor); logBase is
// ln(Base). See ExponentialModulationIntensityParameterDescriptor.
std::string FormatFactor(int value, double logBase, int divisor);
int ParseFactor(const std::string& text, double logBase, int divisor);
float ToStoredFactor(int value, double logBase, int divisor);
int FromStoredFactor(float factor, double logBase, int divisor);

} // namespace ExponentialModulationIntensity

// The intensity of a modulation that multiplies its target instead of adding
// to it: an intensity v multiplies the target by Base^(v ÷ Divisor) per unit
// of source (<2, 100>: v in hundredths of an octave). The range follows the
// target's modulation range like every intensity descriptor, so a time
// descriptor whose modulation range is given in hundredths of an octave has
// intensities in the same units.
//
// Text: "x" and the factor, with one decimal more than one unit of intensity
// changes the factor by, and " (Off)" after an intensity of 0 ("x1.0000
// (Off)", "x2.000"). Typed text may start with "x" and use '.' or ',' as the
// decimal mark; a factor that is not a positive number reads as 0. Stored
// as the float factor, read back as the nearest intensity (a stored value
// that is not a positive float reads as 0). One coarse step is Divisor (an
// octave for <2, 100>); there is no unit text.
template <int Base, int Divisor>
class ExponentialModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor {
    static_assert(Base >= 2 && Divisor >= 1, "a factor base above 1 and a positive divisor");

public:
    class TextConverter final : public ParameterTextConverter {
    public:
        std::string ConvertValueToText(int value) const override
        {
            return ExponentialModulationIntensity::FormatFactor(value, LogBase(), Divisor);
        }
        int ConvertTextToValue(const std::string& text) const override
        {
            return ExponentialModulationIntensity::ParseFactor(text, LogBase(), Divisor);
        }
    };

    class StorageConverter final : public ParameterStorageConverter {
    public:
        ParameterValue ConvertValueToStorage(const ParameterValue& value) const override
        {
            return ParameterValue(
                ExponentialModulationIntensity::ToStoredFactor(GetIntOrZero(value), LogBase(), Divisor));
        }
        ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override
        {
            if (stored.GetType() != ParameterValue::FLOAT)
                return ParameterValue(std::int32_t{0});
            return ParameterValue(std::int32_t{
                ExponentialModulationIntensity::FromStoredFactor(stored.GetAsFloat(), LogBase(), Divisor)});
        }
    };

    // Takes the next descriptor id; the target must answer its name and
    // modulation range already.
    explicit ExponentialModulationIntensityParameterDescriptor(BasicParameterDescriptor* target, int kind = 0)
        : ModulationIntensityParameterDescriptor(target, &GetSharedTextConverter(), &GetSharedStorageConverter(), kind)
    {
    }

    int GetCoarseStepSize() const override { return Divisor; }
    std::string GetUnitText() const override { return {}; }

    // ln(Base) ÷ Divisor in single precision: the natural exponent of one
    // unit of intensity (0.0069314716 for <2, 100>).
    static float GetExponentFactor() { return static_cast<float>(LogBase() / Divisor); }

    static const TextConverter& GetSharedTextConverter()
    {
        static const TextConverter converter;
        return converter;
    }
    static const StorageConverter& GetSharedStorageConverter()
    {
        static const StorageConverter converter;
        return converter;
    }

private:
    static double LogBase() { return std::log(static_cast<double>(Base)); }
};

} // namespace Quorvane
