#pragma once

#include <string>

namespace Quorvane {

// Text helpers of the note, key and pan descriptors.

// The text without leading and trailing ASCII white space, ASCII lower-case
// letters turned to upper case; bytes above 127 are left as they are.
std::string NormaliseMusicalText(const std::string& text);

// The semitone above C (0..11) of the note name at the start of a normalised
// text ("C", "C#" .. "B", sharps only), and the bytes it takes (1 or 2);
// false when the text starts with no note name ("E#", "B#", a digit, "").
bool ParseNoteName(const std::string& normalised, int& semitone, int& length);

// A strict decimal integer: leading white space and one sign allowed, ','
// skipped as a thousands separator, at least one digit, nothing else (no
// trailing blanks). False for anything else and for numbers beyond 32 bits.
bool ParseStrictDecimalInteger(const std::string& text, int& value);

// "C" .. "B" for semitones 0..11 (taken modulo 12).
const char* GetNoteName(int semitone);

} // namespace Quorvane
