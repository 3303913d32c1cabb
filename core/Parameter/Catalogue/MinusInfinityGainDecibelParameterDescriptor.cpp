/*
 * Builds a gain descriptor in tenths of a dB whose lowest values mean minus infinity. The text and
 * storage converters test the same threshold, so what is shown and what is stored agree. The
 * control taper gives the quietest part of the range little travel, and a modulatable descriptor
 * also gets its own intensity descriptor.
 */
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"

#include "Parameter/Catalogue/MusicalTextParsing.h"

namespace Quorvane {

std::string MinusInfinityGainDecibelParameterDescriptor::GainParameterTextConverter::ConvertValueToText(int value) const
{
    if (value < kMinusInfinityThreshold)
        return "-Inf";
    return DecimalNumberParameterTextConverter::ConvertValueToText(value);
}

int MinusInfinityGainDecibelParameterDescriptor::GainParameterTextConverter::ConvertTextToValue(
    const std::string& text) const
{
    const std::string normalised = NormaliseMusicalText(text);
    // Compared in capitals because the text is normalised first, so the "-Inf" shown by
    // ConvertValueToText reads back.
    if (normalised == "-INF")
        return kMinusInfinity;
    return DecimalNumberParameterTextConverter::ConvertTextToValue(normalised);
}

ParameterValue MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter::ConvertValueToStorage(
    const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT)
        return ParameterValue(0.0f);
    const int v = value.GetAsInt();
    // All values below the threshold are stored as one number, so differences among them are lost.
    // Above it, -60 is stored as -6.0.
    if (v < kMinusInfinityThreshold)
        return ParameterValue(kStoredMinusInfinity);
    return ParameterValue(static_cast<float>(v) * 0.1f);
}

ParameterValue MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter::ConvertValueFromStorage(
    const ParameterValue& stored) const
{
    // Stored minus infinity takes the same path as any other number.
    return ScaledFloatParameterStorageConverter<10>::GetInstance().ConvertValueFromStorage(stored);
}

MinusInfinityGainDecibelParameterDescriptor::GainControlTaper::GainControlTaper(const ParameterDescriptor& descriptor,
                                                                                float maximumDb)
{
    const ParameterValue minimum = descriptor.GetMinimumValue();
    const ParameterValue maximum = descriptor.GetMaximumValue();
    AddBreakpoint(minimum, 0.0f, 0.0f);
    // Breakpoints pair tenths of a dB with a control position from 0 to 1. With a maximum of 0 dB,
    // the stretch from -6 dB up takes the last 0.15 of the travel. The values keep rising only if
    // the maximum lies above the last fixed point.
    if (maximumDb <= 0.0f) {
        AddBreakpoint(ParameterValue(std::int32_t{-400}), 0.15f, 0.0f);
        AddBreakpoint(ParameterValue(std::int32_t{-60}), 0.85f, 0.0f);
    } else if (maximumDb <= 6.0f) {
        AddBreakpoint(ParameterValue(std::int32_t{-400}), 0.15f, 0.0f);
        AddBreakpoint(ParameterValue(std::int32_t{-60}), 0.75f, 0.0f);
    } else {
        AddBreakpoint(ParameterValue(std::int32_t{-400}), 0.1f, 0.0f);
        AddBreakpoint(ParameterValue(std::int32_t{-60}), 0.7f, 0.0f);
        // Keeps the boost above +6 dB to the last 0.05 of the travel. With a maximum of 6 dB or
        // less this point would reach or pass the end.
        AddBreakpoint(ParameterValue(std::int32_t{60}), 0.95f, 0.0f);
    }
    AddBreakpoint(maximum, 1.0f, 0.0f);
}

const DecimalNumberParameterTextConverter&
MinusInfinityGainDecibelParameterDescriptor::GainModulationIntensityParameterDescriptor::GetIntensityTextConverter()
{
    static const DecimalNumberParameterTextConverter converter(10, true);
    return converter;
}

MinusInfinityGainDecibelParameterDescriptor::GainModulationIntensityParameterDescriptor::
    GainModulationIntensityParameterDescriptor(BasicParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, &GetIntensityTextConverter(),
                                             &ScaledFloatParameterStorageConverter<10>::GetInstance(), 0)
{
}

MinusInfinityGainDecibelParameterDescriptor::MinusInfinityGainDecibelParameterDescriptor(const char* name,
                                                                                         bool modulatable,
                                                                                         float maximumDb)
    : GainDecibelParameterDescriptorBase(name, &mGainTextConverter, false, -85.0f, maximumDb)
{
    // Done in the body, when both converter members have been constructed.
    SetConverters(&mGainTextConverter, &mGainStorageConverter);
    // The taper reads its end points from this descriptor, so the range must already be set.
    mTaper = std::make_unique<GainControlTaper>(*this, maximumDb);
    // The base was passed false for modulation intensity, so the descriptor attached here is the
    // gain's own, with its decimal text converter.
    if (modulatable)
        SetModulationIntensityDescriptor(std::make_unique<GainModulationIntensityParameterDescriptor>(this));
}

} // namespace Quorvane
