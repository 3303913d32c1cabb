#pragma once

#include <string>

#include "Parameter/Descriptors/ParameterTextConverter.h"
#include "Parameter/Descriptors/QuantizedValueParameterDescriptorSupport.h"

namespace Quorvane {

// What a time descriptor counted in quanta carries besides its range: the
// quantized storage converter (float seconds) and its own text converters,
// one in seconds and one in milliseconds. Descriptors whose maximum is 1 s or
// more show seconds, shorter ones milliseconds; either shows one decimal
// more than one quantum needs (4 for 750 quanta per second: 1/750 s needs 3).
class MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport
    : public QuantizedValueParameterDescriptorSupport {
public:
    // A count of quanta shown in seconds with a fixed number of decimals,
    // unit "sec". Typed text may use '.' or ',' as the decimal mark
    // (surrounding white space ignored) and converts to the nearest count of
    // quanta (ties to even); text that is not one number gives 0.
    class SecondsTextConverter final : public ParameterTextConverter {
    public:
        SecondsTextConverter(float quantaPerSecond, int decimalPlaces);

        std::string ConvertValueToText(int value) const override;
        int ConvertTextToValue(const std::string& text) const override;
        std::string GetUnitText() const override { return "sec"; }

        int GetDecimalPlaces() const { return mDecimalPlaces; }

    private:
        float mQuantaPerSecond;
        int mDecimalPlaces;
    };

    // The same in milliseconds, unit "ms".
    class MillisecondsTextConverter final : public ParameterTextConverter {
    public:
        MillisecondsTextConverter(float quantaPerSecond, int decimalPlaces);

        std::string ConvertValueToText(int value) const override;
        int ConvertTextToValue(const std::string& text) const override;
        std::string GetUnitText() const override { return "ms"; }

        int GetDecimalPlaces() const { return mDecimalPlaces; }

    private:
        float mQuantaPerMillisecond;
        int mDecimalPlaces;
    };

    MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport(float quantaPerSecond, float maximumSeconds);

    // The seconds converter for a maximum of 1 s or more, else the
    // milliseconds converter.
    const ParameterTextConverter& GetDefaultTextConverter() const;
    const SecondsTextConverter& GetSecondsTextConverter() const { return mSecondsTextConverter; }
    const MillisecondsTextConverter& GetMillisecondsTextConverter() const { return mMillisecondsTextConverter; }

private:
    SecondsTextConverter mSecondsTextConverter;
    MillisecondsTextConverter mMillisecondsTextConverter;
    bool mShowsSeconds;
};

// Reads a typed decimal number in which '.' or ',' is the decimal mark
// (surrounding white space ignored). False for text that is not one number
// and for infinite or NaN results.
bool ParseDecimalNumberWithEitherMark(const std::string& text, double& out);

} // namespace Quorvane
