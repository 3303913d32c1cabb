#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

// The test signal generator's tone as the audio side renders it: a sine of
// the generator's frequency and level on its channels, added to the main
// output's block. The control side publishes the settings as atomics; the
// audio side reads them once per block and keeps its own phase, so a change
// of frequency or level never jumps the phase.
//
// Threads: Publish on the control side (the generator's parameter
// changes); Render on the "Mixer" thread, which allocates nothing, takes no
// lock and makes no system call.
class TestTone {
public:
    static constexpr double kSampleRate = 48000.0;
    // At or below this level (dB) the tone is silent.
    static constexpr float kSilentLevelDb = -85.0f;
    static constexpr int kLeft = 1;
    static constexpr int kRight = 2;

    TestTone() = default;
    TestTone(const TestTone&) = delete;
    TestTone& operator=(const TestTone&) = delete;

    // `channelSelect`: 0 both, 1 left, 2 right (anything else both).
    void Publish(bool enable, int frequencyHz, float levelDb, int channelSelect);

    // Adds the tone to `frameCount` interleaved stereo frames.
    void Render(float* frames, int frameCount);

    // What Render uses: the channel mask (0: off), the gain and the phase
    // step in cycles per frame.
    int GetChannelMask() const { return mChannels.load(std::memory_order_acquire); }
    float GetGain() const { return mGain.load(std::memory_order_acquire); }
    double GetCyclesPerFrame() const { return mCyclesPerFrame.load(std::memory_order_acquire); }
    // Blocks rendered with the tone on (a test's clock).
    std::uint64_t GetRenderedBlockCount() const { return mRenderedBlocks.load(std::memory_order_relaxed); }

private:
    std::atomic<int> mChannels{0};
    std::atomic<float> mGain{0.0f};
    std::atomic<double> mCyclesPerFrame{0.0};
    std::atomic<std::uint64_t> mRenderedBlocks{0};
    // The audio side's own.
    double mPhase = 0.0;
};

} // namespace Quorvane
