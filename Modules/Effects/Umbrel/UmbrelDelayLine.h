#pragma once

#include <cstdint>

namespace Quorvane {

// One delay line of the Umbrel reverb: 2^k words of the slot's delay memory,
// a write counter (not masked; positions are the counter modulo the size)
// and a filled flag. A read at delay d gives the word written d frames
// before the current counter (d = 0: this frame's, once written); until the
// line has been written through once, a read further back than the counter
// gives 0, so memory this processor did not write is never heard.
//
// Plain data held in the processor's fixed area; "Mixer" thread only.
template <std::uint32_t Size>
struct UmbrelDelayLine {
    static_assert(Size != 0 && (Size & (Size - 1)) == 0, "a line holds a power of two of words");
    static constexpr std::uint32_t kMask = Size - 1;

    std::uint32_t counter;
    bool filled;
    float* samples;

    void Attach(std::uint32_t* memory) { samples = reinterpret_cast<float*>(memory); }

    bool IsValid(std::uint32_t delay) const { return filled || delay <= counter; }

    float Read(std::uint32_t delay) const { return IsValid(delay) ? samples[(counter - delay) & kMask] : 0.0f; }

    void Write(float value) { samples[counter & kMask] = value; }

    void Advance()
    {
        ++counter;
        if (counter >= Size)
            filled = true;
    }
};

} // namespace Quorvane
