/*
 * Defines the system preferences' descriptors with their texts, ranges and storage converters,
 * plus the text conversion of master tune and record UUIDs. Each choice list shows a text by
 * position, and most lists pass a file-level converter that turns the position into the stored
 * enumerator. The descriptors are given the converters' addresses, so the converters stay at file
 * level. The set itself is built once, on the first call of its getter.
 */
#include "Parameter/Catalogue/SystemPreferencesDescriptors.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"
#include "Storage/Uuid.h"

namespace Quorvane {

namespace {

constexpr const char* kVelocityCurveTexts[] = {"1 (Heavy)", "2", "3", "4 (Normal)", "5",
                                               "6",         "7", "8 (Light)", "9 (Wide)"};
constexpr const char* kAftertouchCurveTexts[] = {"1 (Heavy)", "2", "3 (Normal)", "4",
                                                 "5 (Light)", "6 (24-Step)", "7 (12-Step)", "8 (Random)"};
constexpr const char* kMidiClockSourceTexts[] = {"Off", "Internal", "External", "Auto"};
constexpr const char* kMidiConvertPositionTexts[] = {"Pre-MIDI", "Post-MIDI"};
constexpr const char* kPatchProgPerfScaleTransposeTexts[] = {"Works Within Scale", "Transposes Scale"};
constexpr const char* kUsbGadgetModeTexts[] = {"RNDIS", "NCM"};
constexpr const char* kAutoPowerOffTexts[] = {"Disabled", "4 Hours"};

// Each table stores a position as the same number, so the digit in a label runs one ahead of it:
// "4 (Normal)" is position 3 and stores 3. The number of entries must equal the Count in the
// converter's alias.
const VelocityCurveStorage kVelocityCurveStorage({0, 1, 2, 3, 4, 5, 6, 7, 8});
const AftertouchCurveStorage kAftertouchCurveStorage({0, 1, 2, 3, 4, 5, 6, 7});
const MidiClockSourceStorage kMidiClockSourceStorage({0, 1, 2, 3});
const MidiConvertPositionStorage kMidiConvertPositionStorage({0, 1});
const PatchProgPerfScaleTransposeStorage kPatchProgPerfScaleTransposeStorage({0, 1});
const USBGadgetModeStorage kUsbGadgetModeStorage({0, 1});

// Takes the length from the array type, so a list's count follows its text table; a plain pointer
// does not match and fails to compile.
template <class T, int Count>
constexpr int CountOf(T (&)[Count])
{
    return Count;
}

} // namespace

const MasterTuneTextConverter& MasterTuneTextConverter::GetInstance()
{
    static const MasterTuneTextConverter instance;
    return instance;
}

// 1200 cents make an octave, a factor of 2, so the limits -50 and 50 show 427.47 Hz and 452.89 Hz.
// Dividing by 1200.0 keeps the fraction that integer division would drop.
std::string MasterTuneTextConverter::ConvertValueToText(int value) const
{
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%.2f", 440.0 * std::pow(2.0, value / 1200.0));
    return DecimalNumberParameterTextConverter::ConvertValueToText(value) + " cents (" + frequency + " Hz)";
}

// A leading space or letter leaves no number and gives 0. So does a run strtod can't start on,
// such as "+-5", or one too large for a double, which the isfinite test stops before rounding.
// "12.6 cents" gives 13. The range of -50 to 50 is not applied here.
int MasterTuneTextConverter::ConvertTextToValue(const std::string& text) const
{
    const std::string::size_type end = text.find_first_not_of("+-0123456789.");
    const std::string number = text.substr(0, end);
    if (number.empty())
        return 0;
    char* parsedEnd = nullptr;
    const double value = std::strtod(number.c_str(), &parsedEnd);
    if (parsedEnd == number.c_str() || !std::isfinite(value))
        return 0;
    return RoundScaledToInt(value, 1.0);
}

// Each path ends with a value of type UUID, which is what IsValidValue asks for. A number such as
// 5 skips the parse and becomes the default-constructed Uuid.
void UuidParameterDescriptor::ClipValue(ParameterValue& value) const
{
    if (value.GetType() == ParameterValue::UUID)
        return;
    Uuid uuid;
    if (value.IsString())
        Uuid::TryParse(value.GetString(), uuid);
    value = ParameterValue(uuid);
}

// Tests the type alone, so the null UUID also counts as valid.
bool UuidParameterDescriptor::IsValidValue(const ParameterValue& value) const
{
    return value.GetType() == ParameterValue::UUID;
}

ParameterValue UuidParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    return ParameterValue(Uuid::Parse(text));
}

// The type is checked before GetUuid is called; a value of another type gives an empty text and is
// not clipped first.
std::string UuidParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    return value.GetType() == ParameterValue::UUID ? value.GetUuid().ToString() : std::string();
}

// Passes its own text converter so that the frequency appears beside the cents.
MasterTuneParameterDescriptor::MasterTuneParameterDescriptor()
    : CentsParameterDescriptorTemplate<1>("Master Tune", &MasterTuneTextConverter::GetInstance(), false, -50.0f,
                                          50.0f)
{
}

// masterTune is built first through its default constructor. The entries follow the declaration
// order, which is the registry order, so moving a member moves its place there. autoPowerOffTime
// is the one choice list given no storage converter.
SystemPreferencesDescriptors::SystemPreferencesDescriptors()
    : globalTranspose("Global Transpose", -12, 12, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                      ParameterDescriptor::NUMERIC_INT, nullptr, false),
      globalOctaveShift("Global Octave Shift", -4, 4, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                        ParameterDescriptor::NUMERIC_INT, nullptr, false),
      velocityCurve("Velocity Curve", kVelocityCurveTexts, CountOf(kVelocityCurveTexts), &kVelocityCurveStorage,
                    false, 0),
      aftertouchCurve("Aftertouch Curve", kAftertouchCurveTexts, CountOf(kAftertouchCurveTexts),
                      &kAftertouchCurveStorage, false, 0),
      midiClockSource("Midi Clock Source", kMidiClockSourceTexts, CountOf(kMidiClockSourceTexts),
                      &kMidiClockSourceStorage, false, 0),
      midiConvertPosition("Convert Position", kMidiConvertPositionTexts, CountOf(kMidiConvertPositionTexts),
                          &kMidiConvertPositionStorage, false, 0),
      patchProgPerfScaleTranspose("Patch/Prog/Perf Transpose", kPatchProgPerfScaleTransposeTexts,
                                  CountOf(kPatchProgPerfScaleTransposeTexts), &kPatchProgPerfScaleTransposeStorage,
                                  false, 0),
      usbGadgetMode("USB Gadget Mode", kUsbGadgetModeTexts, CountOf(kUsbGadgetModeTexts), &kUsbGadgetModeStorage,
                    false, 0),
      sstHoldTime("SST Hold Time", nullptr, false, 0.0f, 60.0f),
      autoPowerOffTime("Auto Power Off Time", kAutoPowerOffTexts, CountOf(kAutoPowerOffTexts), nullptr, false, 0),
      networkNode("Network Node", 1, 254, &IntegerNumberParameterTextConverter<false>::GetInstance(),
                  ParameterDescriptor::NUMERIC_INT, nullptr, false),
      recordUuid("Record UUID")
{
}

const SystemPreferencesDescriptors& GetSystemPreferencesDescriptors()
{
    static const SystemPreferencesDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
