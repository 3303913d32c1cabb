#pragma once

#include <array>

namespace Quorvane {

// The delays' table of the "Note Length" entries: value(E) × 96 is the
// number of notes of entry E in a whole note (so "1/4", entry 12, is 1/24:
// four to a whole note). Entry 0 ("Off") is 1; the delays accept entries 1
// to 24.
namespace DelayNoteLengthTable {

constexpr int kEntryCount = 25;

constexpr std::array<double, kEntryCount> kValues = {
    1.0,         1.0 / 2.0,   4.0 / 9.0,   1.0 / 3.0,   1.0 / 4.0,   2.0 / 9.0,   1.0 / 6.0,
    1.0 / 8.0,   1.0 / 9.0,   1.0 / 12.0,  1.0 / 16.0,  1.0 / 18.0,  1.0 / 24.0,  1.0 / 32.0,
    1.0 / 36.0,  1.0 / 48.0,  1.0 / 64.0,  1.0 / 72.0,  1.0 / 96.0,  1.0 / 128.0, 1.0 / 144.0,
    1.0 / 192.0, 1.0 / 256.0, 1.0 / 288.0, 1.0 / 384.0,
};

// The entry's value; an entry outside the table reads as its nearest end.
constexpr double GetValue(int entry)
{
    return kValues[entry < 0 ? 0 : (entry >= kEntryCount ? kEntryCount - 1 : entry)];
}

} // namespace DelayNoteLengthTable

} // namespace Quorvane
