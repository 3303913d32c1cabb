#pragma once

namespace Quorvane {

// The names of the program's object pools. The engine context owns the
// performance and program pools, the sound library the wave-table and
// wave-motion pools.
namespace ObjectPoolNames {
inline constexpr const char* kPerformances = "Performances";
inline constexpr const char* kPrograms = "Programs";
inline constexpr const char* kWaveTables = "Wave Tables";
inline constexpr const char* kWaveMotionData = "WaveMotionData Pool";
} // namespace ObjectPoolNames

} // namespace Quorvane
