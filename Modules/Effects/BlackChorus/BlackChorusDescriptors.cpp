/*
 * Builds the parameter descriptors for the input trim and the two mode lists. Each list pairs a
 * display text with the stored message number at the same position, so texts and numbers have to
 * change together.
 */
#include "Modules/Effects/BlackChorus/BlackChorusDescriptors.h"

namespace Quorvane {

namespace {

// The position is also the EffectMode value that the block computation switches on: entry 2,
// "Flanger", is kFlanger. Reordering the texts alone would relabel stored modes.
const char* const kEffectModeTexts[] = {"Chorus", "Pitch Modulation", "Flanger"};
const char* const kOutputModeTexts[] = {"Mono", "Stereo"};

} // namespace

EffectModeParameterDescriptor::EffectModeParameterDescriptor(const char* name)
    : TableListParameterDescriptor(name, kEffectModeTexts,
                                   {ZarnProtocolMessage::BlackChorusEffect_EffectMode_EFFECT_MODE_CHORUS,
                                    ZarnProtocolMessage::BlackChorusEffect_EffectMode_EFFECT_MODE_PITCH_MODULATION,
                                    ZarnProtocolMessage::BlackChorusEffect_EffectMode_EFFECT_MODE_FLANGER},
                                   true)
{
}

OutputModeParameterDescriptor::OutputModeParameterDescriptor(const char* name)
    : TableListParameterDescriptor(name, kOutputModeTexts,
                                   {ZarnProtocolMessage::BlackChorusEffect_OutputMode_OUTPUT_MODE_MONO,
                                    ZarnProtocolMessage::BlackChorusEffect_OutputMode_OUTPUT_MODE_STEREO},
                                   true)
{
}

BlackChorusDescriptors::BlackChorusDescriptors()
    : inputTrim("Black Chorus Input Trim", true, 0.0f),
      effectMode("Black Chorus Effect Mode"),
      outputMode("Black Chorus Output Mode")
{
}

} // namespace Quorvane
