#pragma once

#include <array>

namespace Quorvane {

// The fixed tables of the ZR-90 filters (and the stage coefficients that the
// Dravnik filter shares with the low-pass pre-filter), built once before
// main and only read afterwards. The pitch tables are indexed by the pitch
// index, the cutoff note minus 8 (0 ... 128); lookups interpolate linearly.
struct ZR90FilterTables {
    static constexpr int kPitchEntries = 129;
    static constexpr int kResonanceEntries = 130;
    static constexpr int kShaperEntries = 513;

    // One-pole all-pass/high-pass coefficient (1 - t) / (1 + t),
    // t = tan(pi f / 48000), f the frequency of note index + 8.
    std::array<float, kPitchEntries> highPassPreFilter;
    // One-pole low-pass coefficient: the high-pass rule up to index 50, then
    // bending toward higher values (fewer poles near the top of the range).
    std::array<float, kPitchEntries> lowPassPreFilter;
    // The feedback path's coefficient g2.
    std::array<float, kPitchEntries> feedbackCoefficient;
    // The highest feedback amount per pitch index.
    std::array<float, kPitchEntries> feedbackLimit;
    // Feedback amount by resonance x 128; the last entry repeats the one
    // before it.
    std::array<float, kResonanceEntries> resonanceCurve;
    // Shaper gain by |v| x 512 for |v| <= 1; the last entry repeats the one
    // before it.
    std::array<float, kShaperEntries> shaperGain;

    // The tables, built before main.
    static const ZR90FilterTables& Get();
    // Builds a fresh set (start-up and tests only; allocates nothing but is
    // far too slow for the audio path).
    static ZR90FilterTables Build();
};

} // namespace Quorvane
