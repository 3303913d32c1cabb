#pragma once

#include "Engine/Meters/MeterParameterDescriptors.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// The process-wide descriptors of the system meters, built together on
// first use in this order (which is the order of their descriptor ids):
// "Cpu Usage Meter" (multiplier 1), "Available Storage Meter", "Disk
// Throughput Meter" (maximum 150000000), "Streaming Buffer Meter", "Effect
// Slot Meter" (28, "effects"), "Patch Slot Meter" (8, "patches"), "Mixer
// Channels Meter" (8, "mixer channels"), "Cpu Temperature Meter", "System
// Tempo" (0.00 .. 1000.00 BPM in hundredths), "Voice Count Meter",
// "Maltor Equivalent Voice Count Meter", "Voice Vector Count Meter".
struct SystemMeterDescriptors {
    CpuUsageMeterParameterDescriptor cpuUsage{"Cpu Usage Meter", 1};
    AvailableStorageMeterParameterDescriptor availableStorage{"Available Storage Meter"};
    DiskThroughputMeterParameterDescriptor diskThroughput{"Disk Throughput Meter", 150000000u};
    StreamingBufferCountMeterParameterDescriptor streamingBuffers{"Streaming Buffer Meter"};
    SlotAllocatorMeterParameterDescriptor effectSlots{"Effect Slot Meter", 28, "effects"};
    SlotAllocatorMeterParameterDescriptor patchSlots{"Patch Slot Meter", 8, "patches"};
    SlotAllocatorMeterParameterDescriptor mixerChannels{"Mixer Channels Meter", 8, "mixer channels"};
    CpuTemperatureMeterParameterDescriptor cpuTemperature{"Cpu Temperature Meter"};
    ScaledValueParameterDescriptor<100> systemTempo{"System Tempo", nullptr, false, 0.0f, 1000.0f};
    VoiceCountMeterParameterDescriptor voiceCount{"Voice Count Meter"};
    MaltorEquivalentVoiceCountMeterParameterDescriptor maltorEquivalentVoiceCount{
        "Maltor Equivalent Voice Count Meter"};
    VoiceVectorCountMeterParameterDescriptor voiceVectorCount{"Voice Vector Count Meter"};

    static SystemMeterDescriptors& GetInstance();
};

} // namespace Quorvane
