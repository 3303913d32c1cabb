/*
 * Supplies the sweep mode, vowel and manual position descriptors with their names, ranges and
 * display texts. The vowel texts follow the row order of the formant tables, so reordering one
 * without the other would show the wrong vowel.
 */
#include "Modules/Effects/TalkingModulator/TalkingModulatorDescriptors.h"

namespace Quorvane {

namespace {

const char* const kSweepModeTexts[] = {"Manual", "LFO"};
const char* const kVoiceTexts[] = {"A", "I", "U", "E", "O"};

} // namespace

// The base is constructed before mStorageConverter, so its constructor may keep this address but
// must not call through it.
TalkingModulatorSweepModeParameterDescriptor::TalkingModulatorSweepModeParameterDescriptor()
    : FixedStringListParameterDescriptor("Talking Modulator Sweep Mode", kSweepModeTexts, 2, &mStorageConverter,
                                         false, 0)
{
}

TalkingModulatorVoiceParameterDescriptor::TalkingModulatorVoiceParameterDescriptor()
    : ScaledValueParameterDescriptor<1>("Talking Modulator Voice", nullptr, true, 0.0f, 4.0f)
{
}

std::string TalkingModulatorVoiceParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT)
        return kVoiceTexts[0];
    const int voice = value.GetAsInt();
    // The range test protects the array index, since any integer can arrive here.
    return voice >= 0 && voice <= 4 ? kVoiceTexts[voice] : "";
}

ManualVoiceControlParameterDescriptor::ManualVoiceControlParameterDescriptor()
    : ScaledValueParameterDescriptor<1>("Talking Modulator Manual Voice Control", nullptr, true, 0.0f, 100.0f)
{
}

std::string ManualVoiceControlParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT)
        return "Bottom";
    const int h = value.GetAsInt();
    if (h == 0)
        return "Bottom";
    // Each half of the travel spans 50 steps, so the two shares add up to 50, not 100: 1 reads
    // "Bottom 49:1 Center".
    if (h > 0 && h < 50)
        return "Bottom " + std::to_string(50 - h) + ":" + std::to_string(h) + " Center";
    if (h == 50)
        return "Center";
    if (h > 50 && h < 100)
        return "Center " + std::to_string(100 - h) + ":" + std::to_string(h - 50) + " Top";
    if (h == 100)
        return "Top";
    return "";
}

} // namespace Quorvane
