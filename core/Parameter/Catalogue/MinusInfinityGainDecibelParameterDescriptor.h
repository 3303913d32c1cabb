#pragma once

#include <memory>
#include <string>

#include "Parameter/Catalogue/GainDecibelParameterDescriptorBase.h"
#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/Descriptors/ScaledFloatParameterStorageConverter.h"

namespace Quorvane {

// A level in tenths of a dB from -850, which means silence ("-Inf"), up to a
// per-instance maximum. Stored as a float number of dB, -1000.0 for silence.
// Modulation may bring a silent parameter up from -100.0 dB (the modulation
// range starts at -1000).
class MinusInfinityGainDecibelParameterDescriptor : public GainDecibelParameterDescriptorBase {
public:
    static constexpr int kMinusInfinity = -850;
    static constexpr int kMinusInfinityThreshold = -849;
    static constexpr int kModulationFloor = -1000;
    static constexpr float kStoredMinusInfinity = -1000.0f;

    // Values below -849 show "-Inf"; others one decimal with "+" before
    // positive values. " -inf " (any case, blanks trimmed) reads -850.
    class GainParameterTextConverter final : public DecimalNumberParameterTextConverter {
    public:
        GainParameterTextConverter() : DecimalNumberParameterTextConverter(10, true) {}
        std::string ConvertValueToText(int value) const override;
        int ConvertTextToValue(const std::string& text) const override;
    };

    class GainStorageConverter final : public ParameterStorageConverter {
    public:
        ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
        ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;
    };

    // Breakpoints at -40.0 and -6.0 dB (and +6.0 dB above a 6 dB maximum).
    class GainControlTaper final : public PiecewiseLinearParameterControlTaper {
    public:
        GainControlTaper(const ParameterDescriptor& descriptor, float maximumDb);
    };

    // An intensity shown with one decimal and "+" before positive values,
    // stored as a float number of dB (never as the silence marker, so a deep
    // negative intensity survives storage).
    class GainModulationIntensityParameterDescriptor final : public ModulationIntensityParameterDescriptor {
    public:
        explicit GainModulationIntensityParameterDescriptor(BasicParameterDescriptor* target);

    private:
        static const DecimalNumberParameterTextConverter& GetIntensityTextConverter();
    };

    MinusInfinityGainDecibelParameterDescriptor(const char* name, bool modulatable, float maximumDb);

    ParameterControlTaper* GetControlTaper() const override { return mTaper.get(); }
    int GetModulationRangeMinimum() const override { return kModulationFloor; }
    int GetModulationRangeMaximum() const override { return GetMaximumInt(); }

private:
    GainParameterTextConverter mGainTextConverter;
    GainStorageConverter mGainStorageConverter;
    std::unique_ptr<GainControlTaper> mTaper;
};

} // namespace Quorvane
