#pragma once

#include <string>

namespace Quorvane {

// Turns a value in stored units into the text shown on the panel and to
// clients, and parses typed text back. Converters are stateless after
// construction and shared between descriptors, which do not own them; they
// are used from any thread without locks.
//
// The descriptor clips before converting to text and after converting from
// text, so ConvertValueToText never needs to handle out-of-range values and
// ConvertTextToValue may return any int. Unreadable text converts to a fixed
// fallback; a converter never throws for bad input.
class ParameterTextConverter {
public:
    virtual ~ParameterTextConverter() = default;

    virtual std::string ConvertValueToText(int value) const = 0;
    virtual int ConvertTextToValue(const std::string& text) const = 0;
    // Longest text in bytes; 0 for no limit.
    virtual int GetMaxTextLength() const { return 0; }
    virtual std::string GetUnitText() const { return {}; }
};

} // namespace Quorvane
