#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane::CommonProduct {

// The product layer's one random generator: a 32-bit linear congruential
// state s, advanced as s = s * 196314165 + 907633515 (mod 2^32). Each draw
// advances the state once and answers the new state.
//
// The state is seeded once, when the program starts, from the processor's
// cycle counter (the time-stamp counter on x86-64) plus the state's own
// address shifted right by 4 bits, so that two runs differ. SetState puts a
// known state in place, so that a randomize can be reproduced.
//
// Threads: any. The state is one atomic word advanced by compare-and-swap,
// so draws from the panel and the RPC workers at the same time each get a
// state of their own; drawn from one thread the sequence is the plain one.
class RandomGenerator {
public:
    static constexpr std::uint32_t kMultiplier = 196314165u;
    static constexpr std::uint32_t kIncrement = 907633515u;
    // The digits and letters of random names.
    static constexpr const char* kNameCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";

    // The state that follows `state`.
    static constexpr std::uint32_t Next(std::uint32_t state) { return state * kMultiplier + kIncrement; }

    // Advances the state and answers the new one.
    static std::uint32_t Draw();
    // A draw as a fraction in [0, 1): the new state's top 24 bits times
    // 2^-24 (exactly s * 2^-32 rounded toward zero to float precision, so it
    // never reaches 1).
    static float DrawUnit();
    // A draw as a signed fraction in [-1, 1): the new state read as a signed
    // 32-bit number times 2^-31.
    static double DrawSigned();
    // A draw picking one of `count` candidates: (int)(u * (count - 1) + 0.5)
    // as one single-precision fused multiply-add, so the first and the last
    // candidates are half as likely as the others. 0 for a count below 2
    // (one draw all the same).
    static int Pick(int count);
    // The index that a unit value `u` picks among `count` candidates.
    static int PickIndex(float u, int count);
    // The unit value of a state (see DrawUnit).
    static float UnitOf(std::uint32_t state);

    static std::uint32_t GetState();
    static void SetState(std::uint32_t state);
    // The start-up seed: the cycle counter plus the state's address >> 4.
    static std::uint32_t MakeSeed();

private:
    static std::atomic<std::uint32_t> sState;
};

} // namespace Quorvane::CommonProduct
