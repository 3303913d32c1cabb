#include "Parameter/Descriptors/StringParameterDescriptor.h"

#include <cstring>

namespace Quorvane {

StringParameterDescriptor::StringParameterDescriptor(const char* name, int maximumLength)
    : ServerParameterDescriptor(name), mMaximumLength(maximumLength < 0 ? 0 : maximumLength)
{
}

void StringParameterDescriptor::ClipValue(ParameterValue& value) const
{
    if (mMaximumLength <= 0 || !value.IsString())
        return;
    const char* text = value.GetString();
    const std::size_t length = std::strlen(text);
    if (length <= static_cast<std::size_t>(mMaximumLength))
        return;
    // Never cut inside a UTF-8 sequence: a stored text must stay valid UTF-8
    // or the message holding it no longer parses.
    std::size_t cut = static_cast<std::size_t>(mMaximumLength);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    value.SetString(std::string(text, cut));
}

ParameterValue StringParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    return ParameterValue(text);
}

std::string StringParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    return value.IsString() ? std::string(value.GetString()) : std::string();
}

} // namespace Quorvane
