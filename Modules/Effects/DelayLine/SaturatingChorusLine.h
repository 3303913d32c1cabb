#pragma once

#include <cmath>
#include <cstdint>

namespace Quorvane {

// The line both electric-piano style choruses are built on: the two inputs
// averaged and low-passed by a two-pole filter into a 512-sample line, read
// back at a fractional distance with linear interpolation, freed of DC and
// softly saturated. The line is never cleared: until it has been written
// through once, reads older than the first written sample are silent. The
// memory is the effect slot's delay memory, taken at each reset; the filter,
// the blocker, the counter and the filled flag keep their state.
//
// Everything is inline so that the choruses' sample loops stay one loop.
class SaturatingChorusLine {
public:
    static constexpr std::uint32_t kLength = 512;
    static constexpr std::uint32_t kMask = kLength - 1;

    // The low-pass of `x = (left + right) / 2`: b0, b1, b0 over the inputs,
    // a1, a2 over the outputs.
    struct Filter {
        float b0;
        float b1;
        float a1;
        float a2;
    };

    void SetMemory(float* line) { mLine = line; }

    // Filters the averaged input of one frame.
    float LowPass(float left, float right, const Filter& filter)
    {
        const float x = (left + right) * 0.5f;
        const float y = filter.b0 * x + filter.b1 * mX1 + filter.b0 * mX2 + filter.a1 * mY1 + filter.a2 * mY2;
        mX2 = mX1;
        mX1 = x;
        mY2 = mY1;
        mY1 = y;
        return y;
    }

    // The read's scale and the DC blocker's pole.
    static constexpr float kReadScale = 0.99608827f;
    static constexpr float kBlockerPole = 0.99217665f;

    // Writes `y` and reads the line `distance` samples back, then frees the
    // read of DC and saturates it.
    float WriteAndRead(float y, float distance)
    {
        float* const line = mLine;
        line[mCounter & kMask] = y;
        const auto i = static_cast<std::uint32_t>(distance);
        const float f = distance - static_cast<float>(i);
        float r = 0.0f;
        if (mFilled || mCounter >= i + 1) {
            const float a = line[(mCounter - i) & kMask];
            const float b = line[(mCounter - i - 1) & kMask];
            r = (a + f * (b - a)) * kReadScale;
        }
        ++mCounter;
        if (mCounter > kMask)
            mFilled = true;

        const float h = kBlockerPole * mBlocked + r - mPreviousRead;
        mPreviousRead = r;
        mBlocked = h;
        return Saturate(h);
    }

    // Gain 2 at small levels, reaching ±1 at |h| = 1 and held there.
    static float Saturate(float h)
    {
        if (h > 1.0f)
            return 1.0f;
        if (h < -1.0f)
            return -1.0f;
        return h * (2.0f - std::fabs(h));
    }

private:
    float mX1 = 0.0f;
    float mY1 = 0.0f;
    float mX2 = 0.0f;
    float mY2 = 0.0f;
    std::uint32_t mCounter = 0;
    bool mFilled = false;
    float* mLine = nullptr;
    float mPreviousRead = 0.0f;
    float mBlocked = 0.0f;
};

} // namespace Quorvane
