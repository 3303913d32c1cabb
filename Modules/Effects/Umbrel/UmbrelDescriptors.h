#pragma once

#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"
#include "Parameter/Catalogue/GainDecibelParameterDescriptorBase.h"
#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"

namespace Quorvane {

// "Umbrel Bass Cross Over": 20 .. 1500 Hz. Its exponential control taper
// (curve 3) is built from 20 and 24000 Hz, not from the range, so the
// control keeps the spacing of the wider frequency scale; the range stops at
// 1500 Hz, well below the Nyquist frequency where the bass shelf's all-pass
// coefficient would put the shelf's pole on the unit circle.
class UmbrelBassCrossOverParameterDescriptor : public LinearFrequencyParameterDescriptor<1> {
public:
    static constexpr float kMinimumHz = 20.0f;
    static constexpr float kMaximumHz = 1500.0f;
    static constexpr float kTaperTopHz = 24000.0f;

    explicit UmbrelBassCrossOverParameterDescriptor(const char* name)
        : LinearFrequencyParameterDescriptor<1>(name, true, kMinimumHz, kMaximumHz),
          mWideTaper(this, kMinimumHz, kTaperTopHz, 3.0f)
    {
    }

    ParameterControlTaper* GetControlTaper() const override { return &mWideTaper; }

private:
    mutable ScaledValueParameterDescriptorSupport<1>::ExpPiecewiseControlTaper mWideTaper;
};

// The Umbrel reverb's descriptors, in the order the unit builds them.
struct UmbrelDescriptors {
    UmbrelDescriptors();

    // 0 .. 1360 ms.
    DelayTimeParameterDescriptor<1000> predelay;
    // 5 .. 100 %.
    PercentParameterDescriptor size;
    UmbrelBassCrossOverParameterDescriptor bassCrossOver;
    // -12.0 .. +6.0 dB in tenths.
    GainDecibelParameterDescriptor bassGain;
    // 200 .. 10000 ms, not modulatable.
    DelayTimeParameterDescriptor<1000> reverbTime;
};

const UmbrelDescriptors& GetUmbrelDescriptors();

} // namespace Quorvane
