#pragma once

#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "SubRate/Modulation/Descriptors/ExponentialLfoFrequencyParameterDescriptor.h"

namespace Quorvane {

// "LFO Frequency": millihertz 1 to 32000 (0.001 to 32.000 Hz, three
// decimals, unit "Hz"), stored as float Hz. Its knob follows a piecewise
// linear taper through eleven points, and its modulation intensity is an
// ExponentialModulationIntensityParameterDescriptor<2, 1000>: intensities in
// thousandths of an octave, range ±14966, magnitude 9966.
class FrequencyParamDescriptor : public ExponentialLfoFrequencyParameterDescriptor<1000> {
public:
    FrequencyParamDescriptor();

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

private:
    mutable PiecewiseLinearParameterControlTaper mTaper;
};

} // namespace Quorvane
