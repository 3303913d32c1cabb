/*
 * Supplies the texts and stored numbers behind the component's Mode, Preset and Custom Mix
 * parameters. Each list descriptor pairs a text table with a list of message enum values by
 * position, so the two must be kept in the same order and length.
 */
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorusDescriptors.h"

namespace Quorvane {

namespace {

const char* const kModeTexts[] = {"Preset", "Custom"};
// Vibrato and chorus alternate, so odd positions are choruses. RB7VibratoChorus.cpp indexes its
// kPresets table with the same positions; reordering one means reordering the other.
const char* const kPresetTexts[] = {"V1", "C1", "V2", "C2", "V3", "C3"};

} // namespace

RB7VibratoChorusDescriptors::ModeParameterDescriptor::ModeParameterDescriptor(const char* name)
    : TableListParameterDescriptor(name, kModeTexts,
                                   {ZarnProtocolMessage::RB7VibratoChorus_Mode_MODE_PRESET,
                                    ZarnProtocolMessage::RB7VibratoChorus_Mode_MODE_CUSTOM},
                                   true)
{
}

RB7VibratoChorusDescriptors::PresetParameterDescriptor::PresetParameterDescriptor(const char* name)
    : TableListParameterDescriptor(name, kPresetTexts,
                                   {ZarnProtocolMessage::RB7VibratoChorus_Preset_PRESET_V1,
                                    ZarnProtocolMessage::RB7VibratoChorus_Preset_PRESET_C1,
                                    ZarnProtocolMessage::RB7VibratoChorus_Preset_PRESET_V2,
                                    ZarnProtocolMessage::RB7VibratoChorus_Preset_PRESET_C2,
                                    ZarnProtocolMessage::RB7VibratoChorus_Preset_PRESET_V3,
                                    ZarnProtocolMessage::RB7VibratoChorus_Preset_PRESET_C3},
                                   true)
{
}

// The two letters label the shares in the shown text: a value of 30 reads "V70:C30".
RB7VibratoChorusDescriptors::RB7VibratoChorusDescriptors()
    : mode("RB-7 Vibrato Chorus Mode"), preset("RB-7 Vibrato Chorus Preset"),
      customMix("RB-7 Vibrato Custom Mix", 'V', 'C')
{
}

} // namespace Quorvane
