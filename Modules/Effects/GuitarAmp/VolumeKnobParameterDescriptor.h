#pragma once

#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"

namespace Quorvane {

// The Guitar Amp's volume knob: a level from -Inf up to +12.0 dB (tenths of
// a dB, -850 silence) with the amp's own control taper, linear between
// (-850, 0.0), (-700, 0.01), (-400, 0.05), (-200, 0.15), (-120, 0.25) and
// (120, 1.0); text and storage as any minus-infinity gain.
class VolumeKnobParameterDescriptor : public MinusInfinityGainDecibelParameterDescriptor {
public:
    VolumeKnobParameterDescriptor(const char* name, bool modulatable);

    ParameterControlTaper* GetControlTaper() const override { return &mKnobTaper; }

private:
    mutable PiecewiseLinearParameterControlTaper mKnobTaper;
};

} // namespace Quorvane
