#pragma once

#include <string>

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// A balance between two sides, 0..100: the share of the second side in
// percent, shown with the sides' letters ("L70:R30" for 30 with L and R);
// unit "%", stored as a float, modulatable.
class BalanceParameterDescriptor : public ScaledValueParameterDescriptor<1> {
public:
    // Value v as first letter, 100 − v, ':', second letter, v. Typed text is
    // split at ':' into trimmed fields and only the first counts, upper-cased:
    // after the first letter it is 100 minus the number that follows, after
    // the second letter that number, otherwise the number itself. No text, an
    // empty first field or no number gives 0 for the number.
    class ParameterTextConverter : public DecimalNumberParameterTextConverter {
    public:
        // Both letters upper-cased.
        ParameterTextConverter(char first, char second);

        std::string ConvertValueToText(int value) const override;
        int ConvertTextToValue(const std::string& text) const override;
        std::string GetUnitText() const override { return "%"; }

        char GetFirstLetter() const { return mFirst; }
        char GetSecondLetter() const { return mSecond; }

    private:
        char mFirst;
        char mSecond;
    };

    // Range 0..100; the modulation intensity shows plain numbers.
    BalanceParameterDescriptor(const char* name, char first, char second);

    const ParameterTextConverter& GetBalanceTextConverter() const { return mBalanceText; }

private:
    ParameterTextConverter mBalanceText;
};

} // namespace Quorvane
