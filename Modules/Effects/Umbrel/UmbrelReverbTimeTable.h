#pragma once

namespace Quorvane {

// The table that couples the Umbrel's "Size" and "Reverb Time" (percents)
// with its "Reverb Time Seconds": reverb times in seconds for Size 0, 20,
// 40, 60, 80 and 100 (rows) and Reverb Time 0, 10, ..., 90, 95 and 100
// (columns), read both ways. Pure functions, any thread.
namespace UmbrelReverbTimeTable {

inline constexpr int kRows = 6;
inline constexpr int kColumns = 12;

extern const float kSeconds[kRows][kColumns];
// The Reverb Time percent of each column.
extern const int kColumnPercents[kColumns];

// The reverb time in milliseconds (nearest, ties to even; not clipped) that
// `size` and `reverbTime` give: the rows blended by size, then the columns
// by reverb time, in double precision.
int MillisecondsFor(int size, int reverbTime);

// "Size" snapped to a table row: below 30 gives 20, below 50 40, below 70
// 60, below 90 80, otherwise 100.
int SnapSize(int size);

// The "Reverb Time" percent (not clipped; above 100 when the time exceeds
// the row's longest) that gives `milliseconds` in the row of the snapped
// size `snappedSize`; 0 at or below the row's shortest time.
int ReverbTimeFor(int snappedSize, int milliseconds);

} // namespace UmbrelReverbTimeTable

} // namespace Quorvane
