/*
 * Supplies the texts, stored numbers and ranges behind the step generator's lane and step
 * descriptors. A list pairs its texts with stored numbers by position, so both tables must change
 * together. The two scale lists share one converter, while the other lists each carry their own.
 * The whole set is built on the first call of the getter at the end, which then returns the same
 * const instance.
 */
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"

#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

namespace {

// The first four texts keep the positions of kTransitionTexts, so lane and step store the same
// number for the same transition. An unknown stored number reads as position 4, "Use Step's
// Setting".
constexpr const char* kLaneLevelTransitionTexts[] = {"Step", "Linear", "Exp", "Log", "Use Step's Setting"};
constexpr const char* kTransitionTexts[] = {"Step", "Linear", "Exp", "Log"};
constexpr const char* kFixedPitchSelectTexts[] = {"Original", "Off", "On", "On + Pitch Lane"};
constexpr const char* kValueModeTexts[] = {"Value + Continuous Mod", "Value * Random +/-", "Value * Random +",
                                           "Value + S & H Mod"};

} // namespace

// Entry i is the number stored for kTexts[i], so reordering one table alone changes what saved
// scales mean: "Hrmnic Maj" at position 2 stores 20, and "Half Dim" at 13 stores 19. Each number
// from 0 to 25 occurs once, which keeps the mapping reversible.
const ParameterDescriptorScaleTypes::StorageConverter::Table ParameterDescriptorScaleTypes::kStoredValues = {
    0, 1, 20, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 19, 12, 25, 24, 15, 14, 17, 18, 22, 23, 21, 13, 16};

const char* const ParameterDescriptorScaleTypes::kTexts[kCount] = {
    "Major",      "Minor",     "Hrmnic Maj", "Hrmnic Min", "Melodic Min", "Dorian",    "Phrygian",
    "Lydian",     "Mixolydian", "Locrian",   "Penta Maj",  "Penta Min",   "Diminished", "Half Dim",
    "Augmented",  "Whole Tone", "Tritone",   "Blues",      "Bebop Dom",   "Flamenco",  "Romani",
    "Hungarian", "Persian", "Harmonics", "Acoustic", "Enigmatic"};

const ParameterDescriptorScaleTypes::StorageConverter& ParameterDescriptorScaleTypes::GetStorageConverterInstance()
{
    static const StorageConverter instance(kStoredValues);
    return instance;
}

ParameterDescriptorScaleTypes::ParameterDescriptorScaleTypes(const char* name)
    : FixedStringListParameterDescriptor(name, kTexts, kCount, &GetStorageConverterInstance(), false, 0)
{
}

PitchModParamDescriptors::TransposeSemitonesParameterDescriptor::TransposeSemitonesParameterDescriptor(
    const char* name, int minimum, int maximum, bool withModulationIntensity)
    : IntegerParameterDescriptor(name, minimum, maximum, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                                 NUMERIC_INT, nullptr, withModulationIntensity)
{
}

VectorEGPositionParamDesc::VectorEGPositionParamDesc()
    : IntegerParameterDescriptor("Position", -127, 127, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                                 NUMERIC_INT, nullptr, true)
{
}

// vectorEGPosition is not listed because its default constructor sets it up; it is still built in
// its declared place, between stepSeqTransitionType and volumeStepVolume.
StepGeneratorLaneDescriptors::StepGeneratorLaneDescriptors()
    : fixedModPitchStepSmoothing("Types", kLaneLevelTransitionTexts, {0, 1, 2, 3, 4}),
      fixedModPitchScaleType("Scale Type"),
      fixedModStepSeqStepSmoothing("Types", kLaneLevelTransitionTexts, {0, 1, 2, 3, 4}),
      waveSequenceStepTune("QX5 Step Tune", nullptr, false, -99, 99),
      waveSequenceStepTranspose("Pitch Transpose", -12, 12, false),
      fixedPitchSelect("Fixed Pitch Select", kFixedPitchSelectTexts, {0, 1, 2, 3}),
      pitchLaneScaleType("Scale Type"),
      pitchStepTranspose("Pitch Transpose", -24, 24, true),
      pitchStepTransitionType("Types", kTransitionTexts, {0, 1, 2, 3}),
      // VALUE_MODE_VALUE, _RANDOM, _RANDOM_UNIPOLAR (3), _SAMPLE_HOLD (2).
      stepSeqValueMode("Value Mode", kValueModeTexts, {0, 1, 3, 2}),
      stepSeqTransitionType("Types", kTransitionTexts, {0, 1, 2, 3}),
      volumeStepVolume("Volume", true, 6.0f)
{
}

const StepGeneratorLaneDescriptors& GetStepGeneratorLaneDescriptors()
{
    static const StepGeneratorLaneDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
