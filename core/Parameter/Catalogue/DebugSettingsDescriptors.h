#pragma once

#include "Parameter/Catalogue/MeterParameterDescriptors.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// "Keyboard Type": the four key-scanner layouts, stored as the list index.
class KeyboardTypeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    KeyboardTypeParameterDescriptor();
    ~KeyboardTypeParameterDescriptor() override;
};

// The descriptors of "Debug Settings", in registry order.
struct DebugSettingsDescriptors {
    KeyboardTypeParameterDescriptor keyboardType;
    BasicParameterDescriptor maxNumberOfVoicesToStart;
    BasicParameterDescriptor keyContactIntervalBias;
    BasicParameterDescriptor keyContactIntervalOffset;
    // "Last On Interval" and "Last Off Interval".
    BasicParameterDescriptor keyContactInterval;
    // "Force Synthesis Thread": -1 for none, else the thread's index.
    BasicParameterDescriptor synthesisThread;
    PercentParameterDescriptor totalSynthesisThreshold;
    CpuTemperatureMeterParameterDescriptor cpuTempStealThreshold;
    ScaledValueParameterDescriptor<10> temperatureSlopeFactor;

    DebugSettingsDescriptors();
};

const DebugSettingsDescriptors& GetDebugSettingsDescriptors();

// The MIDI-sync object's descriptor.
struct MidiSyncDescriptors {
    BasicParameterDescriptor noteLengthMultiplier;
    MidiSyncDescriptors();
};

const MidiSyncDescriptors& GetMidiSyncDescriptors();

// The activity monitor's and the voice load balancing's descriptors, in
// registry order. The system meters' descriptors are the engine's own.
struct EngineLoadDescriptors {
    BasicParameterDescriptor activityMonitorUpdateInterval;
    BasicParameterDescriptor cpuAssignment;
    BasicParameterDescriptor patchSlots;
    BasicParameterDescriptor voiceVectors;
    // The system meters of processor load (its maximum is the measured cycle
    // budget), free storage, disk throughput and streaming buffers.
    CpuUsageMeterParameterDescriptor cpuUsage{"Cpu Usage Meter", 1};
    AvailableStorageMeterParameterDescriptor availableStorage{"Available Storage Meter"};
    DiskThroughputMeterParameterDescriptor diskThroughput{"Disk Throughput Meter", 150000000u};
    StreamingBufferCountMeterParameterDescriptor streamingBuffers{"Streaming Buffer Meter"};

    EngineLoadDescriptors();
};

const EngineLoadDescriptors& GetEngineLoadDescriptors();

} // namespace Quorvane
