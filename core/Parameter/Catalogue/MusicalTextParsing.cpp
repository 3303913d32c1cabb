/*
 * Turns typed musical text into numbers, and semitones back into names. ParseNoteName matches
 * upper-case letters only, so its input has to pass through NormaliseMusicalText first. Both
 * parsers write their outputs only on success, so after a false result the caller's variables keep
 * their old values.
 */
#include "Parameter/Catalogue/MusicalTextParsing.h"

#include <cstdint>

namespace Quorvane {

namespace {

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

bool IsAsciiSpace(char c)
{
    // Explicit comparisons keep the result independent of the locale and are well defined for
    // negative char values, which isspace is not.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string NormaliseMusicalText(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsAsciiSpace(text[begin]))
        ++begin;
    while (end > begin && IsAsciiSpace(text[end - 1]))
        --end;
    std::string result = text.substr(begin, end - begin);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

bool ParseNoteName(const std::string& normalised, int& semitone, int& length)
{
    if (normalised.empty())
        return false;
    const bool sharp = normalised.size() > 1 && normalised[1] == '#';
    int natural = -1;
    switch (normalised[0]) {
    case 'C': natural = 0; break;
    case 'D': natural = 2; break;
    case 'E': natural = 4; break;
    case 'F': natural = 5; break;
    case 'G': natural = 7; break;
    case 'A': natural = 9; break;
    case 'B': natural = 11; break;
    default: return false;
    }
    if (sharp) {
        if (natural == 4 || natural == 11)
            return false;
        semitone = natural + 1;
        length = 2;
    } else {
        semitone = natural;
        length = 1;
    }
    return true;
}

bool ParseStrictDecimalInteger(const std::string& text, int& value)
{
    std::size_t i = 0;
    while (i < text.size() && IsAsciiSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t magnitude = 0;
    bool anyDigit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // Commas are skipped wherever they stand after the sign, without a check of grouping:
        // "1,2,3" reads 123, while "," alone fails for want of a digit.
        if (c == ',')
            continue;
        if (c < '0' || c > '9')
            return false;
        anyDigit = true;
        magnitude = magnitude * 10 + (c - '0');
        // Checked after each digit, so the 64-bit product cannot overflow. The limit is one above
        // the int maximum to let "-2147483648" through; the check on the signed value rejects the
        // positive form.
        if (magnitude > 2147483648LL)
            return false;
    }
    if (!anyDigit)
        return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > 2147483647LL)
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

const char* GetNoteName(int semitone)
{
    // The remainder keeps the sign of its operand: -1 gives -1, plus 12 is 11, "B".
    return kNoteNames[((semitone % 12) + 12) % 12];
}

} // namespace Quorvane
