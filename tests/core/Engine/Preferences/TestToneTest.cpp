/*
 * Renders a tone block by block and measures what comes out: the peak for the level, rising zero
 * crossings for the frequency, single samples for the phase. Publish hands the tone its settings
 * and Render adds the signal to whatever the block already holds, so the helper starts each block
 * from silence. Further tests count allocations and locks during rendering, and drive the same
 * kind of tone through a generator's parameters instead of Publish.
 */
#include "Engine/Preferences/TestTone.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Preferences/TestSignalGenerator.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"

namespace Quorvane {
namespace {

// Frames per Render call. At 48000 frames a second, 750 such blocks make exactly one second.
constexpr int kFrames = 64;

// `blocks` blocks of silence through the tone, one channel of them.
std::vector<float> Render(TestTone& tone, int blocks, int channel)
{
    std::vector<float> samples;
    // Interleaved stereo: the left sample of frame f sits at 2 * f and the right one at 2 * f + 1,
    // which is why `channel` is 0 or 1.
    std::array<float, 2 * kFrames> block{};
    for (int b = 0; b < blocks; ++b) {
        // Render adds to the block, so without this the previous block's signal would be summed
        // into the next.
        block.fill(0.0f);
        tone.Render(block.data(), kFrames);
        for (int frame = 0; frame < kFrames; ++frame)
            samples.push_back(block[2 * frame + channel]);
    }
    return samples;
}

float Peak(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

// Rising zero crossings per second.
double Frequency(const std::vector<float>& samples)
{
    // Only a step from below zero to zero or above counts, so the sample at phase 0 that opens a
    // render is no crossing. One second of 1000 Hz therefore gives 999, as the last crossing would
    // fall on the first sample after it; the caller's tolerance of 1.0 allows for that.
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f ? 1 : 0;
    return crossings * TestTone::kSampleRate / static_cast<double>(samples.size());
}

TEST(TestToneTest, ASineOfTheFrequencyAndLevelOnTheChosenChannels)
{
    // A channelSelect of 0 sounds on both channels, 1 on the left only and 2 on the right only.
    const struct {
        int frequency;
        float levelDb;
        int channelSelect;
        bool left;
        bool right;
    } cases[] = {
        {997, 0.0f, 0, true, true},    {1000, -6.0f, 1, true, false}, {440, -24.0f, 2, false, true},
        {20000, -6.0f, 0, true, true}, {20, -2.0f, 0, true, true},
    };
    for (const auto& c : cases) {
        TestTone tone;
        tone.Publish(true, c.frequency, c.levelDb, c.channelSelect);
        // One second.
        const std::vector<float> left = Render(tone, 750, 0);
        // Render returns one channel and moves the tone on, so the right channel is taken from a
        // second tone that starts at phase 0 like the first.
        TestTone again;
        again.Publish(true, c.frequency, c.levelDb, c.channelSelect);
        const std::vector<float> right = Render(again, 750, 1);
        // Decibels to linear amplitude: -6 dB gives about 0.501 and -24 dB about 0.063.
        const float gain = std::pow(10.0f, c.levelDb / 20.0f);
        EXPECT_NEAR(Peak(left), c.left ? gain : 0.0f, 1e-3f) << c.frequency;
        EXPECT_NEAR(Peak(right), c.right ? gain : 0.0f, 1e-3f) << c.frequency;
        // A muted channel has no crossings, so the frequency is read from one that sounds: the
        // right one in the 440 Hz case, the left one in the others.
        EXPECT_NEAR(Frequency(c.left ? left : right), c.frequency, 1.0) << c.frequency;
    }
}

TEST(TestToneTest, OffOrSilentAddsNothingAndTheBlockKeepsItsSignal)
{
    TestTone tone;
    std::array<float, 2 * kFrames> block;
    block.fill(0.25f);
    tone.Render(block.data(), kFrames);
    for (float sample : block)
        ASSERT_EQ(sample, 0.25f) << "off from the start";
    // Enabled, yet at the silent level: the channel mask must be empty just as it is when the tone
    // is disabled.
    tone.Publish(true, 1000, TestTone::kSilentLevelDb, 0);
    EXPECT_EQ(tone.GetChannelMask(), 0) << "minus infinity is silence";
    tone.Publish(false, 1000, 0.0f, 0);
    EXPECT_EQ(tone.GetChannelMask(), 0);
    tone.Publish(true, 1000, 0.0f, 0);
    tone.Render(block.data(), kFrames);
    // The sine of phase 0 is 0, so the first left sample stays at 0.25. block[2] is the left
    // sample of the second frame, where 1000 Hz has already added about 0.13.
    EXPECT_EQ(block[0], 0.25f) << "the tone starts at phase 0, added to what is there";
    EXPECT_NE(block[2], 0.25f);
    // Render was called twice, but the call made while the tone was off is not counted.
    EXPECT_EQ(tone.GetRenderedBlockCount(), 1u);
}

TEST(TestToneTest, AChangeOfFrequencyKeepsThePhaseRunning)
{
    TestTone tone;
    tone.Publish(true, 1000, 0.0f, 0);
    const std::vector<float> first = Render(tone, 1, 0);
    tone.Publish(true, 2000, 0.0f, 0);
    const std::vector<float> second = Render(tone, 1, 0);
    // The second block goes on from the phase the first reached (no restart
    // at 0): its first sample one 1000 Hz step after the first block's last,
    // its second one 2000 Hz step after that.
    const double twoPi = 2.0 * 3.14159265358979;
    // In cycles: 64 * 1000 / 48000 = 1.333. That is not a whole number, so a restart would show:
    // second[0] would be 0 instead of about 0.866.
    const double reached = static_cast<double>(kFrames) * 1000.0 / TestTone::kSampleRate;
    EXPECT_NEAR(first.back(), std::sin(twoPi * (reached - 1000.0 / TestTone::kSampleRate)), 1e-5);
    EXPECT_NEAR(second[0], std::sin(twoPi * reached), 1e-5);
    EXPECT_NEAR(second[1], std::sin(twoPi * (reached + 2000.0 / TestTone::kSampleRate)), 1e-5);
}

TEST(TestToneTest, RenderingAllocatesNothingAndTakesNoLock)
{
    TestTone tone;
    tone.Publish(true, 440, -12.0f, 0);
    std::array<float, 2 * kFrames> block{};
    // Publish and the block's setup are done by now, so the counted stretch holds just the Render
    // calls. Counting ends before the expectations, which keeps their own work out of the result.
    Testing::AllocationCounter::MarkCurrentThread(true);
    Testing::LockCounter::Reset();
    Testing::AllocationCounter::ResetMarkedThreadsCount();
    Testing::AllocationCounter::SetCountingMarkedThreads(true);
    for (int i = 0; i < 1000; ++i)
        tone.Render(block.data(), kFrames);
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    Testing::AllocationCounter::MarkCurrentThread(false);
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
}

class TestSignalGeneratorToneTest : public testing::Test {
protected:
    // Declared before mInstall, which points at it: members are destroyed in reverse order, so the
    // context outlives its installation.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(TestSignalGeneratorToneTest, EveryChangeOfTheGeneratorReachesItsTone)
{
    TestSignalGenerator generator;
    TestTone& tone = generator.GetTone();
    EXPECT_EQ(tone.GetChannelMask(), 0) << "off at start";
    generator.Apply({true, 440, -24.0f, TestSignalGenerator::kStereo});
    EXPECT_EQ(tone.GetChannelMask(), TestTone::kLeft | TestTone::kRight);
    EXPECT_NEAR(tone.GetGain(), std::pow(10.0f, -24.0f / 20.0f), 1e-6f);
    EXPECT_DOUBLE_EQ(tone.GetCyclesPerFrame(), 440.0 / 48000.0);
    // A parameter set on its own, as the service pages' fields do.
    generator.FindChildByName("Channel Select")->SetValue(ParameterValue(std::int32_t{2}), Object::DIRECT);
    EXPECT_EQ(tone.GetChannelMask(), TestTone::kRight);
    // The Level parameter is an integer in tenths of a decibel, while Apply takes decibels: -60
    // below stands for -6.0 dB, and -850 must already count as silence.
    generator.FindChildByName("Level")->SetValue(ParameterValue(std::int32_t{-850}), Object::DIRECT);
    EXPECT_EQ(tone.GetChannelMask(), 0) << "minus infinity";
    generator.FindChildByName("Level")->SetValue(ParameterValue(std::int32_t{-60}), Object::DIRECT);
    EXPECT_NEAR(tone.GetGain(), std::pow(10.0f, -6.0f / 20.0f), 1e-6f);
    generator.FindChildByName("Enable")->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    EXPECT_EQ(tone.GetChannelMask(), 0);
}

} // namespace
} // namespace Quorvane
