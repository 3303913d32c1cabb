#pragma once

#include <memory>

#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"

namespace Quorvane {

// A step time or duration of the rhythmic step generator, counted in quanta
// of 1/750 s (one 64-frame block at 48 kHz): seconds shown with 4 decimals,
// stored as float seconds, modulated multiplicatively from a lowest time of
// 0.001 s, with an exponential modulation intensity and the duration taper.
class RhythmicStepGeneratorDurationParameterDescriptor
    : public MultiplicativelyModulatedQuantizedTimeParameterDescriptor {
public:
    static constexpr float kQuantaPerSecond = 750.0f;
    static constexpr float kLowestModulatedSeconds = 0.001f;

    // A control that gives the short times most of its travel: positions 0,
    // 0.25, 0.5, 0.75 and 1 map to the descriptor's minimum and to 0.006,
    // 0.033, 0.17 and 1 times the maximum seconds, each converted to quanta
    // in single precision and cut down to whole quanta (for 60 s: 0, 270,
    // 1485, 7650, 45000).
    class DurationTaper final : public PiecewiseLinearParameterControlTaper {
    public:
        DurationTaper(const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& descriptor,
                      float maximumSeconds);
    };

    // Times in seconds: the stored range is floor(minimum × 750) to
    // ceil(maximum × 750); scaling and modulation reach up to
    // modulationMaximumSeconds; the taper is built for taperMaximumSeconds.
    // The intensity descriptor takes the descriptor id after this one's.
    RhythmicStepGeneratorDurationParameterDescriptor(const char* name, float minimumSeconds, float maximumSeconds,
                                                     float modulationMaximumSeconds, float taperMaximumSeconds);

    ParameterControlTaper* GetControlTaper() const override { return mTaper.get(); }

private:
    std::unique_ptr<DurationTaper> mTaper;
};

} // namespace Quorvane
