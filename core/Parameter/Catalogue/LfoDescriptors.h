#pragma once

#include "Parameter/Catalogue/LfoWaveformTables.h"
#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "SubRate/Modulation/Descriptors/FrequencyParamDescriptor.h"
#include "SubRate/Modulation/Descriptors/LfoParamDesc.h"
#include "SubRate/Modulation/Descriptors/ParameterDescriptorLfoWaveform.h"

namespace Quorvane {

inline constexpr const char* kLfoWaveformTexts[kLfoWaveformCount] = {
    "Triangle",
    "Saw Down",
    "Saw Up",
    "Square",
    "Sine",
    "Guitar",
    "Exponential Triangle",
    "Exponential Saw Down",
    "Exponential Saw Up",
    "Step Triangle-4",
    "Step Triangle-6",
    "Step Saw Down-4",
    "Step Saw Down-6",
    "Random1 (S/H)",
    "Random2 (S/H)",
    "Random3 (S/H)",
    "Random4 (Continuous)",
    "Random5 (Continuous)",
    "Random6 (Continuous)",
};
// Position i is stored as LFO.Waveform i.
inline constexpr ParameterDescriptorLfoWaveform::StorageConverter::Table kLfoWaveformStoredNumbers = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
};

// The LFO's descriptors, in id order. The waveform tables it reads are in
// LfoWaveformTables.h.
struct LfoDescriptors {
    LfoDescriptors() : phase(GetPhaseDescriptor()) {}

    // "Waveform".
    ParameterDescriptorLfoWaveform waveform{"LFO Waveform", kLfoWaveformTexts, kLfoWaveformStoredNumbers, true};
    // "Frequency", millihertz 1..32000.
    FrequencyParamDescriptor frequency;
    // Whole percent -100..100.
    LfoParamDesc shape{"LFO Shape", nullptr, true, -100.0f, 100.0f};
    LfoParamDesc offset{"LFO Offset", nullptr, true, -100.0f, 100.0f};
    // "Start Phase" (the shared "Phase", -180..180 degrees); the LFO is the
    // first user, so it takes its id here.
    const PhaseDegreesParameterDescriptorTemplate<1>& phase;
};

const LfoDescriptors& GetLfoDescriptors();

} // namespace Quorvane
