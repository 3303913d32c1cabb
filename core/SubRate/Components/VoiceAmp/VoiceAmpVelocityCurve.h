#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// The amplifier's velocity curve: velocity 0 .. 127 and an intensity -1 .. 1
// give y = clamp((v - (i > 0 ? 127 : 0)) x i + 127, 0, 127), read from a
// 129-entry gain table at trunc(y) and interpolated by its fraction. An
// intensity of 1 follows the velocity, 0 always gives full level and -1
// inverts (velocity 127 then plays at the table's floor): the formula holds
// for negative intensities. Any thread; no allocation.
namespace VoiceAmpVelocityCurve {

constexpr int kTableSize = 129;  // VelocityGainTable::kEntryCount

// The velocity gain table the "Exp.Velocity" source reads too
// (VelocityGainTable): close to (y / 127)^3 with a floor of 0.003662
// (entries 0 to 2); entries 127 and 128 are 1.
const std::array<float, kTableSize>& GetTable();

// The gain for one velocity (clamped to 0 .. 127) and intensity (clamped to
// -1 .. 1).
float Gain(float velocity, float intensity);

// Gain for four lanes at once (one look-up of the table): lane by lane the
// value Gain gives.
void Gains(const std::int32_t velocities[4], const float intensities[4], float gains[4]);

} // namespace VoiceAmpVelocityCurve

} // namespace Quorvane
