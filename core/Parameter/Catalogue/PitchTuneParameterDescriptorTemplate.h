#pragma once

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// A scaled value whose modulation may reach beyond its own range: the
// modulation range answers GetModulationRangeMinimum/Maximum.
template <int N>
class ExtendedModulationScaledValueParameterDescriptor : public ScaledValueParameterDescriptor<N> {
public:
    ExtendedModulationScaledValueParameterDescriptor(const char* name, const ParameterTextConverter* text,
                                                     bool withModulationIntensity, float minimum, float maximum,
                                                     int modulationMinimum, int modulationMaximum)
        : ScaledValueParameterDescriptor<N>(name, text, withModulationIntensity, minimum, maximum),
          mModulationMinimum(modulationMinimum), mModulationMaximum(modulationMaximum)
    {
        // The intensity was built by the base, which saw the plain range:
        // give it the modulation range now that this part answers it.
        if (ModulationIntensityParameterDescriptor* intensity = this->GetModulationIntensityDescriptor())
            intensity->UpdateRange();
    }

    int GetModulationRangeMinimum() const override { return mModulationMinimum; }
    int GetModulationRangeMaximum() const override { return mModulationMaximum; }

private:
    int mModulationMinimum;
    int mModulationMaximum;
};

// A pitch offset held in cents and shown in semitones with two decimals and
// a sign ("+1.50"); unit "semitones", one coarse step a semitone (100).
template <int N>
class PitchTuneParameterDescriptorTemplate : public ExtendedModulationScaledValueParameterDescriptor<N> {
public:
    class ParameterTextConverter : public DecimalNumberParameterTextConverter {
    public:
        ParameterTextConverter() : DecimalNumberParameterTextConverter(100 * N, true) {}
    };

    PitchTuneParameterDescriptorTemplate(const char* name, bool withModulationIntensity, float minimum, float maximum,
                                         int modulationMinimum, int modulationMaximum)
        : ExtendedModulationScaledValueParameterDescriptor<N>(name, &GetSharedTextConverter(), withModulationIntensity,
                                                              minimum, maximum, modulationMinimum, modulationMaximum)
    {
    }

    int GetCoarseStepSize() const override { return 100 * N; }
    std::string GetUnitText() const override { return "semitones"; }

    static const ParameterTextConverter& GetSharedTextConverter()
    {
        static const ParameterTextConverter instance;
        return instance;
    }
};

} // namespace Quorvane
