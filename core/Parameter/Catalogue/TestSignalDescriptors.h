#pragma once

#include <cstdint>
#include <string>

#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"

namespace Quorvane {

class FrequencyParameterDescriptor : public LinearFrequencyParameterDescriptor<1> {
public:
    using LinearFrequencyParameterDescriptor<1>::LinearFrequencyParameterDescriptor;
};

// The descriptors of the test signal generator, in registry order.
struct TestSignalDescriptors {
    static constexpr int kLevelMinusInfinity = MinusInfinityGainDecibelParameterDescriptor::kMinusInfinity;

    FrequencyParameterDescriptor frequency;
    // Tenths of a dB, -850 ("-Inf") to 0.0 dB; modulatable (its intensity
    // descriptor takes the id after it).
    MinusInfinityGainDecibelParameterDescriptor level;
    FixedStringListParameterDescriptor channelSelect;

    TestSignalDescriptors();
};

const TestSignalDescriptors& GetTestSignalDescriptors();

// One controller's entry of the control-change table: 12 bytes.
struct ControlChangeDescriptor {
    float unipolarDefault;
    float bipolarDefault;
    std::int32_t flags;
};
static_assert(sizeof(ControlChangeDescriptor) == 12, "one controller's entry is 12 bytes");

// The entry given for every number outside 0 to 127: all fields zero.
extern const ControlChangeDescriptor kEmptyControlChangeDescriptor;

} // namespace Quorvane
