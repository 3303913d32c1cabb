/*
 * Fills the track, macro and program descriptors with their ranges, texts and stored numbers, and
 * hands out one shared set. Each text table runs parallel to the number list passed beside it, so
 * an entry must be added, moved or removed in both.
 */
#include "Parameter/Catalogue/TrackProgramDescriptors.h"

#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

namespace {

constexpr const char* kTrackTypeTexts[] = {"Off", "Instrument", "Aux"};
// "Off" stands last here yet pairs with stored number 0, while "X+" to "Y-" pair with 1 to 4.
constexpr const char* kVectorEGOutputTexts[] = {"X+", "X-", "Y+", "Y-", "Off"};
// Table order differs from stored order: "Continuous (+)" pairs with 3 and "Switch (0/+)" with 1.
constexpr const char* kAssignableMacroTypeTexts[] = {"Continuous (-/+)", "Continuous (+)", "Switch (-/+)",
                                                     "Switch (0/+)"};

} // namespace

TrackProgramDescriptors::TrackProgramDescriptors()
    // Oneof cases: none, instrument_track (10), aux_track (13).
    : busVolume("Volume", true, 6.0f),
      trackType("Track Type", kTrackTypeTexts, {0, 10, 13}),
      trackOctaveShift("Track Octave Shift", -3, 3, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                       ParameterDescriptor::NUMERIC_INT, nullptr, false),
      trackTune("Track Tune", nullptr, false, -100, 100),
      vectorEGOutputSelect("VEG Output Select", kVectorEGOutputTexts, {1, 2, 3, 4, 0}),
      assignableMacroType("Assignable Macro Type", kAssignableMacroTypeTexts, {0, 3, 2, 1}),
      pitchTranspose("Pitch Transpose", -60, 60, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                     ParameterDescriptor::NUMERIC_INT, nullptr, false),
      programRandomPitch("Program Random Pitch", nullptr, false, 0, 50),
      programVolume("Program Volume", false, 0.0f),
      patchVoiceType("Patch Voice Type")
{
}

const TrackProgramDescriptors& GetTrackProgramDescriptors()
{
    // Initialised once, even when several threads make the first call together.
    static const TrackProgramDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
