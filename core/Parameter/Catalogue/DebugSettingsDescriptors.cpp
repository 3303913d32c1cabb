/*
 * Gives three groups of descriptors (debug settings, MIDI sync, engine load) their names, ranges
 * and text converters. Each getter builds its group on the first call and returns the same object
 * afterwards, so the first call to each fixes where that group falls in the registry order. Within
 * a group, members are built in the order the struct declares them, not in the order of the
 * initializer list.
 */
#include "Parameter/Catalogue/DebugSettingsDescriptors.h"

#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

namespace {

// A text's position here is the value that gets stored, so reordering the list would change what
// saved settings mean.
constexpr const char* kKeyboardTypeTexts[] = {"Default (note=key)", "VA/Zivi 61", "ZA/VU 61", "ZA/VU 73/88"};

// For ranges that start at zero or above; those reaching below zero use Signed().
const ParameterTextConverter* Plain()
{
    return &IntegerNumberParameterTextConverter<false>::GetInstance();
}

const ParameterTextConverter* Signed()
{
    return &IntegerNumberParameterTextConverter<true>::GetInstance();
}

constexpr auto kInt = ParameterDescriptor::NUMERIC_INT;

} // namespace

KeyboardTypeParameterDescriptor::KeyboardTypeParameterDescriptor()
    : FixedStringListParameterDescriptor("Keyboard Type", kKeyboardTypeTexts, 4, nullptr, false, 0)
{
}

KeyboardTypeParameterDescriptor::~KeyboardTypeParameterDescriptor() = default;

// keyboardType is missing from the list because its default constructor supplies everything;
// declared first, it is still built first.
DebugSettingsDescriptors::DebugSettingsDescriptors()
    : maxNumberOfVoicesToStart("Max Number of Voices to Start", 1, 8, Plain(), kInt, nullptr, false),
      keyContactIntervalBias("Key Contact Interval Bias", 0, 256, Plain(), kInt, nullptr, false),
      keyContactIntervalOffset("Key Contact Interval Offset", -128, 128, Signed(), kInt, nullptr, false),
      keyContactInterval("Key Contact Interval", 0, 255, Plain(), kInt, nullptr, false),
      synthesisThread("Synthesis Thread", -1, 2, Signed(), kInt, nullptr, false),
      totalSynthesisThreshold("TotalSynthesisThresholdParameterDescriptor", nullptr, false, 0.0f, 300.0f),
      cpuTempStealThreshold("CPU Temp Steal Threshold"),
      temperatureSlopeFactor("Temperature Slope Factor", nullptr, false, 0.0f, 5.0f)
{
}

const DebugSettingsDescriptors& GetDebugSettingsDescriptors()
{
    static const DebugSettingsDescriptors descriptors;
    return descriptors;
}

MidiSyncDescriptors::MidiSyncDescriptors()
    : noteLengthMultiplier("MidiSync Note Length Multiplier", 1, 32, Plain(), kInt, nullptr, true)
{
}

const MidiSyncDescriptors& GetMidiSyncDescriptors()
{
    static const MidiSyncDescriptors descriptors;
    return descriptors;
}

// The four meters take their initializers from the struct and are built after voiceVectors.
EngineLoadDescriptors::EngineLoadDescriptors()
    : activityMonitorUpdateInterval("Activity Monitor Update Interval", 10, 1000, Plain(), kInt, nullptr, false),
      cpuAssignment("CPU Assignment", -3, 3, Signed(), kInt, nullptr, false),
      patchSlots("# Patch Slots", 0, 8, Plain(), kInt, nullptr, false),
      voiceVectors("# Voice Vectors", 0, 24, Plain(), kInt, nullptr, false)
{
}

const EngineLoadDescriptors& GetEngineLoadDescriptors()
{
    static const EngineLoadDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
