#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/IntParameterDescriptor.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// The type of a step-generator lane (0 none, 1..11 the lane kinds), stored as
// the field number of the lane message's oneof; an unknown number reads as 0.
namespace ValueLaneTypeParameterDescriptor {
using StorageConverter = TableMappingStorageConverter<std::int32_t, int, 12, 0>;
constexpr StorageConverter::Table kStoredCases = {0, 50, 51, 55, 56, 57, 58, 59, 60, 61, 62, 63};
const StorageConverter& GetStorageConverterInstance();
} // namespace ValueLaneTypeParameterDescriptor

// A wet/dry balance in percent: 0 "Dry", 100 "Wet", -100 "-Wet", other
// values as "30:70" (wet share, dry share) or "-30:70".
class WetDryPercentParameterDescriptor : public PercentParameterDescriptor {
public:
    class WetDryPercentParameterTextConverter : public ParameterTextConverter {
    public:
        std::string ConvertValueToText(int value) const override;
        // Trimmed of ASCII white space and upper-cased: "DRY" 0, "WET" 100,
        // "-WET" -100; otherwise the decimal integer the text begins with
        // (the wet share before any ':'), and 50 when it begins with none.
        int ConvertTextToValue(const std::string& text) const override;
    };
    static const WetDryPercentParameterTextConverter& GetSharedTextConverter();

    WetDryPercentParameterDescriptor(const char* name, int minimum, int maximum);

    // The texts carry their meaning themselves ("30:70", "Dry"): no unit.
    std::string GetUnitText() const override { return {}; }
};

// A peak level in hundredths of a dB, -84.00..+12.00; shown as the integer
// with the unit "dB".
class PeakLevelMeterParameterDescriptor : public IntParameterDescriptor {
public:
    explicit PeakLevelMeterParameterDescriptor(const char* name);
    int GetMinimumInt() const override { return -8400; }
    int GetMaximumInt() const override { return 1200; }
    std::string GetUnitText() const override { return "dB"; }
};

// The peak meter's table: entry i is the level, in hundredths of a dB, of a
// peak magnitude i where 8192 is full scale (limited to -8400..1200).
constexpr int kPeakLevelTableSize = 32768;
using PeakLevelTable = std::array<std::int32_t, kPeakLevelTableSize>;
const PeakLevelTable& GetPeakLevelTable();

// A level from -Inf to 0.0 dB, for steps and effect levels.
class VolumeParameterDescriptor : public MinusInfinityGainDecibelParameterDescriptor {
public:
    explicit VolumeParameterDescriptor(const char* name) : MinusInfinityGainDecibelParameterDescriptor(name, true, 0.0f) {}
};

// Effect and step volume, wet/dry and the peak meter.
struct VolumeMeterDescriptors {
    VolumeMeterDescriptors();

    const ValueLaneTypeParameterDescriptor::StorageConverter& laneTypeConverter;
    VolumeParameterDescriptor volumeDecibel;
    WetDryPercentParameterDescriptor wetDryUnipolar;
    WetDryPercentParameterDescriptor wetDryBipolar;
    PeakLevelMeterParameterDescriptor peakLevelMeter;
};

const VolumeMeterDescriptors& GetVolumeMeterDescriptors();

} // namespace Quorvane
