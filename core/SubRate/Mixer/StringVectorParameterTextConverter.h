#pragma once

#include <string>
#include <vector>

#include "Parameter/Descriptors/ParameterTextConverter.h"

namespace Quorvane {

// The texts of a list built at run time: value v shows as text v of the
// list (the empty text outside it); a text reads as the position of the
// first text equal to it byte for byte, 0 when none is.
class StringVectorParameterTextConverter : public ParameterTextConverter {
public:
    explicit StringVectorParameterTextConverter(std::vector<std::string> texts) : mTexts(std::move(texts)) {}

    std::string ConvertValueToText(int value) const override;
    int ConvertTextToValue(const std::string& text) const override;
    // The longest text's length in bytes.
    int GetMaxTextLength() const override;

    const std::vector<std::string>& GetTexts() const { return mTexts; }

private:
    std::vector<std::string> mTexts;
};

} // namespace Quorvane
