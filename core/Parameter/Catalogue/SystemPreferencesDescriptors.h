#pragma once

#include <string>

#include "Engine/SystemPreferences.pb.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/CentsParameterDescriptorTemplate.h"
#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"
#include "Parameter/Descriptors/ServerParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// Text of "Master Tune": "+12 cents (443.06 Hz)", the frequency being that of
// the 440 Hz reference moved by the value in cents. Reading takes the
// longest leading run of "+-0123456789." as a number, to the nearest whole
// cent, and ignores the rest ("-7 cents" reads as -7).
class MasterTuneTextConverter : public DecimalNumberParameterTextConverter {
public:
    MasterTuneTextConverter() : DecimalNumberParameterTextConverter(1, true) {}
    static const MasterTuneTextConverter& GetInstance();
    std::string ConvertValueToText(int value) const override;
    int ConvertTextToValue(const std::string& text) const override;
};

class MasterTuneParameterDescriptor : public CentsParameterDescriptorTemplate<1> {
public:
    MasterTuneParameterDescriptor();
};

// A UUID that names a sound-database record, without the database lookups
// of a selector: type DATABASE_UUID_SELECTOR with no associated data type.
// Every value becomes a UUID (a text that parses as one gives that UUID,
// anything else the null UUID); shown and read as the 36-character text,
// stored as it is.
class UuidParameterDescriptor : public ServerParameterDescriptor {
public:
    explicit UuidParameterDescriptor(const char* name) : ServerParameterDescriptor(name) {}

    ParameterType GetType() const override { return DATABASE_UUID_SELECTOR; }
    void ClipValue(ParameterValue& value) const override;
    bool IsValidValue(const ParameterValue& value) const override;
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

// The choices of the system preferences: positions 0 to count - 1 stored as
// the message enumerator of the same number; a stored number the enum lacks
// reads as the fallback position.
using VelocityCurveStorage =
    TableMappingStorageConverter<ZarnProtocolMessage::SystemPreferences_VelocityCurve, int, 9, 3>;
using AftertouchCurveStorage =
    TableMappingStorageConverter<ZarnProtocolMessage::SystemPreferences_AftertouchCurve, int, 8, 2>;
using MidiClockSourceStorage =
    TableMappingStorageConverter<ZarnProtocolMessage::SystemPreferences_MidiClockSource, int, 4, 0>;
using MidiConvertPositionStorage =
    TableMappingStorageConverter<ZarnProtocolMessage::SystemPreferences_MidiConvertPosition, int, 2, 0>;
using PatchProgPerfScaleTransposeStorage =
    TableMappingStorageConverter<ZarnProtocolMessage::SystemPreferences_PatchProgPerfScaleTranspose, int, 2, 0>;
using USBGadgetModeStorage =
    TableMappingStorageConverter<ZarnProtocolMessage::SystemPreferences_USBGadgetMode, int, 2, 1>;

// The descriptors of "System Preferences", in registry order. The system
// preferences object creates its parameters with them; the list positions
// of the defaults are given with each list.
struct SystemPreferencesDescriptors {
    static constexpr int kVelocityCurveDefault = 3;      // "4 (Normal)"
    static constexpr int kAftertouchCurveDefault = 2;    // "3 (Normal)"
    static constexpr int kUsbGadgetModeDefault = 1;      // "NCM"

    MasterTuneParameterDescriptor masterTune;
    BasicParameterDescriptor globalTranspose;
    BasicParameterDescriptor globalOctaveShift;
    FixedStringListParameterDescriptor velocityCurve;
    FixedStringListParameterDescriptor aftertouchCurve;
    FixedStringListParameterDescriptor midiClockSource;
    FixedStringListParameterDescriptor midiConvertPosition;
    FixedStringListParameterDescriptor patchProgPerfScaleTranspose;
    FixedStringListParameterDescriptor usbGadgetMode;
    // 0 to 60 s in half seconds.
    ScaledValueParameterDescriptor<2> sstHoldTime;
    FixedStringListParameterDescriptor autoPowerOffTime;
    BasicParameterDescriptor networkNode;
    // A record UUID without database lookups. The preferences' record
    // choices use the sound library's selectors; it stays for its place in
    // the registry order.
    UuidParameterDescriptor recordUuid;

    SystemPreferencesDescriptors();
};

// Built on first use.
const SystemPreferencesDescriptors& GetSystemPreferencesDescriptors();

} // namespace Quorvane
