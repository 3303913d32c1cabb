#pragma once

#include <cstdint>

#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Catalogue/MidiKeyParameterDescriptor.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/CentsParameterDescriptorTemplate.h"

namespace Quorvane {

// A chord's note or trigger note: -1 shows "Off"; "None" and "Off" read -1;
// other values are MIDI keys.
class NoteWithOffDescriptor : public MidiKeyParameterDescriptor {
public:
    using MidiKeyParameterDescriptor::MidiKeyParameterDescriptor;
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

// A chord's trigger advance group, 0..4: 0 shows "None"; "None" and "Off"
// read 0; other values plain integers.
class TriggerAdvanceGroupDescriptor : public IntegerParameterDescriptor {
public:
    using IntegerParameterDescriptor::IntegerParameterDescriptor;
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

// Fade lengths of a sounding track, in blocks of 64 frames.
inline constexpr std::int32_t kTrackFadeInBlocks = 75;
inline constexpr std::int32_t kTrackStopFadeOutBlocks = 23;
inline constexpr std::int32_t kTrackHoldExpiredFadeOutBlocks = 500;

// The descriptors of performances, tracks and chords, in id order.
struct PerformanceTrackChordDescriptors {
    // Performance.
    IntegerParameterDescriptor keyboardOctaveShift{"Keyboard Octave Shift", -2, 2,
        &IntegerNumberParameterTextConverter<true>::GetInstance(), ParameterDescriptor::NUMERIC_INT, nullptr, false};
    IntegerParameterDescriptor keyboardTranspose{"Keyboard Transpose", -12, 12,
        &IntegerNumberParameterTextConverter<true>::GetInstance(), ParameterDescriptor::NUMERIC_INT, nullptr, false};
    CentsParameterDescriptorTemplate<10> performanceRandomPitch{"Performance Random Pitch", nullptr, false, 0.0f, 50.0f};

    // Track.
    IntegerParameterDescriptor keyFadeRange{"Key Fade Range", 0, 127, nullptr, ParameterDescriptor::NUMERIC_INT,
                                            nullptr, false};
    IntegerParameterDescriptor velocityFadeRange{"Velocity Fade Range", 0, 126, nullptr,
                                                 ParameterDescriptor::NUMERIC_INT, nullptr, false};
    MinusInfinityGainDecibelParameterDescriptor trackVolume{"Track Volume", true, 6.0f};

    // Chord.
    NoteWithOffDescriptor chordNote{"NoteWithOffDescriptor", -1, 127, false, nullptr};
    IntegerParameterDescriptor chordVelocity{"VelocityParamDesc", 0, 127, nullptr, ParameterDescriptor::NUMERIC_INT,
                                             nullptr, false};
    TriggerAdvanceGroupDescriptor triggerAdvanceGroup{"NoteWithOffDescriptor", 0, 4, nullptr,
                                                      ParameterDescriptor::NUMERIC_INT, nullptr, false};
};

const PerformanceTrackChordDescriptors& GetPerformanceTrackChordDescriptors();

} // namespace Quorvane
