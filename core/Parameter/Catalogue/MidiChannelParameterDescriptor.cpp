/*
 * Gives channel descriptors their text form through one shared converter, built on first use. The
 * shift by one between number and text is guarded at both ends of the int range.
 */
#include "Parameter/Catalogue/MidiChannelParameterDescriptor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Quorvane {

std::string MidiChannelParameterDescriptor::ParameterTextConverter::ConvertValueToText(int value) const
{
    if (value == -1)
        return "None";
    // Widened first, so adding 1 to the largest int cannot overflow.
    return std::to_string(static_cast<long long>(value) + 1);
}

int MidiChannelParameterDescriptor::ParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    if (text == "None")
        return -1;
    errno = 0;
    long number = std::strtol(text.c_str(), nullptr, 10);
    if (number > INT_MAX)
        number = INT_MAX;
    // The floor is one above INT_MIN to leave room for the subtraction below: "-9999999999" ends
    // as exactly INT_MIN.
    if (number < INT_MIN + 1L)
        number = INT_MIN + 1L;
    return static_cast<int>(number - 1);
}

const MidiChannelParameterDescriptor::ParameterTextConverter& MidiChannelParameterDescriptor::GetChannelTextConverter()
{
    static const ParameterTextConverter converter;
    return converter;
}

MidiChannelParameterDescriptor::MidiChannelParameterDescriptor(const char* name, int minimum, int maximum)
    : BasicParameterDescriptor(name, minimum, maximum, &GetChannelTextConverter(), NUMERIC_INT, nullptr, false)
{
}

} // namespace Quorvane
