#include "Parameter/Catalogue/VolumeMeterDescriptors.h"

#include <cmath>

#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

namespace {

PeakLevelTable BuildPeakLevelTable()
{
    PeakLevelTable table{};
    table[0] = -8400;
    for (int i = 1; i < kPeakLevelTableSize; ++i) {
        float level = 20.0f * std::log10(static_cast<float>(i) * (1.0f / 8192.0f));
        if (level < -84.0f)
            level = -84.0f;
        if (level > 12.0f)
            level = 12.0f;
        table[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::nearbyint(100.0f * level));
    }
    return table;
}

} // namespace

const ValueLaneTypeParameterDescriptor::StorageConverter& ValueLaneTypeParameterDescriptor::GetStorageConverterInstance()
{
    static const StorageConverter instance(kStoredCases);
    return instance;
}

std::string WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter::ConvertValueToText(int value) const
{
    if (value == 0)
        return "Dry";
    if (value == 100)
        return "Wet";
    if (value == -100)
        return "-Wet";
    const int dry = value > 0 ? 100 - value : 100 + value;
    return std::to_string(value) + ":" + std::to_string(dry);
}

int WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    if (text == "Dry")
        return 0;
    if (text == "Wet")
        return 100;
    if (text == "-Wet")
        return -100;
    return IntegerNumberParameterTextConverter<false>::GetInstance().ConvertTextToValue(text.substr(0, text.find(':')));
}

const WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter&
WetDryPercentParameterDescriptor::GetSharedTextConverter()
{
    static const WetDryPercentParameterTextConverter instance;
    return instance;
}

WetDryPercentParameterDescriptor::WetDryPercentParameterDescriptor(const char* name, int minimum, int maximum)
    : PercentParameterDescriptor(name, &GetSharedTextConverter(), true, static_cast<float>(minimum),
                                 static_cast<float>(maximum))
{
}

PeakLevelMeterParameterDescriptor::PeakLevelMeterParameterDescriptor(const char* name)
    : IntParameterDescriptor(name, &IntegerNumberParameterTextConverter<false>::GetInstance(), nullptr)
{
}

VolumeMeterDescriptors::VolumeMeterDescriptors()
    : laneTypeConverter(ValueLaneTypeParameterDescriptor::GetStorageConverterInstance()),
      volumeDecibel("Volume Decibel"),
      wetDryUnipolar("Wet/Dry Unipolar", 0, 100), wetDryBipolar("Wet/Dry Bipolar", -100, 100),
      peakLevelMeter("Peak Level Meter")
{
    GetPeakLevelTable();
}

const PeakLevelTable& GetPeakLevelTable()
{
    static const PeakLevelTable table = BuildPeakLevelTable();
    return table;
}

const VolumeMeterDescriptors& GetVolumeMeterDescriptors()
{
    static const VolumeMeterDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
