#pragma once

#include <string>

#include "Parameter/Catalogue/ScalableLinearLfoFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterTextConverter.h"

namespace Quorvane {

// "Tremolo Env Amount " (the name ends in a blank): how far a loud input
// moves the Tremolo's LFO rate, in thousandths of a hertz from -20000 to
// 20000 (-20 to +20 Hz), default 0, modulatable, stored in hertz. Its text
// shows the hertz with one decimal ("+2.5", "-20.0", "0.0") and reads a
// number of hertz back; the exponential taper is the LFO frequencies' one.
class TremoloEnvAmountParameterDescriptor : public ScalableLinearLfoFrequencyParameterDescriptor<1000> {
public:
    class TextConverter final : public ParameterTextConverter {
    public:
        std::string ConvertValueToText(int value) const override;
        int ConvertTextToValue(const std::string& text) const override;
    };

    TremoloEnvAmountParameterDescriptor();

private:
    TextConverter mTextConverter;
};

} // namespace Quorvane
