#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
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

// A pitch offset held in 1/N cents and shown in semitones with two decimals
// and a sign ("+1.50"); unit "semitones", one coarse step a semitone
// (100 × N). When modulatable, its intensity is a
// PitchTuneModulationIntensityParameterDescriptor, which takes the id right
// after this descriptor's.
template <int N>
class PitchTuneParameterDescriptorTemplate : public ExtendedModulationScaledValueParameterDescriptor<N> {
public:
    class ParameterTextConverter : public DecimalNumberParameterTextConverter {
    public:
        ParameterTextConverter() : DecimalNumberParameterTextConverter(100 * N, true) {}
    };

    // The intensity of a pitch-tune modulation, over the target's whole
    // modulation range both ways, with a knob taper that gives the small
    // intensities most of the travel.
    class PitchTuneModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor {
    public:
        // Break points from the intensity's maximum M (in cents, the
        // intensity being symmetric): ±200 cents at spread 0.4 when M > 500;
        // when M > 1200, ±1200 cents with detent 0.02 at spread
        // max(0.8, (0.4 (M − 1200) + 0.02 (M − 2200) + 1000) / (M − 200));
        // ±M at the ends. A moved knob lands on multiples of 1, 5, 10, 50,
        // 100 or 1200 cents. Fixed at construction: a later UpdateRange does
        // not move the points.
        class ControlTaper : public PiecewiseLinearParameterControlTaper {
        public:
            explicit ControlTaper(const ModulationIntensityParameterDescriptor& intensity)
            {
                const int maximum = intensity.GetMaximumInt();
                const double m = static_cast<double>(maximum) / N;
                if ((m - 200.0) * 10.0 / 3.0 > 1000.0)
                    AddSymmetricBreakpoints(200 * N, 0.4f, 0.0f);
                if (m > 1200.0) {
                    const double spread =
                        std::max(0.8, (0.4 * (m - 1200.0) + 0.02 * (m - 2200.0) + 1000.0) / (m - 200.0));
                    AddSymmetricBreakpoints(1200 * N, static_cast<float>(spread), 0.02f);
                }
                AddSymmetricBreakpoints(maximum, 1.0f, 0.0f);
                SetQuantization({1 * N, 5 * N, 10 * N, 50 * N, 100 * N, 1200 * N});
            }
        };

        // The target must answer its modulation range already.
        explicit PitchTuneModulationIntensityParameterDescriptor(BasicParameterDescriptor* target)
            : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, 0), mTaper(*this)
        {
        }

        ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

    private:
        mutable ControlTaper mTaper;
    };

    PitchTuneParameterDescriptorTemplate(const char* name, bool withModulationIntensity, float minimum, float maximum,
                                         int modulationMinimum, int modulationMaximum)
        : ExtendedModulationScaledValueParameterDescriptor<N>(name, &GetSharedTextConverter(), false, minimum,
                                                              maximum, modulationMinimum, modulationMaximum)
    {
        // Built here rather than by the base so that it sees the modulation
        // range; nothing else takes an id in between.
        if (withModulationIntensity)
            this->SetModulationIntensityDescriptor(
                std::make_unique<PitchTuneModulationIntensityParameterDescriptor>(this));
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
