/*
 * Converts both ways between a size and reverb-time pair and a time in milliseconds by
 * interpolating in one table. MillisecondsFor blends four neighbouring entries, while
 * ReverbTimeFor searches a single row and so needs a size that has passed through SnapSize. The
 * searches rely on the column percents rising and on the times never falling along a row.
 */
#include "Modules/Effects/Umbrel/UmbrelReverbTimeTable.h"

#include <cmath>

namespace Quorvane {

namespace UmbrelReverbTimeTable {

const float kSeconds[kRows][kColumns] = {
    {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f},
    {0.2f, 0.28f, 0.3f, 0.34f, 0.4f, 0.46f, 0.6f, 0.8f, 1.2f, 2.4f, 4.6f, 9.0f},
    {0.2f, 0.33f, 0.4f, 0.48f, 0.6f, 0.77f, 1.0f, 1.4f, 2.2f, 4.4f, 8.5f, 17.0f},
    {0.2f, 0.46f, 0.55f, 0.71f, 0.94f, 1.3f, 1.6f, 2.3f, 3.5f, 6.8f, 13.0f, 26.0f},
    {0.2f, 0.6f, 0.75f, 0.94f, 1.2f, 1.6f, 2.1f, 3.0f, 4.8f, 9.2f, 15.0f, 30.0f},
    {0.2f, 0.7f, 0.9f, 1.2f, 1.5f, 2.0f, 2.5f, 3.9f, 5.5f, 10.0f, 20.0f, 40.0f},
};

const int kColumnPercents[kColumns] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100};

int MillisecondsFor(int size, int reverbTime)
{
    // The size segment: rows (row, row + 1) with weight s.
    int row = 0;
    // Size 50 stops at row 2 with s = 0.5, halfway between the rows for 40 and 60. The bound kRows
    // - 2 keeps row + 1 inside the table.
    while (row < kRows - 2 && size > 20 * (row + 1))
        ++row;
    const double s = (size - 20.0 * row) / 20.0;

    // The reverb-time segment: the first boundary at or above the value
    // among 10 .. 95, else the last pair (95, 100).
    int column = 1;
    while (column < kColumns - 1 && reverbTime > kColumnPercents[column])
        ++column;
    // A reverb time of 97 lands in the last pair, so r = (97 - 95) / 5 = 0.4.
    const int lower = kColumnPercents[column - 1];
    const double r = static_cast<double>(reverbTime - lower) / (kColumnPercents[column] - lower);

    const auto blendRows = [&](int c) {
        return (1.0 - s) * static_cast<double>(kSeconds[row][c]) + s * static_cast<double>(kSeconds[row + 1][c]);
    };
    const double seconds = (1.0 - r) * blendRows(column - 1) + r * blendRows(column);
    return static_cast<int>(std::nearbyint(seconds * 1000.0));
}

int SnapSize(int size)
{
    if (size < 30)
        return 20;
    if (size < 50)
        return 40;
    if (size < 70)
        return 60;
    if (size < 90)
        return 80;
    return 100;
}

// The snapped size must be 20 to 100: row 0 is flat, so a time above 0.2 s there would make high -
// low zero.
int ReverbTimeFor(int snappedSize, int milliseconds)
{
    const float* const entries = kSeconds[snappedSize / 20];
    const double t = milliseconds / 1000.0;
    if (t <= static_cast<double>(entries[0]))
        return 0;
    int column = 1;
    while (column < kColumns - 1 && static_cast<double>(entries[column]) < t)
        ++column;
    const double low = entries[column - 1];
    const double high = entries[column];
    const int lower = kColumnPercents[column - 1];
    const int span = kColumnPercents[column] - lower;
    // For size 40 and 1200 ms, t is halfway between 1.0 s (60) and 1.4 s (70); 65.5 truncates to
    // 65.
    return static_cast<int>((t - low) / (high - low) * span + lower + 0.5);
}

} // namespace UmbrelReverbTimeTable

} // namespace Quorvane
