#pragma once

#include <string>

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ParameterStorageConverter.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// A compressor ratio in tenths, 10..600 (1.0 : 1 to infinite; 600 means
// infinite), modulatable, no unit text.
class CompressionRatioParameterDescriptor : public ScaledValueParameterDescriptor<10> {
public:
    // Ratios as "4.0 : 1", 600 and above as "Inf : 1". Typed text is split at
    // ':' into trimmed fields, empty ones dropped; only the first counts:
    // "INF" in any letter case gives 600, otherwise it is read as a decimal
    // number (with '.' or ',' as the decimal separator) times 10, rounded.
    // No field, or a first field that is no number, gives 0.
    class RatioParameterTextConverter : public DecimalNumberParameterTextConverter {
    public:
        RatioParameterTextConverter() : DecimalNumberParameterTextConverter(10, false) {}

        std::string ConvertValueToText(int value) const override;
        int ConvertTextToValue(const std::string& text) const override;
    };

    // The ratio as a float: v × 0.1 below 600, positive infinity from 600 up
    // (a value that is not an int stores 0.0). A stored float above 60,
    // infinity included, reads as 600, any other as the nearest int to
    // x × 10 (no lower bound); a stored value that is not a float, or NaN,
    // reads as 0.
    class RatioStorageConverter : public ParameterStorageConverter {
    public:
        ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
        ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;
    };

    // Linear through three points: position 0 the minimum (ratio 1.0), 0.5
    // ratio 10.0, 1 the maximum (infinite); no detents.
    class RatioControlTaper : public PiecewiseLinearParameterControlTaper {
    public:
        explicit RatioControlTaper(const ParameterDescriptor& descriptor);
    };

    explicit CompressionRatioParameterDescriptor(const char* name);

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

private:
    static const RatioParameterTextConverter& GetRatioTextConverter();
    static const RatioStorageConverter& GetRatioStorageConverter();

    mutable RatioControlTaper mTaper;
};

} // namespace Quorvane
