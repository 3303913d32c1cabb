#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {

// The key of a scale, 0 ("C") to 11 ("B"), sharps only. Texts are read by
// their note name (case and surrounding blanks ignored, only the first two
// bytes count); unreadable text gives 0. Conversions do not clip.
class KeySignatureParameterDescriptor : public BasicParameterDescriptor {
public:
    KeySignatureParameterDescriptor(const char* name, int minimum, int maximum, bool modulatable,
                                    const ParameterTextConverter* text);

    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
    int GetMaxTextLength() const override { return 4; }
};

} // namespace Quorvane
