#pragma once

#include <cstdint>
#include <string>

#include "Parameter/Descriptors/IntParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterTextConverter.h"

namespace Quorvane {

// The descriptors of the engine's meters: integer descriptors with minimum 0
// whose range and unit come from their class. Meters are read-only: the
// text forms are for display.

// Free user storage in units of 1000 bytes: 0 .. 500000000, "KB".
class AvailableStorageMeterParameterDescriptor : public IntParameterDescriptor {
public:
    explicit AvailableStorageMeterParameterDescriptor(const char* name);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return 500000000; }
    std::string GetUnitText() const override { return "KB"; }
};

// Thousandths of a degree Celsius: 0 .. 90000, shown as the value x 0.001
// with two decimals ("45.00"), unit "Celsius".
class CpuTemperatureMeterParameterDescriptor : public IntParameterDescriptor {
public:
    explicit CpuTemperatureMeterParameterDescriptor(const char* name);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return 90000; }
    std::string GetUnitText() const override { return "Celsius"; }
};

// Cycle-counter ticks per audio block: 0 .. the CPU information's budget
// per block x the multiplier; the maximum is 0 until the budget has been
// measured. Unit "cycles".
class CpuUsageMeterParameterDescriptor : public IntParameterDescriptor {
public:
    CpuUsageMeterParameterDescriptor(const char* name, std::uint32_t multiplier);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override;
    std::string GetUnitText() const override { return "cycles"; }
    std::uint32_t GetMultiplier() const { return mMultiplier; }

private:
    const std::uint32_t mMultiplier;
};

// Bytes per second: 0 .. a maximum set by its creator, "bytes/sec".
class DiskThroughputMeterParameterDescriptor : public IntParameterDescriptor {
public:
    DiskThroughputMeterParameterDescriptor(const char* name, std::uint32_t maximum);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override;
    std::string GetUnitText() const override { return "bytes/sec"; }

private:
    const std::uint32_t mMaximum;
};

// Streaming buffers in use: 0 .. 96, "buffers".
class StreamingBufferCountMeterParameterDescriptor : public IntParameterDescriptor {
public:
    explicit StreamingBufferCountMeterParameterDescriptor(const char* name);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return 96; }
    std::string GetUnitText() const override { return "buffers"; }
};

// Slots of a slot allocator in use: 0 .. the slot count, with the given unit
// text ("effects", "patches", "mixer channels"; not copied).
class SlotAllocatorMeterParameterDescriptor : public IntParameterDescriptor {
public:
    SlotAllocatorMeterParameterDescriptor(const char* name, int slotCount, const char* unitText);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return mSlotCount; }
    std::string GetUnitText() const override { return mUnitText; }

private:
    const int mSlotCount;
    const char* const mUnitText;
};

// Sounding voices: 0 .. 256, "voices".
class VoiceCountMeterParameterDescriptor : public IntParameterDescriptor {
public:
    static constexpr int kMaximum = 256;
    explicit VoiceCountMeterParameterDescriptor(const char* name);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return kMaximum; }
    std::string GetUnitText() const override { return "voices"; }
};

// Voices weighed as those of the reference voice model: 0 .. 256, "voices".
class MaltorEquivalentVoiceCountMeterParameterDescriptor : public IntParameterDescriptor {
public:
    static constexpr int kMaximum = 256;
    explicit MaltorEquivalentVoiceCountMeterParameterDescriptor(const char* name);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return kMaximum; }
    std::string GetUnitText() const override { return "voices"; }
};

// Voice vectors in use: 0 .. 64, "vectors".
class VoiceVectorCountMeterParameterDescriptor : public IntParameterDescriptor {
public:
    static constexpr int kMaximum = 64;
    explicit VoiceVectorCountMeterParameterDescriptor(const char* name);
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return kMaximum; }
    std::string GetUnitText() const override { return "vectors"; }
};

// The text form of CpuTemperatureMeterParameterDescriptor: thousandths shown
// with two decimals; typed text in degrees.
class MillidegreeTextConverter : public ParameterTextConverter {
public:
    static const MillidegreeTextConverter& GetInstance();
    std::string ConvertValueToText(int value) const override;
    int ConvertTextToValue(const std::string& text) const override;
};

} // namespace Quorvane
