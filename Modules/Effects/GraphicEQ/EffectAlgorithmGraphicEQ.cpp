/*
 * Turns a fixed table of centre frequencies into peaking prewarps once, in the constructor, and
 * then serves both by layout and band. The effect takes the frequencies for display and the
 * prewarps for each block's coefficients, so what is shown and what is heard come from the same
 * table row.
 */
#include "Modules/Effects/GraphicEQ/EffectAlgorithmGraphicEQ.h"

#include <algorithm>

namespace Quorvane {

namespace {

// The row index is the "Type" value, so the rows must stay in the order of the type texts in the
// descriptors.
constexpr int kFrequencies[EffectAlgorithmGraphicEQ::kLayoutCount][EffectAlgorithmGraphicEQ::kBandCount] = {
    {80, 220, 500, 1000, 2500, 6300, 16000},     // "Wide1"
    {120, 320, 630, 1200, 3200, 8000, 18000},    // "Wide2"
    {63, 180, 550, 1200, 3200, 7500, 18000},     // "Wide3"
    {80, 120, 420, 1500, 3000, 6500, 10000},     // "HalfWide1"
    {160, 320, 750, 1500, 3000, 6000, 12000},    // "HalfWide2"
    {120, 250, 500, 1000, 2000, 4000, 8000},     // "HalfWide3"
    {80, 120, 160, 250, 320, 500, 630},          // "Low"
    {63, 120, 250, 500, 1000, 2000, 4000},       // "WideLow"
    {800, 1000, 1200, 1600, 2500, 3200, 4000},   // "Mid"
    {320, 500, 800, 1200, 2000, 3200, 5000},     // "WideMid"
    {5000, 6300, 8000, 10000, 12500, 16000, 18000}, // "High"
    {1000, 2000, 4000, 6300, 8000, 12500, 16000},   // "WideHigh"
};

// A layout of 12 gives row 11 and one of -1 gives row 0, so a stray "Type" value cannot index
// outside the tables.
int ClampLayout(int layout)
{
    return std::clamp(layout, 0, EffectAlgorithmGraphicEQ::kLayoutCount - 1);
}

} // namespace

EffectAlgorithmGraphicEQ::EffectAlgorithmGraphicEQ()
    : EffectAlgorithm({kTypeNumber, "Graphic EQ", "EQ", kFixedCost, 0, false, false})
{
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        for (int band = 0; band < kBandCount; ++band) {
            mPrewarps[static_cast<std::size_t>(layout)][static_cast<std::size_t>(band)] =
                PeakingBandPrewarp(static_cast<float>(kFrequencies[layout][band]), 1.0f);
        }
    }
}

// Only the layout is clamped; the caller must keep the band within 0 to 6.
int EffectAlgorithmGraphicEQ::GetFrequency(int layout, int band) const
{
    return kFrequencies[ClampLayout(layout)][band];
}

PeakingBandPrewarpValues EffectAlgorithmGraphicEQ::GetPrewarp(int layout, int band) const
{
    return mPrewarps[static_cast<std::size_t>(ClampLayout(layout))][static_cast<std::size_t>(band)];
}

} // namespace Quorvane
