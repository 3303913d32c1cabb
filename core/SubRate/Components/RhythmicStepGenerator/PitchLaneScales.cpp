/*
 * Snaps step pitches to a scale by adding a whole-semitone correction read from a constant table.
 * Snap turns the pitch into a semitone count, places it relative to the base key and lets
 * GetCorrection bring the scale index and the degree into range before the table is read. Nothing
 * here holds changing state.
 */
#include "SubRate/Components/RhythmicStepGenerator/PitchLaneScales.h"

#include <cmath>

namespace Quorvane {

// clang-format off
const std::int8_t PitchLaneScales::ChromaticScaleTypes[kScaleCount][kDegreeCount] = {
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},      // Major
    {0, -1, 0, 0, -1, 0, 1, 0, 0, -1, 0, -1},   // Minor
    {0, -1, 0, 1, 0, 0, 1, 0, 0, -1, 1, 0},     // Hrmnic Maj
    {0, -1, 0, 0, -1, 0, 1, 0, 0, -1, 1, 0},    // Hrmnic Min
    {0, -1, 0, 0, -1, 0, 1, 0, 1, 0, 1, 0},     // Melodic Min
    {0, -1, 0, 0, -1, 0, 1, 0, 1, 0, 0, -1},    // Dorian
    {0, 0, 1, 0, 1, 0, 1, 0, 0, -1, 0, -1},     // Phrygian
    {0, -1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0},      // Lydian
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 0, -1},     // Mixolydian
    {0, 0, 1, 0, 1, 0, 0, -1, 0, -1, 0, -1},    // Locrian
    {0, -1, 0, -1, 0, -1, 1, 0, -1, 0, -1, -2}, // Penta Maj
    {0, -1, 1, 0, -1, 0, -1, 0, -1, 1, 0, -1},  // Penta Min
    {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0},   // Diminished
    {0, -1, 0, 0, 1, 0, 0, -1, 0, -1, 0, -1},   // Half Dim
    {0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0},    // Augmented
    {0, -1, 0, 1, 0, 1, 0, 1, 0, 1, 0, -1},     // Whole Tone
    {0, 0, -1, 1, 0, 1, 0, 0, -1, 1, 0, -1},    // Tritone
    {0, -1, 1, 0, -1, 0, 0, 0, -1, 1, 0, -1},   // Blues
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0},      // Bebop Dom
    {0, 0, -1, 1, 0, 0, 1, 0, 0, -1, 1, 0},     // Flamenco
    {0, -1, 0, 0, -1, 1, 0, 0, 0, -1, 0, -1},   // Romani
    {0, -1, 0, 0, -1, 1, 0, 0, 0, -1, 1, 0},    // Hungarian
    {0, 0, -1, 1, 0, 0, 0, -1, 0, -1, 1, 0},    // Persian
    {0, -1, 1, 0, 0, 0, 1, 0, -1, 0, -1, -2},   // Harmonics
    {0, -1, 0, 1, 0, 1, 0, 0, 1, 0, 0, -1},     // Acoustic
    {0, 0, -1, 1, 0, 1, 0, 1, 0, 1, 1, 0},      // Enigmatic
};
// clang-format on

int PitchLaneScales::GetCorrection(int entry, int degree)
{
    if (entry < 0 || entry >= kScaleCount)
        entry = 0;
    degree %= kDegreeCount;
    // The remainder takes the sign of the dividend, so a pitch below the base key gives a negative
    // degree: −1 stays −1 after the modulo and becomes 11 here, which keeps the table index in 0
    // .. 11.
    if (degree < 0)
        degree += kDegreeCount;
    return ChromaticScaleTypes[entry][degree];
}

float PitchLaneScales::Snap(float pitch, int key, int baseKey, int entry)
{
    const double whole = std::trunc(static_cast<double>(pitch));
    const int semitones = static_cast<int>(std::round(whole / 65536.0));
    // The correction goes onto the unrounded pitch, so the fraction survives. With key equal to
    // baseKey and entry 0, 3.25 semitones count as degree 3, get +1 and come out as 4.25.
    return pitch + static_cast<float>(GetCorrection(entry, key - baseKey + semitones) * 65536);
}

} // namespace Quorvane
