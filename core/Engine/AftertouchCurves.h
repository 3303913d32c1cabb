#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// The engine's aftertouch curves: for each choice of the system preference
// "Aftertouch Curve" (0 .. 7), 128 output bytes indexed by the pressure
// 0 .. 127. The engine installs them when the product has aftertouch; they
// never change, so any thread reads them without a lock.
//
//   0 "1 (Heavy)"   127 * (p / 127)^2.0      (more pressure for the same output)
//   1 "2"           127 * (p / 127)^1.5
//   2 "3 (Normal)"  p
//   3 "4"           127 * (p / 127)^0.7
//   4 "5 (Light)"   127 * (p / 127)^0.5
//   5 "6 (24-Step)" 24 equal steps: round(floor(p * 24 / 128) * 127 / 23)
//   6 "7 (12-Step)" 12 equal steps: round(floor(p * 12 / 128) * 127 / 11)
//   7 "8 (Random)"  0 at pressure 0, else 1 .. 127 from the fixed generator
//                   x = x * 1103515245 + 12345 (32 bits), seed 0x5A61726E,
//                   output 1 + (x >> 16) % 127, one draw per pressure
// (each taken to the nearest integer). The stepped and random curves (5, 6,
// 7) are read at the nearest pressure, the others interpolated.
class AftertouchCurves {
public:
    static constexpr int kCurveCount = 8;
    static constexpr int kTableSize = 128;
    using Table = std::array<std::uint8_t, kTableSize>;

    // The tables, built once.
    static const AftertouchCurves& Get();

    // Curve `curve` (clamped to 0 .. 7).
    const Table& GetTable(int curve) const;
    // Whether the curve is read without interpolation.
    static bool IsStepped(int curve) { return curve >= 5 && curve <= 7; }
    // The output for `pressure` (0.0 .. 127.0, clamped): the entry at the
    // nearest pressure for a stepped curve, else the linear interpolation
    // between the two entries around it; to the nearest integer.
    int Apply(int curve, float pressure) const;

private:
    AftertouchCurves();

    std::array<Table, kCurveCount> mTables;
};

} // namespace Quorvane
