/*
 * Converts object ids between 64-bit integers and hexadecimal text. Both directions work on an
 * unsigned number, so an id with the top bit set, negative as an int64, shows as sixteen digits
 * and reads back unchanged. Unreadable text gives the same 0 as a typed "0".
 */
#include "Parameter/Catalogue/ObjectIdParameterDescriptor.h"

#include <cstdint>

namespace Quorvane {

ParameterValue ObjectIdParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    std::size_t i = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    if (i == text.size())
        return ParameterValue(std::int64_t{0});
    std::uint64_t number = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return ParameterValue(std::int64_t{0});
        // Another shift would push a digit out of the top four bits. Sixteen significant digits
        // fit, a seventeenth gives 0, and leading zeros do not count.
        if (number >> 60 != 0)
            return ParameterValue(std::int64_t{0});
        number = (number << 4) | static_cast<std::uint64_t>(digit);
    }
    return ParameterValue(static_cast<std::int64_t>(number));
}

std::string ObjectIdParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT64)
        return "0";
    std::uint64_t number = static_cast<std::uint64_t>(value.GetAsInt64());
    if (number == 0)
        return "0";
    static const char kDigits[] = "0123456789ABCDEF";
    char digits[16];
    int count = 0;
    while (number != 0) {
        // Fills from the end, lowest digit first: 255 writes 'F' at 15 and 14, so the text starts
        // at digits + 14.
        digits[15 - count++] = kDigits[number & 0xF];
        number >>= 4;
    }
    return std::string(digits + 16 - count, static_cast<std::size_t>(count));
}

} // namespace Quorvane
