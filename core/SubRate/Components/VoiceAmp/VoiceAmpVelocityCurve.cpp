/*
 * Turns velocity and intensity into a gain by interpolating in a shared table; Gain and Gains both
 * go through GainFrom and so agree.
 */
#include "SubRate/Components/VoiceAmp/VoiceAmpVelocityCurve.h"

#include <algorithm>

#include "SubRate/Modulation/VelocityGainTable.h"

namespace Quorvane {

namespace VoiceAmpVelocityCurve {

const std::array<float, kTableSize>& GetTable()
{
    return VelocityGainTable::GetEntries();
}

namespace {

inline float GainFrom(const std::array<float, kTableSize>& table, float velocity, float intensity)
{
    const float v = std::clamp(velocity, 0.0f, 127.0f);
    const float i = std::clamp(intensity, -1.0f, 1.0f);
    // Velocity 64 at intensity 0.5 gives (64 - 127) x 0.5 + 127 = 95.5, halfway between entries 95
    // and 96; at -0.5 it gives 127 - 32 = 95.
    const float y = std::clamp((v - (i > 0.0f ? 127.0f : 0.0f)) * i + 127.0f, 0.0f, 127.0f);
    const int index = static_cast<int>(y);
    const float fraction = y - static_cast<float>(index);
    const float low = table[static_cast<std::size_t>(index)];
    // y can be exactly 127, so this read needs entry 128 to exist.
    const float high = table[static_cast<std::size_t>(index + 1)];
    return low + (high - low) * fraction;
}

} // namespace

float Gain(float velocity, float intensity)
{
    return GainFrom(GetTable(), velocity, intensity);
}

void Gains(const std::int32_t velocities[4], const float intensities[4], float gains[4])
{
    const std::array<float, kTableSize>& table = GetTable();
    for (int lane = 0; lane < 4; ++lane)
        gains[lane] = GainFrom(table, static_cast<float>(velocities[lane]), intensities[lane]);
}

} // namespace VoiceAmpVelocityCurve

} // namespace Quorvane
