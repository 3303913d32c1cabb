/*
 * Gives envelope curves their value text and its parser, and equips the extended unipolar level
 * with its wider modulation intensity.
 */
#include "SubRate/Modulation/Descriptors/EnvelopeParameterDescriptors.h"

#include <memory>

namespace Quorvane {

std::string ParameterDescriptorEGCurve::CurveTextConverter::ConvertValueToText(int value) const
{
    std::string text = DecimalNumberParameterTextConverter::ConvertValueToText(value);
    if (value == 0)
        text += " (linear)";
    else if (value == 10)
        text += " (exp/log)";
    return text;
}

int ParameterDescriptorEGCurve::CurveTextConverter::ConvertTextToValue(const std::string& text) const
{
    // The words the value text adds are accepted back.
    const std::string::size_type words = text.find(" (");
    // Cuts at the first space followed by a bracket: "10 (exp/log)" is parsed as "10", while a
    // plain "3" goes through whole.
    return DecimalNumberParameterTextConverter::ConvertTextToValue(
        words == std::string::npos ? text : text.substr(0, words));
}

const ParameterDescriptorEGCurve::CurveTextConverter& ParameterDescriptorEGCurve::GetCurveTextConverter()
{
    // Created at first use, so a descriptor built during static initialisation can already take
    // its address.
    static const CurveTextConverter converter;
    return converter;
}

ParameterDescriptorEGUnipolarExtendedLevel::ParameterDescriptorEGUnipolarExtendedLevel()
    : ScaledValueParameterDescriptor<1>("EG UnipolarExtendedLevel", nullptr, false, 0.0f, 100.0f)
{
    // Set in the body because the intensity descriptor takes this object as its target.
    SetModulationIntensityDescriptor(
        std::make_unique<EGUnipolarExtendedLevelModulationIntensityParameterDescriptor>(this));
}

} // namespace Quorvane
