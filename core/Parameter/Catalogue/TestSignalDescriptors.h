#pragma once

#include <cstdint>
#include <string>

#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

class FrequencyParameterDescriptor : public LinearFrequencyParameterDescriptor<1> {
public:
    using LinearFrequencyParameterDescriptor<1>::LinearFrequencyParameterDescriptor;
};

// Gain in tenths of a dB from the minimum (which means silence and shows as
// "-inf") to the top; unit "dB". Modulatable.
class TestSignalLevelParameterDescriptor : public ScaledValueParameterDescriptor<10> {
public:
    TestSignalLevelParameterDescriptor(const char* name, float minimumDb, float topDb);
    std::string ConvertValueToText(const ParameterValue& value) const override;
    std::string GetUnitText() const override { return "dB"; }
};

// The descriptors of the test signal generator, in registry order.
struct TestSignalDescriptors {
    static constexpr int kLevelMinusInfinity = -850;

    FrequencyParameterDescriptor frequency;
    TestSignalLevelParameterDescriptor level;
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
