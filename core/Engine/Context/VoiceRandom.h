#pragma once

#include <cstdint>

namespace Quorvane {

// The voice allocator's random numbers: a 32-bit linear congruential seed,
// advanced once per started voice, and a signed value drawn from it.
//
// Next: seed = seed * 196314165 + 907633515 (mod 2^32); the value is the upper
// 32 bits of the 64-bit product seed * (2^31 + 1), minus 2^30 as a signed
// 32-bit number, shifted right arithmetically by 14 (about -65536 .. 65536).
class VoiceRandom {
public:
    static constexpr std::uint32_t kMultiplier = 196314165u;
    static constexpr std::uint32_t kIncrement = 907633515u;

    explicit constexpr VoiceRandom(std::uint32_t seed = 0) : mSeed(seed) {}

    constexpr std::int32_t Next()
    {
        mSeed = mSeed * kMultiplier + kIncrement;
        return ValueOf(mSeed);
    }

    // The value drawn from a seed that has just been advanced.
    static constexpr std::int32_t ValueOf(std::uint32_t seed)
    {
        const std::uint64_t product = static_cast<std::uint64_t>(seed) * ((std::uint64_t{1} << 31) + 1);
        const std::uint32_t high = static_cast<std::uint32_t>(product >> 32);
        return static_cast<std::int32_t>(high - (std::uint32_t{1} << 30)) >> 14;
    }

    constexpr std::uint32_t GetSeed() const { return mSeed; }
    constexpr void SetSeed(std::uint32_t seed) { mSeed = seed; }

private:
    std::uint32_t mSeed;
};

} // namespace Quorvane
