#pragma once

#include <cstdint>

namespace Quorvane {

// One delay line of 2^k floats in a slot's delay memory, which may still
// hold another effect's data: every position is masked into the line, and
// until the line has wrapped once a tap that would reach before the first
// frame this processor wrote reads 0, so old data is never heard.
//
// Per frame: Write the frame's input (position n = the write counter), Read
// the taps, then Advance. The counter is not masked (it wraps at 2^32); the
// wrapped flag is set, and stays set, once n + 1 exceeds the mask. A fresh
// ring (value-initialised) has counter 0, flag clear and no memory; Attach
// gives it its memory and leaves counter and flag alone.
//
// Plain data, so that a processor can hold it in its fixed area. "Mixer"
// thread only; nothing here allocates.
template <std::uint32_t Size>
struct DelayRing {
    static_assert(Size != 0 && (Size & (Size - 1)) == 0, "a ring holds a power of two of samples");
    static constexpr std::uint32_t kMask = Size - 1;

    std::uint32_t writeCounter;
    bool wrapped;
    float* samples;

    void Attach(std::uint32_t* memory) { samples = reinterpret_cast<float*>(memory); }

    void Write(float value) { samples[writeCounter & kMask] = value; }

    // A tap length taken apart as Read takes it: i = the length truncated
    // and f its fraction.
    struct SplitLength {
        std::uint32_t whole;
        float fraction;
    };

    static SplitLength Split(float length)
    {
        // Negative or NaN lengths read as 0; lengths past the line wrap in
        // it (masked), with the integer part kept in 32 bits.
        const float d = length > 0.0f ? (length < 4194304.0f ? length : 4194304.0f) : 0.0f;
        const std::uint32_t i = static_cast<std::uint32_t>(d);
        return {i, d - static_cast<float>(i)};
    }

    // The tap at `length` samples (≥ 0) behind the frame just written:
    // s[n − i] + f × (s[n − i − 1] − s[n − i]) with i = length truncated and f
    // its fraction. A length of 0 reads the value written in this frame.
    float Read(float length) const { return Read(Split(length)); }

    float Read(SplitLength length) const
    {
        const std::uint32_t i = length.whole;
        const std::uint32_t n = writeCounter;
        if (!wrapped && n < i + 1)
            return 0.0f;
        const float newer = samples[(n - i) & kMask];
        const float older = samples[(n - i - 1) & kMask];
        return newer + length.fraction * (older - newer);
    }

    // The sample `offset` whole frames behind the frame just written (0: that
    // frame), under the same never-written rule.
    float ReadWhole(std::uint32_t offset) const
    {
        const std::uint32_t n = writeCounter;
        if (!wrapped && n < offset + 1)
            return 0.0f;
        return samples[(n - offset) & kMask];
    }

    void Advance()
    {
        const std::uint32_t next = writeCounter + 1;
        writeCounter = next;
        if (next > kMask)
            wrapped = true;
    }

    // `frames` Advance calls at once.
    void Advance(std::uint32_t frames)
    {
        if (static_cast<std::uint64_t>(writeCounter) + frames > kMask)
            wrapped = true;
        writeCounter += frames;
    }
};

} // namespace Quorvane
