#pragma once

#include "Parameter/Descriptors/ServerParameterDescriptor.h"

namespace Quorvane {

// A descriptor of texts with an optional maximum length in bytes (0 for no
// limit): type STRING, range 0 to the maximum length. Every value is valid
// and stored as it is; clipping cuts longer texts.
class StringParameterDescriptor : public ServerParameterDescriptor {
public:
    StringParameterDescriptor(const char* name, int maximumLength);

    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return mMaximumLength; }
    ParameterType GetType() const override { return STRING; }
    // A text longer than a non-zero maximum length is cut to its first
    // maximum-length bytes, less the bytes of a UTF-8 character the cut
    // would split; anything else is left as it is.
    void ClipValue(ParameterValue& value) const override;
    // The whole text, uncut (ClipValue cuts it on the way into a parameter).
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    // The text; "" for a value that is not a text.
    std::string ConvertValueToText(const ParameterValue& value) const override;
    int GetMaxTextLength() const override { return mMaximumLength; }

    int GetMaximumLength() const { return mMaximumLength; }

private:
    int mMaximumLength;
};

} // namespace Quorvane
