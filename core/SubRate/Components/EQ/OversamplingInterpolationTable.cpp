/*
 * Builds the filter tables at compile time from eight stored values: one step mirrors them into
 * the full filter, the next repeats each tap per lane. The getters return references to these
 * constants, so they can be called at any time and the result stays valid.
 */
#include "SubRate/Components/EQ/OversamplingInterpolationTable.h"

namespace Quorvane {

namespace OversamplingInterpolationTable {

namespace {

// The first half; the second mirrors it.
constexpr std::array<float, kTapCount / 2> kFirstHalf = {
    -0.00259865425f, -0.0108374441f, -0.0248310361f, -0.0215391722f,
    0.0409345888f,   0.181153268f,   0.357659221f,   0.482349813f,
};

constexpr std::array<float, kTapCount> MakeTaps()
{
    std::array<float, kTapCount> taps{};
    for (int i = 0; i < kTapCount / 2; ++i) {
        taps[i] = kFirstHalf[i];
        // Tap 0 also lands at 15 and tap 7 at 8, so an edited value keeps the filter symmetric.
        taps[kTapCount - 1 - i] = kFirstHalf[i];
    }
    return taps;
}

constexpr std::array<float, kTapCount * kLaneCount> MakeLaneTaps()
{
    const std::array<float, kTapCount> taps = MakeTaps();
    std::array<float, kTapCount * kLaneCount> laneTaps{};
    for (int i = 0; i < kTapCount; ++i) {
        for (int lane = 0; lane < kLaneCount; ++lane) {
            // Tap 3 fills entries 6 and 7.
            laneTaps[i * kLaneCount + lane] = taps[i];
        }
    }
    return laneTaps;
}

constexpr std::array<float, kTapCount> kTaps = MakeTaps();
constexpr std::array<float, kTapCount * kLaneCount> kLaneTaps = MakeLaneTaps();

} // namespace

const std::array<float, kTapCount>& GetTaps()
{
    return kTaps;
}

const std::array<float, kTapCount * kLaneCount>& GetLaneTaps()
{
    return kLaneTaps;
}

} // namespace OversamplingInterpolationTable

} // namespace Quorvane
