#pragma once

namespace Quorvane {

// How strongly the gravity point acts at a distance: per contour
// ("Gravity", "Linear", "Shallow", "Steep") a table of 128 factors indexed
// by distance x 128 / 141 (the pad's diagonal maps to the end), and the
// capture behaviour of an attracting point close by.
namespace GryzePhysicsContourTables {

inline constexpr int kContourCount = 4;
inline constexpr int kTableSize = 128;
// Distance in pad units to table index.
inline constexpr float kIndexPerUnit = 0.9078014f;

// The factor of `contour` (0 .. 3) at `index` (0 .. 127). Constant data,
// built before main; safe on the audio side.
float Factor(int contour, int index);

// Capture inside `radius` index units: damping k and approach factor a.
struct Capture {
    int radius;
    float damping;
    float approach;
};
const Capture& CaptureOf(int contour);

} // namespace GryzePhysicsContourTables

} // namespace Quorvane
