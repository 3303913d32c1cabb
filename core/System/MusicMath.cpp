/*
 * Computes a pitch's frequency ratio in integer arithmetic as the product of two table entries.
 * The constexpr helpers fill both tables during compilation, so no floating-point work is left for
 * the call. PitchToRatio splits the pitch into whole semitones and a fraction, interpolates the
 * fine table with the fraction and multiplies by the semitone entry.
 */
#include "System/MusicMath.h"

#include <algorithm>
#include <array>

namespace Quorvane {

namespace {

constexpr int kLowestSemitone = -128;
constexpr int kHighestSemitone = 69;
constexpr int kSemitoneCount = kHighestSemitone - kLowestSemitone + 1;  // 198
constexpr int kFineCount = 257;

constexpr double kLn2 = 0.693147180559945309417232121458176568;

// e^y for |y| < 1, by its series (enough terms for double precision).
constexpr double Exp(double y)
{
    double sum = 1.0;
    double term = 1.0;
    for (int n = 1; n < 40; ++n) {
        term *= y / n;
        sum += term;
    }
    return sum;
}

// 2^(semitones / 12).
constexpr double SemitoneRatio(int semitones)
{
    // Rounds the octave down for negative input so that `rest` stays non-negative: -1 gives octave
    // -1 and rest 11.
    int octaves = semitones >= 0 ? semitones / 12 : -((-semitones + 11) / 12);
    const int rest = semitones - 12 * octaves;  // 0..11
    double ratio = Exp(rest * kLn2 / 12.0);
    for (; octaves > 0; --octaves)
        ratio *= 2.0;
    for (; octaves < 0; ++octaves)
        ratio *= 0.5;
    return ratio;
}

constexpr std::uint32_t RoundToUnsigned(double value)
{
    return static_cast<std::uint32_t>(value + 0.5);
}

// 2^(s / 12) in 8.24 for s = -128 .. 69.
constexpr std::array<std::uint32_t, kSemitoneCount> kSemitoneTable = [] {
    std::array<std::uint32_t, kSemitoneCount> table{};
    for (int i = 0; i < kSemitoneCount; ++i)
        table[i] = RoundToUnsigned(SemitoneRatio(i + kLowestSemitone) * 16777216.0);
    return table;
}();

// 2^(i / 256 / 12) in 1.31 for i = 0 .. 256 (one semitone in 256 steps).
constexpr std::array<std::uint32_t, kFineCount> kFineTable = [] {
    std::array<std::uint32_t, kFineCount> table{};
    for (int i = 0; i < kFineCount; ++i)
        table[i] = RoundToUnsigned(Exp(i * kLn2 / (256.0 * 12.0)) * 2147483648.0);
    return table;
}();

static_assert(kSemitoneTable[128] == 1u << 24);
static_assert(kSemitoneTable[140] == 1u << 25);
static_assert(kFineTable[0] == 1u << 31);

} // namespace

std::uint32_t PitchToRatio(std::int32_t pitch)
{
    pitch = std::clamp(pitch, kLowestSemitone * 65536, kHighestSemitone * 65536);
    // The fraction counts upward from the floor: -32768, half a semitone down, gives semitone -1
    // and fraction 0x8000.
    const int semitone = pitch >> 16;  // floor
    const std::uint32_t fraction = static_cast<std::uint32_t>(pitch) & 0xFFFF;
    const std::uint32_t index = fraction >> 8;
    const std::uint32_t weight = fraction & 0xFF;

    const std::uint32_t low = kFineTable[index];
    // `index` is at most 255, so this reads at most entry 256, which is why the table has one
    // entry more than its steps.
    const std::uint32_t high = kFineTable[index + 1];
    const std::uint32_t fine = low + static_cast<std::uint32_t>((static_cast<std::uint64_t>(high - low) * weight) >> 8);

    const std::uint64_t product = static_cast<std::uint64_t>(kSemitoneTable[semitone - kLowestSemitone]) * fine;
    // 8.24 times 1.31 has 55 fraction bits; adding half of 2^31 and shifting by 31 leaves 24,
    // rounded to nearest.
    return static_cast<std::uint32_t>((product + (1ull << 30)) >> 31);
}

} // namespace Quorvane
