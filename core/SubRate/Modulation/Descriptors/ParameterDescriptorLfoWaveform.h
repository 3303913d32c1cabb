#pragma once

#include <cstdint>

#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "SubRate/Components/Modulator/LFO/LFO.pb.h"

namespace Quorvane {

// The LFO's waveforms, by list position; the LFO evaluates them through a
// table of waveform functions in this order.
enum class LfoWaveform : std::int32_t {
    Triangle = 0,
    SawDown = 1,
    SawUp = 2,
    Square = 3,
    Sine = 4,
    Guitar = 5,
    ExponentialTriangle = 6,
    ExponentialSawDown = 7,
    ExponentialSawUp = 8,
    StepTriangle4 = 9,
    StepTriangle6 = 10,
    StepSawDown4 = 11,
    StepSawDown6 = 12,
    Random1 = 13,
    Random2 = 14,
    Random3 = 15,
    Random4 = 16,
    Random5 = 17,
    Random6 = 18,
};

inline constexpr int kLfoWaveformCount = 19;

// The LFO's waveform, stored as the protocol's LFO.Waveform (position i as
// i); a stored number outside the table reads back as "Triangle".
class ParameterDescriptorLfoWaveform
    : public TableListParameterDescriptor<kLfoWaveformCount, 0, ZarnProtocolMessage::LFO_Waveform, LfoWaveform> {
public:
    using TableListParameterDescriptor::TableListParameterDescriptor;
};

} // namespace Quorvane
