#pragma once

#include "Parameter/Catalogue/MeterParameterDescriptors.h"

namespace Quorvane {

// The descriptors of the engine's slot, temperature and voice meters, in id
// order. The processor-load, storage, disk and streaming meters are the
// engine-load group's; the system tempo is the program patches'.
struct SystemMeterDescriptors {
    SlotAllocatorMeterParameterDescriptor effectSlots{"Effect Slot Meter", 28, "effects"};
    SlotAllocatorMeterParameterDescriptor patchSlots{"Patch Slot Meter", 8, "patches"};
    SlotAllocatorMeterParameterDescriptor mixerChannels{"Mixer Channels Meter", 8, "mixer channels"};
    CpuTemperatureMeterParameterDescriptor cpuTemperature{"Cpu Temperature Meter"};
    VoiceCountMeterParameterDescriptor voiceCount{"Voice Count Meter"};
    MaltorEquivalentVoiceCountMeterParameterDescriptor maltorEquivalentVoiceCount{
        "Maltor Equivalent Voice Count Meter"};
    VoiceVectorCountMeterParameterDescriptor voiceVectorCount{"Voice Vector Count Meter"};
};

const SystemMeterDescriptors& GetSystemMeterDescriptors();

} // namespace Quorvane
