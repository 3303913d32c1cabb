/*
 * Builds the shared descriptors for envelopes, modulator types and the pan output level. Both
 * modulator slot lists take the same text and number tables, so a change to those tables reaches
 * the common and the voice slot alike.
 */
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"

namespace Quorvane {

namespace {

constexpr const char* kVolumeModeTexts[] = {"Loud", "Smooth"};
constexpr const char* kLoopTypeTexts[] = {"0->3", "1->3", "2->3", "0<->3", "1<->3"};
constexpr const char* kSequenceModeTexts[] = {"Time", "Tempo"};

} // namespace

// ampEG and egUnipolarExtendedLevel are missing from this list and so use their default
// constructors. They are still built at their declared place: ampEG first, egUnipolarExtendedLevel
// between egCurve and egLevelBipolar.
ModulatorEnvelopeDescriptors::ModulatorEnvelopeDescriptors()
    : commonModulatorType("Common Modulator Type", kModulatorTypeTexts, kModulatorTypeStoredNumbers),
      voiceModulatorType("Voice Modulator Type", kModulatorTypeTexts, kModulatorTypeStoredNumbers),
      egCurve("EG Curve", nullptr, true, 0.0f, 10.0f),
      egLevelBipolar("EG Level Bipolar", nullptr, true, -100.0f, 100.0f),
      // VOLUME_MODE_LOUD, _SMOOTH.
      vectorEGVolumeMode("Volume Mode", kVolumeModeTexts, {0, 1}),
      // LOOP_TYPE_0TO3_FORWARD .. LOOP_TYPE_1TO3_FORWARDBACKWARD.
      vectorEGLoopType("Loop Type", kLoopTypeTexts, {0, 1, 2, 3, 4}),
      vectorEGLoopRepeat("Loop Repeat", 0, 127, true),
      // SEQUENCE_MODE_TIME, _TEMPO.
      vectorEGModes("Modes", kSequenceModeTexts, {0, 1}),
      vectorEGStepTime("RSG Step Time", 0.0f, 60.0f, 60.0f, 60.0f),
      panOutputLevel("PanOutput Level", true, 0.0f)
{
}

const ModulatorEnvelopeDescriptors& GetModulatorEnvelopeDescriptors()
{
    static const ModulatorEnvelopeDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
