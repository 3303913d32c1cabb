#pragma once

#include <cstdint>

namespace Quorvane {

// Where a program's random seeds come from: the processor's cycle counter
// plus an address divided by 16 (the program's random state when it is
// built, the current stack frame for the seed of a note), modulo 2^32. Tests
// install their own reader to fix the seeds.
//
// Threads: Read on any thread, the sub-rate pass too (no lock, no system
// call); SetReader before programs are built or notes played.
class ProgramSeedSource {
public:
    // The raw seed for `address`.
    using Reader = std::uint32_t (*)(const void* address);

    static std::uint32_t Read(const void* address);
    // Null: back to the cycle counter.
    static void SetReader(Reader reader);

    // The linear congruential step of the program's random numbers.
    static constexpr std::uint32_t NextSeed(std::uint32_t x) { return x * 196314165u + 907633515u; }
    // `x` read as a signed 32-bit integer times 2^-31: -1 up to, but not
    // including, 1.
    static float SeedToValue(std::uint32_t x)
    {
        return static_cast<float>(static_cast<std::int32_t>(x)) * (1.0f / 2147483648.0f);
    }
};

} // namespace Quorvane
