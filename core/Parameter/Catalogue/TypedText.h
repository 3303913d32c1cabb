#pragma once

#include <string>
#include <vector>

namespace Quorvane {

// Helpers of the descriptors whose typed text has several parts ("4.0 : 1",
// "L30:R70", "30:70"). Only ASCII white space and letters are touched; bytes
// above 127 are left as they are.

// The text without leading and trailing ASCII white space.
std::string TrimAsciiWhiteSpace(const std::string& text);

// The text with ASCII lower-case letters turned to upper case.
std::string UpperCaseAscii(std::string text);

// The fields between the separators, each trimmed. With `keepEmpty` false
// the fields left empty are dropped (so "" and ":" give none); with it true
// every field is kept ("" gives one empty field).
std::vector<std::string> SplitTypedText(const std::string& text, char separator, bool keepEmpty);

} // namespace Quorvane
