/*
 * Puts one clipping rule between callers and two replaceable converters. Values going out to text
 * or storage are copied and clipped before the converter sees them; values coming in are clipped
 * after it returns. ClipValue also turns other kinds into an INT, which the outward text path
 * depends on. Modulated positions take a separate path through the parameter object itself.
 */
#include "Parameter/Descriptors/IntParameterDescriptor.h"

#include "Parameter/Descriptors/GenericParameterStorageConverter.h"
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"
#include "Parameter/ModulatableIntParameterBase.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Quorvane {

namespace {

// Null is replaced here, so the methods below use the member pointers without a check.
const ParameterTextConverter* OrDefault(const ParameterTextConverter* text)
{
    return text != nullptr ? text : &IntegerNumberParameterTextConverter<false>::GetInstance();
}

const ParameterStorageConverter* OrDefault(const ParameterStorageConverter* storage)
{
    return storage != nullptr ? storage : &GenericParameterStorageConverter::GetInstance();
}

} // namespace

IntParameterDescriptor::IntParameterDescriptor(const char* name, const ParameterTextConverter* text,
                                               const ParameterStorageConverter* storage)
    : ServerParameterDescriptor(name), mTextConverter(OrDefault(text)), mStorageConverter(OrDefault(storage))
{
}

// Passing null for one converter resets it to the default; it does not keep the current one.
void IntParameterDescriptor::SetConverters(const ParameterTextConverter* text, const ParameterStorageConverter* storage)
{
    mTextConverter = OrDefault(text);
    mStorageConverter = OrDefault(storage);
}

void IntParameterDescriptor::ClipValue(ParameterValue& value) const
{
    int v = GetIntOrZero(value);
    // Fetched on each call, so a range computed by a subclass is followed as it changes.
    const int minimum = GetMinimumInt();
    const int maximum = GetMaximumInt();
    if (v < minimum)
        v = minimum;
    if (v > maximum)
        v = maximum;
    // Written even when nothing was clipped, so a value of another kind still leaves as an INT.
    value.SetInt(v);
}

bool IntParameterDescriptor::IsValidValue(const ParameterValue& value) const
{
    const int v = GetIntOrZero(value);
    return GetMinimumInt() <= v && v <= GetMaximumInt();
}

ParameterDescriptor::ParameterType IntParameterDescriptor::GetType() const
{
    return NUMERIC_INT;
}

ParameterValue IntParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    // In a range of 0 to 100, text that converts to 150 becomes 100.
    ParameterValue value(std::int32_t{mTextConverter->ConvertTextToValue(text)});
    ClipValue(value);
    return value;
}

std::string IntParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    ParameterValue clipped(value);
    ClipValue(clipped);
    return mTextConverter->ConvertValueToText(clipped.GetAsInt());
}

int IntParameterDescriptor::GetMaxTextLength() const
{
    return mTextConverter->GetMaxTextLength();
}

std::string IntParameterDescriptor::GetUnitText() const
{
    return mTextConverter->GetUnitText();
}

ParameterValue IntParameterDescriptor::ConvertValueToStorage(const ParameterValue& value) const
{
    ParameterValue clipped(value);
    ClipValue(clipped);
    return mStorageConverter->ConvertValueToStorage(clipped);
}

ParameterValue IntParameterDescriptor::ConvertValueFromStorage(const ParameterValue& stored) const
{
    ParameterValue value = mStorageConverter->ConvertValueFromStorage(stored);
    ClipValue(value);
    return value;
}

float IntParameterDescriptor::GetModulatedControlPosition(Object* parameter, SoundingVoiceVector* voices,
                                                          int lane) const
{
    if (parameter == nullptr)
        return 0.0f;
    // A parameter that cannot be modulated has one value for the whole vector, so voices and lane
    // play no part in its position.
    const auto* modulatable = dynamic_cast<const ModulatableIntParameterBase*>(parameter);
    if (modulatable == nullptr)
        return ConvertValueToControlPosition(parameter->GetValue());
    const Int4Native values = modulatable->GetRoundedModulatedValue(VoiceVectorAsSourceData(voices)).GetNative();
    std::int32_t lanes[4];
    static_assert(sizeof(lanes) == sizeof(values));
    // Copying the bytes out reads the native vector as plain ints without breaking the aliasing
    // rules.
    std::memcpy(lanes, &values, sizeof(lanes));
    // A lane outside 0 to 3 uses the nearest one: 7 reads lane 3, which keeps the index inside the
    // array.
    return ConvertValueToControlPosition(ParameterValue(lanes[std::clamp(lane, 0, 3)]));
}

} // namespace Quorvane
