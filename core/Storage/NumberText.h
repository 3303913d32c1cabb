#pragma once

#include <cstdint>
#include <string_view>

namespace Quorvane {

// Number parsing shared by values and descriptors. Texts are read in the C
// convention whatever the process locale: '.' is the decimal point and ','
// a thousands separator, which is skipped wherever it stands (its position
// is not checked).

// A decimal integer: leading white space, one optional sign ('-' or '+'),
// then digits and ','. False for anything else (trailing white space
// included), for a text without a digit and for a value outside the type's
// range; `out` is then unchanged.
bool TryParseInteger(std::string_view text, std::int32_t& out);
bool TryParseInteger(std::string_view text, std::int64_t& out);

// A decimal number: leading and trailing white space, an optional sign,
// digits with an optional '.' fraction and an optional exponent ('e' or 'E',
// optional sign, digits), or "inf" or "nan" after the optional sign. Values
// too large for a double read as infinity. False for anything else; `out`
// is then unchanged.
bool TryParseDecimal(std::string_view text, double& out);

} // namespace Quorvane
