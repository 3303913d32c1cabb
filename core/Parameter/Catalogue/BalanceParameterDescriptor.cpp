/*
 * Shows and reads a two-sided balance held as one int, the second side's share. Number formatting
 * and parsing come from the decimal base converter with a factor of 1; this code adds the letters
 * and the mirroring of the first side.
 */
#include "Parameter/Catalogue/BalanceParameterDescriptor.h"

#include <vector>

#include "Parameter/Catalogue/TypedText.h"
#include "Parameter/Descriptors/ScaledFloatParameterStorageConverter.h"

namespace Quorvane {

namespace {

char UpperCaseLetter(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

BalanceParameterDescriptor::ParameterTextConverter::ParameterTextConverter(char first, char second)
    : DecimalNumberParameterTextConverter(1, false), mFirst(UpperCaseLetter(first)), mSecond(UpperCaseLetter(second))
{
}

std::string BalanceParameterDescriptor::ParameterTextConverter::ConvertValueToText(int value) const
{
    return std::string(1, mFirst) + DecimalNumberParameterTextConverter::ConvertValueToText(100 - value) + ":" +
           std::string(1, mSecond) + DecimalNumberParameterTextConverter::ConvertValueToText(value);
}

int BalanceParameterDescriptor::ParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    const std::vector<std::string> fields = SplitTypedText(text, ':', true);
    // Empty fields are kept by the split, so ":R30" stops here with 0; it also guards the front()
    // calls below.
    if (fields.empty() || fields.front().empty())
        return 0;
    const std::string first = UpperCaseAscii(fields.front());
    // "L70" gives 100 - 70 = 30, and a lone "L" gives 100. If both letters are equal, this branch
    // wins.
    if (first.front() == mFirst)
        return 100 - DecimalNumberParameterTextConverter::ConvertTextToValue(first.substr(1));
    if (first.front() == mSecond)
        return DecimalNumberParameterTextConverter::ConvertTextToValue(first.substr(1));
    return DecimalNumberParameterTextConverter::ConvertTextToValue(first);
}

// The text converter is a member, constructed after the base, so its address is handed over in the
// body.
BalanceParameterDescriptor::BalanceParameterDescriptor(const char* name, char first, char second)
    : ScaledValueParameterDescriptor<1>(name, nullptr, true, 0.0f, 100.0f), mBalanceText(first, second)
{
    // The base built the modulation intensity with its plain decimal text;
    // the balance text serves the value itself.
    SetConverters(&mBalanceText, &ScaledFloatParameterStorageConverter<1>::GetInstance());
}

} // namespace Quorvane
