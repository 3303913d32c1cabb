#pragma once

namespace Quorvane {

// The phasers' depth: three continuous linear segments through 0 -> 0,
// 40 -> 1/7, 80 -> 3/7 and 100 -> 1, for x in 0..100.
float PhaserDepthCurve(float x);

// The choruses' depth figure: four linear segments that do not meet exactly
// (40 gives 102.71429 while the limit from below is 102.857).
float ChorusDepthCurve(float x);

} // namespace Quorvane
