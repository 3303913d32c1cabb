#pragma once

#include <cstdint>

namespace Quorvane {

// The scales the pitch lanes snap their step pitches to: for each of the 26
// "Scale Type" entries (in list order, as ParameterDescriptorScaleTypes
// shows them) the correction in semitones for each chromatic degree 0 .. 11
// above the scale's base key. Constant data; safe on every thread.
class PitchLaneScales {
public:
    static constexpr int kScaleCount = 26;
    static constexpr int kDegreeCount = 12;

    // Corrections by entry and degree.
    static const std::int8_t ChromaticScaleTypes[kScaleCount][kDegreeCount];

    // The correction of `entry` (out of range: entry 0) at `degree`
    // (taken modulo 12).
    static int GetCorrection(int entry, int degree);

    // `pitch` (16.16 semitones, as a float) snapped for a note of `key`:
    // its whole semitones (the integer part ÷ 65536, rounded to the nearest,
    // halves away from zero) give the degree (key − base key + semitones)
    // modulo 12, whose correction is added in whole semitones.
    static float Snap(float pitch, int key, int baseKey, int entry);
};

} // namespace Quorvane
