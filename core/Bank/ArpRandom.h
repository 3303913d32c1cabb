#pragma once

#include <cstdint>

namespace Quorvane {

// The 16-bit shift-register random generator shared by every arpeggiator
// engine: each clock shifts the state left by one and feeds back bit 15 XOR
// bit 11 XOR bit 2 XOR bit 0 into bit 0. Used on the sub-rate pass only.
class ArpRandom {
public:
    // The next state.
    static std::uint16_t Next();
    // Reseeds with the low 16 bits of `value`, or 1 when those are 0 (the
    // register never sticks at 0).
    static void Seed(std::int32_t value);
    static std::uint16_t GetState() { return sState; }

private:
    static std::uint16_t sState;
};

} // namespace Quorvane
