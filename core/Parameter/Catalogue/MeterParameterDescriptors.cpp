/*
 * Supplies the constructors, computed maxima and temperature text of the engine's meters. Maxima
 * that come from unsigned numbers pass through one saturating conversion, because descriptors
 * report their range as int. Only the temperature meter passes a text converter to its base.
 */
#include "Parameter/Catalogue/MeterParameterDescriptors.h"

#include <algorithm>
#include <limits>

#include "Engine/Context/CpuInfo.h"
#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"

namespace Quorvane {

namespace {

// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative maximum.
int ToInt(std::uint64_t value)
{
    return static_cast<int>(std::min<std::uint64_t>(value, std::numeric_limits<int>::max()));
}

} // namespace

AvailableStorageMeterParameterDescriptor::AvailableStorageMeterParameterDescriptor(const char* name)
    : IntParameterDescriptor(name, nullptr, nullptr)
{
}

const MillidegreeTextConverter& MillidegreeTextConverter::GetInstance()
{
    static const MillidegreeTextConverter instance;
    return instance;
}

std::string MillidegreeTextConverter::ConvertValueToText(int value) const
{
    // 45250 shows as "45.25".
    return FormatFixedDecimal(static_cast<float>(value * 0.001), 2);
}

int MillidegreeTextConverter::ConvertTextToValue(const std::string& text) const
{
    double degrees = 0.0;
    // Typed "45.25" gives 45250, and unreadable text gives 0. The shown text has two decimals, so
    // the last digit of the thousandths is lost on a round trip.
    return ParseDecimalNumberText(text, degrees) ? RoundScaledToInt(degrees, 1000.0) : 0;
}

CpuTemperatureMeterParameterDescriptor::CpuTemperatureMeterParameterDescriptor(const char* name)
    : IntParameterDescriptor(name, &MillidegreeTextConverter::GetInstance(), nullptr)
{
}

CpuUsageMeterParameterDescriptor::CpuUsageMeterParameterDescriptor(const char* name, std::uint32_t multiplier)
    : IntParameterDescriptor(name, nullptr, nullptr)
    , mMultiplier(multiplier)
{
}

int CpuUsageMeterParameterDescriptor::GetMaximumInt() const
{
    // Widened to 64 bits before multiplying, since a budget of 2000000000 times 4 does not fit in
    // 32. The budget is read on each call, so the maximum follows it once measured.
    return ToInt(std::uint64_t{CpuInfo::GetInstance().GetCycleBudget()} * mMultiplier);
}

DiskThroughputMeterParameterDescriptor::DiskThroughputMeterParameterDescriptor(const char* name,
                                                                               std::uint32_t maximum)
    : IntParameterDescriptor(name, nullptr, nullptr)
    , mMaximum(maximum)
{
}

int DiskThroughputMeterParameterDescriptor::GetMaximumInt() const
{
    return ToInt(mMaximum);
}

StreamingBufferCountMeterParameterDescriptor::StreamingBufferCountMeterParameterDescriptor(const char* name)
    : IntParameterDescriptor(name, nullptr, nullptr)
{
}

// A negative slot count becomes 0 so the maximum cannot fall below the minimum. A null unit text
// becomes "" because GetUnitText builds a string from the pointer; the text must outlive the
// descriptor.
SlotAllocatorMeterParameterDescriptor::SlotAllocatorMeterParameterDescriptor(const char* name, int slotCount,
                                                                             const char* unitText)
    : IntParameterDescriptor(name, nullptr, nullptr)
    , mSlotCount(std::max(slotCount, 0))
    , mUnitText(unitText ? unitText : "")
{
}

VoiceCountMeterParameterDescriptor::VoiceCountMeterParameterDescriptor(const char* name)
    : IntParameterDescriptor(name, nullptr, nullptr)
{
}

MaltorEquivalentVoiceCountMeterParameterDescriptor::MaltorEquivalentVoiceCountMeterParameterDescriptor(
    const char* name)
    : IntParameterDescriptor(name, nullptr, nullptr)
{
}

VoiceVectorCountMeterParameterDescriptor::VoiceVectorCountMeterParameterDescriptor(const char* name)
    : IntParameterDescriptor(name, nullptr, nullptr)
{
}

} // namespace Quorvane
