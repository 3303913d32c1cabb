#pragma once

#include <atomic>
#include <string>

#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "SubRate/Modulation/Descriptors/SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"

namespace Quorvane {

// "Portamento Time": an integer count of sub-rate blocks, B = 48000 / (64 x
// blocks per step) of them a second, from 0 to ceil(50 B) (50 s), default
// rint(0.5 B); shown and stored in seconds. Modulation multiplies the time
// by 2^(intensity / 100) per unit of source. The unit text is "secs/octave"
// for a constant-rate glide and "secs" for a constant-time one
// (SetConstantTime). Each pitch object owns its own descriptor.
class PortamentoTimeParameterDescriptor : public SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor {
public:
    // Piecewise linear: 0 at 0, B/8 at 0.25, B/2 at 0.6, B at 0.85, 5 B at
    // 0.95, the maximum at 1.
    class ControlTaper : public PiecewiseLinearParameterControlTaper {
    public:
        ControlTaper(float blocksPerSecond, int maximum);
    };

    explicit PortamentoTimeParameterDescriptor(int blocksPerStep = 1);

    std::string GetUnitText() const override;
    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

    // Control side; the unit text follows.
    void SetConstantTime(bool constantTime) { mConstantTime.store(constantTime, std::memory_order_relaxed); }
    bool IsConstantTime() const { return mConstantTime.load(std::memory_order_relaxed); }

    float GetBlocksPerSecond() const { return mBlocksPerSecond; }
    int GetDefaultBlocks() const;

private:
    float mBlocksPerSecond;
    std::atomic<bool> mConstantTime{false};
    mutable ControlTaper mTaper;
};

} // namespace Quorvane
