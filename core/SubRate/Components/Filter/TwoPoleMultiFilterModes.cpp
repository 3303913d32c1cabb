/*
 * Turns a multi filter mode into four per-lane mix weights and blends two such sets linearly.
 */
#include "SubRate/Components/Filter/TwoPoleMultiFilterModes.h"

namespace Quorvane::TwoPoleMultiFilterModes {

LaneWeights ModeWeights(int mode, const LaneWeights& manual)
{
    if (mode == kManual)
        return manual;
    // Manual has already returned, so rows 0 to 20 are indexed directly, while -1 or 22 falls back
    // to row 0 and cannot read outside the table.
    const Weights& row = kFixedWeights[mode >= 0 && mode < kManual ? mode : 0];
    return {Float4(row.lowPass), Float4(row.highPass), Float4(row.bandPass), Float4(row.dry)};
}

LaneWeights Crossfade(const LaneWeights& first, const LaneWeights& second, Float4 crossfade)
{
    // A weight going from 1 to -1 at crossfade 0.25 gives 0.5.
    return {first.lowPass + crossfade * (second.lowPass - first.lowPass),
            first.highPass + crossfade * (second.highPass - first.highPass),
            first.bandPass + crossfade * (second.bandPass - first.bandPass),
            first.dry + crossfade * (second.dry - first.dry)};
}

} // namespace Quorvane::TwoPoleMultiFilterModes
