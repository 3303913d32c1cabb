#pragma once

#include <cstdint>

#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.pb.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {
namespace BPMParameterDescriptors {

// Tempo-sync switch positions.
enum class SyncSwitch : std::int32_t {
    Off = 0,
    SystemTempo = 1,
    BPM = 2,
};

// A tempo in hundredths of a beat per minute (12000 shows "120.00"), stored
// as a float number of bpm; unit "bpm", one coarse step one bpm.
class BPMParameterDescriptor : public ScaledValueParameterDescriptor<100> {
public:
    // `minimum` and `maximum` in bpm.
    BPMParameterDescriptor(const char* name, bool modulatable, float minimum, float maximum)
        : ScaledValueParameterDescriptor<100>(name, nullptr, modulatable, minimum, maximum)
    {
    }

    std::string GetUnitText() const override { return "bpm"; }
};

// "Off", "System Tempo", "BPM", stored as BPMParameter.SyncSwitch; any
// other stored number reads as "Off". Not modulatable.
class SyncSwitchParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::BPMParameter_SyncSwitch, SyncSwitch, 3, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::BPMParameter_SyncSwitch_SYNC_SWITCH_OFF,
                                            ZarnProtocolMessage::BPMParameter_SyncSwitch_SYNC_SWITCH_MIDI,
                                            ZarnProtocolMessage::BPMParameter_SyncSwitch_SYNC_SWITCH_BPM})
        {
        }
    };

    explicit SyncSwitchParameterDescriptor(const char* name);

private:
    // Constructed before the base reads it: the base keeps only its address.
    StorageConverter mStorageConverter;
};

// A tempo multiplier 1..32 shown "x4"; typed text is a plain number ("4").
// Stored as a float.
class TimesParameterDescriptor : public ScaledValueParameterDescriptor<1> {
public:
    TimesParameterDescriptor(const char* name, bool modulatable, float minimum, float maximum)
        : ScaledValueParameterDescriptor<1>(name, nullptr, modulatable, minimum, maximum)
    {
    }

    int GetCoarseStepSize() const override { return 1; }
    // "x" and the int, not clipped first; "x0" for a value that is not an int.
    std::string ConvertValueToText(const ParameterValue& value) const override
    {
        return "x" + std::to_string(value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0);
    }
};

} // namespace BPMParameterDescriptors
} // namespace Quorvane
