/*
 * Turns a level in decibels and a frequency into a gain and a phase step, then adds the resulting
 * sine to interleaved stereo frames. Publish hands the values over through atomics, and the
 * channel mask doubles as the on/off switch that Render checks first.
 */
#include "Engine/Preferences/TestTone.h"

#include <cmath>
#include <numbers>

namespace Quorvane {

static_assert(std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free,
              "the audio side reads the tone's settings without a lock");

void TestTone::Publish(bool enable, int frequencyHz, float levelDb, int channelSelect)
{
    const bool silent = !std::isfinite(levelDb) || levelDb <= kSilentLevelDb;
    // Decibels to amplitude ratio: -20 dB gives 10^(-1) = 0.1.
    const float gain = silent ? 0.0f : static_cast<float>(std::pow(10.0, static_cast<double>(levelDb) / 20.0));
    const int mask = channelSelect == kLeft ? kLeft : channelSelect == kRight ? kRight : (kLeft | kRight);
    mCyclesPerFrame.store(static_cast<double>(frequencyHz) / kSampleRate, std::memory_order_relaxed);
    mGain.store(gain, std::memory_order_relaxed);
    // Stored last with release, so a Render that acquires this mask also sees the step and gain
    // stored before it.
    mChannels.store(enable && gain > 0.0f && frequencyHz > 0 ? mask : 0, std::memory_order_release);
}

void TestTone::Render(float* frames, int frameCount)
{
    const int mask = mChannels.load(std::memory_order_acquire);
    if (mask == 0 || frames == nullptr) {
        // The next tone then starts from sin(0) = 0.
        mPhase = 0.0;
        return;
    }
    const double step = mCyclesPerFrame.load(std::memory_order_relaxed);
    const double gain = mGain.load(std::memory_order_relaxed);
    const bool left = (mask & kLeft) != 0;
    const bool right = (mask & kRight) != 0;
    double phase = mPhase;
    for (int frame = 0; frame < frameCount; ++frame) {
        const float sample = static_cast<float>(gain * std::sin(2.0 * std::numbers::pi * phase));
        if (left)
            frames[2 * frame] += sample;
        if (right)
            frames[2 * frame + 1] += sample;
        phase += step;
        // Subtracting the floor wraps even a step above one cycle: 2.3 becomes 0.3.
        if (phase >= 1.0)
            phase -= std::floor(phase);
    }
    mPhase = phase;
    mRenderedBlocks.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Quorvane
