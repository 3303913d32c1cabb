#pragma once

#include <array>

namespace Quorvane {

// The band limits of the twenty levels the generator makes of every wave:
// level i keeps harmonics 1 .. GetHighestHarmonic(i) of the wave, from 1024
// (everything a 2048-sample wave holds) down to 1 (the fundamental alone),
// about half an octave apart. GetRatio(i) is 1024 / that harmonic, the
// playback-speed ratio up to which the level is free of aliasing.
class WaveTableLevelList {
public:
    static constexpr int kLevelCount = 20;

    WaveTableLevelList();

    int GetHighestHarmonic(int level) const { return mHarmonics[level]; }
    float GetRatio(int level) const { return mRatios[level]; }

private:
    std::array<int, kLevelCount> mHarmonics{};
    std::array<float, kLevelCount> mRatios{};
};

} // namespace Quorvane
