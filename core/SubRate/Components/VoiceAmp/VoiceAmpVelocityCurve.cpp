#include "SubRate/Components/VoiceAmp/VoiceAmpVelocityCurve.h"

#include <algorithm>
#include <cmath>

namespace Quorvane {

namespace VoiceAmpVelocityCurve {

namespace {

struct Anchor {
    int index;
    double gain;
};

// The table passes these exactly; between them it follows the cube
// (y / 127)^3 scaled by a linearly blended factor, and below index 16 it
// rises geometrically from the floor.
constexpr Anchor kAnchors[] = {
    {2, 0.003662}, {16, 0.005814}, {32, 0.020157}, {64, 0.132647},
    {96, 0.43563}, {112, 0.68809}, {127, 1.0},
};
constexpr double kFloor = 0.003662;

double Cube(int index)
{
    const double x = index / 127.0;
    return x * x * x;
}

std::array<float, kTableSize> Build()
{
    std::array<float, kTableSize> table{};
    for (int i = 0; i <= 2; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<float>(kFloor);
    for (std::size_t a = 0; a + 1 < std::size(kAnchors); ++a) {
        const Anchor low = kAnchors[a];
        const Anchor high = kAnchors[a + 1];
        for (int i = low.index; i <= high.index; ++i) {
            const double t = static_cast<double>(i - low.index) / (high.index - low.index);
            double gain;
            if (low.index < 16) {
                gain = low.gain * std::pow(high.gain / low.gain, t);
            } else {
                const double ratio =
                    low.gain / Cube(low.index) + t * (high.gain / Cube(high.index) - low.gain / Cube(low.index));
                gain = ratio * Cube(i);
            }
            table[static_cast<std::size_t>(i)] = static_cast<float>(gain);
        }
    }
    table[127] = 1.0f;
    table[128] = 1.0f;
    return table;
}

const std::array<float, kTableSize> kTable = Build();

} // namespace

const std::array<float, kTableSize>& GetTable()
{
    return kTable;
}

float Gain(float velocity, float intensity)
{
    const float v = std::clamp(velocity, 0.0f, 127.0f);
    const float i = std::clamp(intensity, -1.0f, 1.0f);
    const float y = std::clamp((v - (i > 0.0f ? 127.0f : 0.0f)) * i + 127.0f, 0.0f, 127.0f);
    const int index = static_cast<int>(y);
    const float fraction = y - static_cast<float>(index);
    const float low = kTable[static_cast<std::size_t>(index)];
    const float high = kTable[static_cast<std::size_t>(index + 1)];
    return low + (high - low) * fraction;
}

} // namespace VoiceAmpVelocityCurve

} // namespace Quorvane
