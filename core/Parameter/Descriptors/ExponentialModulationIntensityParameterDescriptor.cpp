/*
 * Converts between an integer intensity and its multiplying factor, as text or as a stored float.
 * Outward, both paths raise the base through exp; inward, both end in IntensityOfFactor, which
 * takes the logarithm and rounds, so typed and stored factors obey the same rules.
 */
#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"

#include <climits>

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/DecimalPlacesForMagnitude.h"
#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport.h"

namespace Quorvane {
namespace ExponentialModulationIntensity {

namespace {

bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int SaturatingRound(double x)
{
    // NaN and out-of-range numbers are handled first because lround has no defined result for
    // them.
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return INT_MAX;
    if (x <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(std::lround(x));
}

// The intensity of a positive factor; 0 for any other number.
int IntensityOfFactor(double factor, double logBase, int divisor)
{
    // Written as a negation so that NaN is refused too.
    if (!(factor > 0.0) || std::isinf(factor))
        return 0;
    // With base 2 and divisor 100, a factor of 2 gives 100 and 0.5 gives -100.
    return SaturatingRound(static_cast<double>(divisor) * std::log(factor) / logBase);
}

} // namespace

std::string FormatFactor(int value, double logBase, int divisor)
{
    const double factor = std::exp(static_cast<double>(value) * logBase / divisor);
    // The product approximates what one more unit adds to the factor. With base 2 and divisor 100,
    // value 0 gives 0.0069, hence 3 + 1 places; value 100 gives 0.0139, hence 2 + 1.
    const int places = GetDecimalPlacesForMagnitude(static_cast<float>(factor * logBase / divisor)) + 1;
    std::string text(1, 'x');
    text += FormatFixedDecimal(static_cast<float>(factor), places);
    if (value == 0)
        text += " (Off)";
    return text;
}

int ParseFactor(const std::string& text, double logBase, int divisor)
{
    std::size_t begin = 0;
    while (begin < text.size() && IsAsciiSpace(text[begin]))
        ++begin;
    if (begin < text.size() && (text[begin] == 'x' || text[begin] == 'X'))
        ++begin;
    double factor = 0.0;
    if (!ParseDecimalNumberWithEitherMark(text.substr(begin), factor))
        return 0;
    return IntensityOfFactor(factor, logBase, divisor);
}

float ToStoredFactor(int value, double logBase, int divisor)
{
    return static_cast<float>(std::exp(static_cast<double>(value) * logBase / divisor));
}

int FromStoredFactor(float factor, double logBase, int divisor)
{
    return IntensityOfFactor(static_cast<double>(factor), logBase, divisor);
}

} // namespace ExponentialModulationIntensity
} // namespace Quorvane
