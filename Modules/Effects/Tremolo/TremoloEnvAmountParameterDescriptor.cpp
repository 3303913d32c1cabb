/*
 * Gives the envelope amount its range and converts it between thousandths of a hertz and text in
 * hertz.
 */
#include "Modules/Effects/Tremolo/TremoloEnvAmountParameterDescriptor.h"

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ScaledFloatParameterStorageConverter.h"

namespace Quorvane {

namespace {

constexpr int kScale = 1000;

} // namespace

std::string TremoloEnvAmountParameterDescriptor::TextConverter::ConvertValueToText(int value) const
{
    // The sign is decided on the rounded text: 2500 gets a plus, while 20 shows as zero and gets
    // none.
    const std::string number = FormatFixedDecimal(static_cast<float>(value) / static_cast<float>(kScale), 1);
    // A value that shows as zero carries no sign.
    if (value > 0 && number != "0.0")
        return "+" + number;
    return number;
}

int TremoloEnvAmountParameterDescriptor::TextConverter::ConvertTextToValue(const std::string& text) const
{
    double hertz = 0.0;
    // Text without a readable number gives 0, which is also the default amount.
    if (!ParseDecimalNumberText(text, hertz))
        return 0;
    return RoundScaledToInt(hertz, kScale);
}

TremoloEnvAmountParameterDescriptor::TremoloEnvAmountParameterDescriptor()
    : ScalableLinearLfoFrequencyParameterDescriptor<1000>("Tremolo Env Amount ", true, -20.0f, 20.0f)
{
    // Set in the body because the base class is constructed before the member converter exists.
    SetConverters(&mTextConverter, &ScaledFloatParameterStorageConverter<1000>::GetInstance());
}

} // namespace Quorvane
