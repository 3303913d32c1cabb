#include "Bank/WaveTable/WaveTableLevelList.h"

#include <cmath>
#include <cstdio>

namespace Quorvane {

WaveTableLevelList::WaveTableLevelList()
{
    // Half-octave steps from 1024 / sqrt(2), each limit rounded (halves away
    // from zero) and repeats skipped, until the fundamental alone is left.
    int count = 0;
    mHarmonics[count++] = 1024;
    float divisor = 1.0f;
    while (mHarmonics[count - 1] > 1 && count < kLevelCount) {
        const int harmonic = static_cast<int>(std::round(724.07733f / divisor));
        divisor *= 1.4142135f;
        if (harmonic != mHarmonics[count - 1])
            mHarmonics[count++] = harmonic;
    }
    if (count != kLevelCount || mHarmonics[count - 1] != 1)
        std::fprintf(stderr, "ERROR: WaveTableLevelList: %d levels made, the last keeping %d harmonics\n", count,
            mHarmonics[count - 1]);
    for (int i = 0; i < kLevelCount; ++i)
        mRatios[i] = mHarmonics[i] > 0 ? 1024.0f / static_cast<float>(mHarmonics[i]) : 0.0f;
}

} // namespace Quorvane
