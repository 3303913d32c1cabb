#pragma once

#include "Parameter/Descriptors/ParameterTextConverter.h"

namespace Quorvane {

// Values as decimal integers, "-" before negatives; with ShowPlus also "+"
// before values above 0.
//
// Parsing reads like strtol in base 10: leading white space and one sign are
// allowed, reading stops at the first character that is not a digit, and a
// text without leading digits gives 0 ("12abc" gives 12). Numbers beyond the
// 32-bit range give the nearest 32-bit value.
template <bool ShowPlus>
class IntegerNumberParameterTextConverter final : public ParameterTextConverter {
public:
    // The shared instance; built on first use, safe to call during static
    // initialisation.
    static const IntegerNumberParameterTextConverter& GetInstance();

    std::string ConvertValueToText(int value) const override;
    int ConvertTextToValue(const std::string& text) const override;
};

extern template class IntegerNumberParameterTextConverter<false>;
extern template class IntegerNumberParameterTextConverter<true>;

} // namespace Quorvane
