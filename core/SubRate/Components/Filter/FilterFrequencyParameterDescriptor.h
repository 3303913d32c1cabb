#pragma once

#include <string>

#include "Parameter/Catalogue/PitchTuneParameterDescriptorTemplate.h"

namespace Quorvane {

// "Filter Frequency": a filter model's cutoff in hundredths of a semitone
// (MIDI note numbers, 6900 = 440 Hz) over the model's own range, whose
// modulation may reach the extended range -400 .. 13800 of every model, so
// that its modulation intensity spans -14200 .. +14200 with the scale
// 1 / 13800. Value text "(261.63 Hz)  60.00": the frequency in Hz with two
// decimals, two spaces, then the value in semitones with two decimals; a
// value that is not an integer shows as 0. Unit "semitones", one coarse step
// a semitone. Each model builds its own instance.
class FilterFrequencyParameterDescriptor : public ExtendedModulationScaledValueParameterDescriptor<100> {
public:
    static constexpr int kModulationMinimum = -400;
    static constexpr int kModulationMaximum = 13800;

    // The range in semitones; the stored range is the nearest integers to
    // 100 × each bound.
    FilterFrequencyParameterDescriptor(float minimumSemitones, float maximumSemitones);

    int GetCoarseStepSize() const override { return 100; }
    std::string GetUnitText() const override { return "semitones"; }
    std::string ConvertValueToText(const ParameterValue& value) const override;

    // 440 × 2^((value / 100 − 69) / 12).
    static double FrequencyInHertz(int value);
};

} // namespace Quorvane
