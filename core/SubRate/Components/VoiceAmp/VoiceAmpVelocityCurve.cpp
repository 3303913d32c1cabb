#include "SubRate/Components/VoiceAmp/VoiceAmpVelocityCurve.h"

#include <algorithm>

#include "SubRate/Modulation/VelocityGainTable.h"

namespace Quorvane {

namespace VoiceAmpVelocityCurve {

const std::array<float, kTableSize>& GetTable()
{
    return VelocityGainTable::GetEntries();
}

float Gain(float velocity, float intensity)
{
    const float v = std::clamp(velocity, 0.0f, 127.0f);
    const float i = std::clamp(intensity, -1.0f, 1.0f);
    const float y = std::clamp((v - (i > 0.0f ? 127.0f : 0.0f)) * i + 127.0f, 0.0f, 127.0f);
    const int index = static_cast<int>(y);
    const float fraction = y - static_cast<float>(index);
    const std::array<float, kTableSize>& table = GetTable();
    const float low = table[static_cast<std::size_t>(index)];
    const float high = table[static_cast<std::size_t>(index + 1)];
    return low + (high - low) * fraction;
}

} // namespace VoiceAmpVelocityCurve

} // namespace Quorvane
