#pragma once

#include <array>

#include "Engine/Context/Float4.h"

namespace Quorvane {

// The multi filter's modes ("MultiMode Filter Type") and the mix weights
// they give. Sub-rate pass; no allocation.
namespace TwoPoleMultiFilterModes {

inline constexpr int kModeCount = 22;
inline constexpr int kManual = 21;

// Weights in the order low pass, high pass, band pass, dry.
struct Weights {
    float lowPass;
    float highPass;
    float bandPass;
    float dry;
};

// Rows 0 .. 20; "Manual" (21) takes the mode's own four manual values.
inline constexpr std::array<Weights, kManual> kFixedWeights = {{
    {1, 0, 0, 0},  {0, 1, 0, 0},  {0, 0, 1, 0},   {1, 1, 0, 0},  {1, 0, 1, 0},  {1, 0, -1, 0}, {1, -1, 0, 0},
    {0, 1, 1, 0},  {0, -1, 1, 0}, {1, 0, 0, 1},   {-1, 0, 0, 1}, {0, 0, 1, 1},  {0, 0, -1, 1}, {1, -1, 0, 1},
    {1, 0, -1, 1}, {-1, 0, 1, 1}, {0, -1, 1, 1},  {-1, 1, 0, 1}, {0, 1, -1, 1}, {1, 1, 1, 0},  {1, 1, 1, 1},
}};

// Per-lane weights of one mode.
struct LaneWeights {
    Float4 lowPass;
    Float4 highPass;
    Float4 bandPass;
    Float4 dry;
};

// The weights of `mode`: its table row, or `manual` for "Manual". A mode
// outside 0 .. 21 reads as 0 ("Low Pass"), as a stored one does.
LaneWeights ModeWeights(int mode, const LaneWeights& manual);

// Mode 1's weights moved toward mode 2's by the crossfade c (0 .. 1 per
// lane): w1 + c (w2 - w1) for each of the four.
LaneWeights Crossfade(const LaneWeights& first, const LaneWeights& second, Float4 crossfade);

} // namespace TwoPoleMultiFilterModes

} // namespace Quorvane
