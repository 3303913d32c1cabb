#pragma once

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"

namespace Quorvane {

class FilterFrequencyParameterDescriptor;

// The intensity of a filter's "Frequency Key Track Modulation": the
// frequency descriptor's modulation intensity (-14200 .. +14200) with a
// knob taper through the usual key-track amounts. Break points (position:
// value): 0: -max; 0.2: -6000; 0.3: -4000; 0.35: -3000; 0.4: -2000;
// 0.6: +2000; 0.65: +3000; 0.7: +4000; 0.8: +6000; 1: +max; a detent of 0.02
// at each of the eight inner points, none at the ends.
class FilterKeyTrackIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor {
public:
    class ControlTaper : public PiecewiseLinearParameterControlTaper {
    public:
        // Built from the intensity's maximum as it is at construction.
        explicit ControlTaper(const ModulationIntensityParameterDescriptor& intensity);
    };

    // The target must answer its modulation range already.
    explicit FilterKeyTrackIntensityParameterDescriptor(FilterFrequencyParameterDescriptor* target);

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

private:
    mutable ControlTaper mTaper;
};

} // namespace Quorvane
