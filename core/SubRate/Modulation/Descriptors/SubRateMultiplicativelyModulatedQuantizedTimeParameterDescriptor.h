#pragma once

#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"

namespace Quorvane {

// A multiplicatively modulated time counted in sub-rate steps: the quantum
// is the sub-rate step rate, 48000 ÷ (64 × blocks per step) steps per second
// (750 for one block per step).
class SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor
    : public MultiplicativelyModulatedQuantizedTimeParameterDescriptor {
public:
    using MultiplicativelyModulatedQuantizedTimeParameterDescriptor::
        MultiplicativelyModulatedQuantizedTimeParameterDescriptor;

    // Steps per second for a sub-rate step of `blocksPerStep` 64-frame blocks
    // at 48 kHz.
    static constexpr float StepsPerSecond(int blocksPerStep)
    {
        return 48000.0f / (64.0f * static_cast<float>(blocksPerStep));
    }
};

} // namespace Quorvane
