/*
 * Supplies the wet/dry text conversion, the peak meter's level table and the shared set of volume
 * descriptors. Converters, table and set are function-local statics, each built on first use.
 * Building the set also builds the table and the wet/dry converter, so these finish first and are
 * destroyed after the set that uses them.
 */
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Parameter/Catalogue/TypedText.h"
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

namespace {

// The wet/dry value of a text that neither names an end nor begins with a
// number: the even mix.
constexpr int kUnreadableWetDry = 50;

PeakLevelTable BuildPeakLevelTable()
{
    PeakLevelTable table{};
    // The logarithm of 0 is minus infinity, so entry 0 is set to the floor directly. Entry 1 comes
    // to about -78.27 dB and is stored as -7827.
    table[0] = -8400;
    // In double precision: single precision rounds a few levels that lie
    // just below a half (24555 is 9.5349999 dB) to the wrong hundredth.
    for (int i = 1; i < kPeakLevelTableSize; ++i) {
        // 8192 gives 0 dB, and half of it, 4096, gives about -6.02 dB, stored as -602.
        double level = 20.0 * std::log10(static_cast<double>(i) / 8192.0);
        if (level < -84.0)
            level = -84.0;
        // Magnitudes from 32613 up lie above 12 dB and all read 1200; the last entry would
        // otherwise be about 12.04 dB.
        if (level > 12.0)
            level = 12.0;
        table[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::nearbyint(100.0 * level));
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
    // The dry share is what the wet share's size leaves of 100, so 30 gives "30:70" and -30 gives
    // "-30:70".
    const int dry = value > 0 ? 100 - value : 100 + value;
    return std::to_string(value) + ":" + std::to_string(dry);
}

int WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    const std::string typed = UpperCaseAscii(TrimAsciiWhiteSpace(text));
    if (typed == "DRY")
        return 0;
    if (typed == "WET")
        return 100;
    // The names must be tested before the number is read, since "-WET" has a sign but no digit and
    // would end as the even mix.
    if (typed == "-WET")
        return -100;
    // The decimal integer the text begins with ("30:70" gives 30): one sign,
    // then at least one digit.
    std::size_t position = 0;
    bool negative = false;
    if (position < typed.size() && (typed[position] == '+' || typed[position] == '-')) {
        negative = typed[position] == '-';
        ++position;
    }
    if (position >= typed.size() || typed[position] < '0' || typed[position] > '9')
        return kUnreadableWetDry;
    long long magnitude = 0;
    for (; position < typed.size() && typed[position] >= '0' && typed[position] <= '9'; ++position) {
        // Growth stops once the magnitude passes 2^31, so a long run of digits cannot overflow.
        // The loop still walks over the remaining digits, and the clamp below brings the result
        // into int range.
        if (magnitude <= 2147483648LL)
            magnitude = magnitude * 10 + (typed[position] - '0');
    }
    const long long value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Static, so the constructor can call it while its base class is not built yet. The base receives
// the converter's address, which must outlive each descriptor.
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
    // Called only to build the table now, so later callers find it ready instead of paying for
    // 32768 logarithms.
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
