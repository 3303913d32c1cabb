#pragma once

#include <string>

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// The curve of an envelope segment, 0 (nearly straight) to 10, in whole
// units stored as a float. Without a text converter of its own it shows the
// number with " (linear)" after 0 and " (exp/log)" after 10 ("0 (linear)",
// "3", "10 (exp/log)"); typed text may carry those words after the number.
class ParameterDescriptorEGCurve : public ScaledValueParameterDescriptor<1> {
public:
    class CurveTextConverter final : public DecimalNumberParameterTextConverter {
    public:
        CurveTextConverter() : DecimalNumberParameterTextConverter(1, false) {}
        std::string ConvertValueToText(int value) const override;
        int ConvertTextToValue(const std::string& text) const override;
    };

    ParameterDescriptorEGCurve(const char* name, const ParameterTextConverter* text, bool withModulationIntensity,
                               float minimum, float maximum)
        : ScaledValueParameterDescriptor<1>(name, text != nullptr ? text : &GetCurveTextConverter(),
                                            withModulationIntensity, minimum, maximum)
    {
    }

    static const CurveTextConverter& GetCurveTextConverter();
};

// An envelope level in whole percent from -100 to 100 ("+" before positive
// values), stored as a float.
class BipolarLevelParamDesc : public ScaledValueParameterDescriptor<1> {
public:
    using ScaledValueParameterDescriptor<1>::ScaledValueParameterDescriptor;
};

// The intensity of a modulation of a unipolar envelope level: it may reach
// 150 % either way, beyond the level's own 0 to 100, while its scale stays
// that of the level (full scale 100).
class EGUnipolarExtendedLevelModulationIntensityParameterDescriptor final
    : public ModulationIntensityParameterDescriptor {
public:
    static constexpr int kExtent = 150;

    explicit EGUnipolarExtendedLevelModulationIntensityParameterDescriptor(BasicParameterDescriptor* target)
        : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, 0)
    {
    }

    int GetMinimumInt() const override { return -kExtent; }
    int GetMaximumInt() const override { return kExtent; }
};

// "EG UnipolarExtendedLevel": an envelope level in whole percent from 0 to
// 100, stored as a float, with the extended intensity above (which takes the
// descriptor id after this one's).
class ParameterDescriptorEGUnipolarExtendedLevel final : public ScaledValueParameterDescriptor<1> {
public:
    ParameterDescriptorEGUnipolarExtendedLevel();
};

} // namespace Quorvane
