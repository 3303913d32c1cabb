#pragma once

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// A stereo position, -100 (left) to 100 (right), shown "L50", "C0", "R35";
// stored as a float. Texts: "C0", "L" or "R" and a number, or a signed
// number; case and surrounding blanks ignored; unreadable text gives 0.
// Conversions do not clip.
class PanParameterDescriptor : public ScaledValueParameterDescriptor<1> {
public:
    PanParameterDescriptor(const char* name, bool modulatable)
        : ScaledValueParameterDescriptor<1>(name, nullptr, modulatable, -100.0f, 100.0f)
    {
    }

    int GetCoarseStepSize() const override { return 10; }
    int GetMaxTextLength() const override { return 4; }
    std::string GetUnitText() const override { return "%"; }
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

} // namespace Quorvane
