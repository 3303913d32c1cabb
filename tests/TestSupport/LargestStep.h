#pragma once

// The largest step between neighbouring frames of the left side of
// interleaved stereo samples: a click shows as a step larger than the
// signal's own.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Quorvane::Testing {

// Over the first `frames` frames of `interleaved`.
inline float LargestStep(const float* interleaved, std::size_t frames)
{
    float largest = 0.0f;
    for (std::size_t f = 1; f < frames; ++f)
        largest = std::max(largest, std::fabs(interleaved[2 * f] - interleaved[2 * f - 2]));
    return largest;
}

// Over every left sample of `interleaved` (a last, unpaired sample counts as
// a left one).
inline float LargestStep(const std::vector<float>& interleaved)
{
    return LargestStep(interleaved.data(), (interleaved.size() + 1) / 2);
}

} // namespace Quorvane::Testing
