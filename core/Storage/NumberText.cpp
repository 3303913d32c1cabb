/*
 * Parses integers and decimals by hand-checked grammars, so the process locale has no say. Both
 * kinds skip ',' and write the result only on success. Integers are gathered as an unsigned
 * magnitude against a limit that depends on the sign. Decimals are trimmed, stripped of commas and
 * checked in full before std::from_chars converts them; a result out of range is then sorted into
 * infinity or zero by IsBeyondOne.
 */
#include "Storage/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Quorvane {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

template <class Int>
bool ParseInteger(std::string_view text, Int& out)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (i == text.size())
        return false;

    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
    }

    using Unsigned = std::make_unsigned_t<Int>;
    // The negative side reaches one further: for 32 bits the limit is 2147483647, or 2147483648
    // after '-'.
    const Unsigned limit = negative ? Unsigned(Unsigned(std::numeric_limits<Int>::max()) + 1u)
                                    : Unsigned(std::numeric_limits<Int>::max());
    Unsigned magnitude = 0;
    bool anyDigit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',')
            continue;
        if (!IsDigit(c))
            return false;
        const Unsigned digit = Unsigned(c - '0');
        // Tests before multiplying, so the magnitude cannot wrap. With limit 2147483647 and
        // magnitude 214748364, digit 7 passes (2147483640 / 10 = 214748364) while digit 8 is
        // refused (2147483639 / 10 = 214748363).
        if (magnitude > (limit - digit) / 10u)
            return false;
        magnitude = Unsigned(magnitude * 10u + digit);
        anyDigit = true;
    }
    if (!anyDigit)
        return false;
    // Negating in the unsigned type lets the smallest value through, whose magnitude has no
    // positive counterpart in Int.
    out = negative ? Int(Unsigned(0u - magnitude)) : Int(magnitude);
    return true;
}

// For a text of the checked decimal grammar whose value is out of a
// double's range: whether its magnitude is above one (else it is tiny).
bool IsBeyondOne(std::string_view body)
{
    std::size_t p = 0;
    long long scale = 0;  // decimal position of the first significant digit
    bool found = false;
    bool inFraction = false;
    long long fractionZeros = 0;
    long long integerDigits = 0;
    for (; p < body.size() && (IsDigit(body[p]) || body[p] == '.'); ++p) {
        if (body[p] == '.') {
            inFraction = true;
            continue;
        }
        // Zeros ahead of the first significant digit count only behind the point, where they push
        // the value down.
        if (!found && body[p] == '0') {
            if (inFraction)
                ++fractionZeros;
            continue;
        }
        found = true;
        if (!inFraction)
            ++integerDigits;
    }
    if (!found)
        return false;
    // The value is 0.d... times ten to this power: "123.4" gives 3 and "0.001" gives -2.
    scale = integerDigits > 0 ? integerDigits : -fractionZeros;
    long long exponent = 0;
    if (p < body.size()) {
        ++p;  // 'e' or 'E'
        bool negative = false;
        if (body[p] == '-' || body[p] == '+') {
            negative = body[p] == '-';
            ++p;
        }
        for (; p < body.size(); ++p) {
            // The exponent stops growing once it reaches 1000000000, so a very long run of digits
            // cannot overflow it.
            if (exponent < 1000000000)
                exponent = exponent * 10 + (body[p] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    // "1e400" gives 1 + 400 and counts as too large; "0.001e-400" gives -2 - 400 and counts as
    // tiny.
    return scale + exponent > 0;
}

} // namespace

bool TryParseInteger(std::string_view text, std::int32_t& out)
{
    return ParseInteger(text, out);
}

bool TryParseInteger(std::string_view text, std::int64_t& out)
{
    return ParseInteger(text, out);
}

bool TryParseDecimal(std::string_view text, double& out)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;

    std::string cleaned;
    cleaned.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] != ',')
            cleaned.push_back(text[i]);
    }

    std::size_t i = 0;
    bool negative = false;
    if (i < cleaned.size() && (cleaned[i] == '-' || cleaned[i] == '+')) {
        negative = cleaned[i] == '-';
        ++i;
    }
    // The sign is taken off here because from_chars accepts no '+'. A second sign stays in the
    // body and fails the digit check below.
    const std::string_view body = std::string_view(cleaned).substr(i);
    if (body == "inf") {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (body == "nan") {
        out = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        return true;
    }

    // Check the whole grammar first: from_chars would stop at the first
    // character it cannot use and accept spellings this format does not.
    std::size_t p = 0;
    std::size_t mantissaDigits = 0;
    while (p < body.size() && IsDigit(body[p])) {
        ++p;
        ++mantissaDigits;
    }
    if (p < body.size() && body[p] == '.') {
        ++p;
        while (p < body.size() && IsDigit(body[p])) {
            ++p;
            ++mantissaDigits;
        }
    }
    // Digits on either side of the point will do: "5." and ".5" pass, "." and "e5" do not.
    if (mantissaDigits == 0)
        return false;
    if (p < body.size() && (body[p] == 'e' || body[p] == 'E')) {
        ++p;
        if (p < body.size() && (body[p] == '-' || body[p] == '+'))
            ++p;
        std::size_t exponentDigits = 0;
        while (p < body.size() && IsDigit(body[p])) {
            ++p;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    if (p != body.size())
        return false;

    double value = 0.0;
    const auto [last, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched: too large reads as
        // infinity, too small as zero.
        value = IsBeyondOne(body) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || last != body.data() + body.size()) {
        return false;
    }
    // Applied last, so the sign also reaches infinity and zero.
    out = negative ? -value : value;
    return true;
}

} // namespace Quorvane
