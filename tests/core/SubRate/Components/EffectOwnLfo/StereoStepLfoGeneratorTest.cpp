/*
 * Renders blocks with StereoStepLfoGenerator and compares them with the waveform laws computed
 * here sample by sample. An EffectLfoRecord supplies waveform, shape, channel phases and two
 * clocks, while the State carries both phases and the held levels from block to block. Waveforms 0
 * and 1 follow the main clock directly; 2, 3 and 4 take a new level when the step clock wraps and
 * glide towards it. The tests cover both paths, a stopped step clock, and clocks driven by common
 * LFO ramps.
 */
#include "SubRate/Components/EffectOwnLfo/StereoStepLfoGenerator.h"

#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Quorvane {
namespace {

constexpr int kFrames = StereoStepLfoGenerator::kFramesPerBlock;

// Increment of `hertz` as the LFOs compute it.
std::int32_t Increment(float hertz)
{
    // The cast drops the fraction: 5 Hz gives 447392.4 and becomes 447392. Cycles are therefore
    // slightly longer than nominal, which the tolerances below allow for.
    return static_cast<std::int32_t>(hertz * 89478.484375f);
}

struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
};

// Continues from the given state and leaves it advanced, so a caller can inspect it afterwards.
// The generator writes interleaved frames, left first, which are split into two vectors here.
Rendered Render(StereoStepLfoGenerator::State& state, const EffectLfoRecord& record, int blocks,
                bool invertShape = false)
{
    Rendered rendered;
    float block[2 * kFrames];
    for (int b = 0; b < blocks; ++b) {
        // The empty audio context provides no common LFO ramps, so records rendered through this
        // helper keep their clocks on their own increments.
        StereoStepLfoGenerator::Generate(state, EffectLfoAudioContext{}, record, block, invertShape);
        for (int frame = 0; frame < kFrames; ++frame) {
            rendered.left.push_back(block[2 * frame]);
            rendered.right.push_back(block[2 * frame + 1]);
        }
    }
    return rendered;
}

TEST(StereoStepLfoGeneratorTest, TriangleAndSineFollowTheMainClockWithTheirShapeAndPhases)
{
    for (const int waveform : {0, 1}) {
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(testing::Message() << "waveform " << waveform << " invert " << invert);
            EffectLfoRecord record;
            record.waveform = static_cast<std::uint8_t>(waveform);
            record.shape = 0.4f;
            record.clock.phaseIncrement = Increment(3.0f);
            record.phaseLeft = 1 << 29;
            record.phaseRight = -(1 << 30);
            StereoStepLfoGenerator::State state;
            const Rendered out = Render(state, record, 3, invert);
            const float s = invert ? -0.4f : 0.4f;
            for (int i = 0; i < 3 * kFrames; ++i) {
                // The phase moves before a sample is computed, so sample 0 already has one
                // increment. Counting i across all three blocks also checks that the phase
                // continues at block borders, and unsigned arithmetic wraps as the generator's
                // phase does.
                const std::uint32_t phase = static_cast<std::uint32_t>(record.clock.phaseIncrement) * (i + 1u);
                const auto law = [&](std::int32_t offset) {
                    const float p = LfoWaveformLaws::SignedPhase(phase, offset);
                    const float v = waveform == 0 ? LfoWaveformLaws::Triangle(p) : LfoWaveformLaws::Sine(p);
                    return LfoWaveformLaws::Shape(v, s);
                };
                ASSERT_FLOAT_EQ(out.left[i], law(record.phaseLeft)) << i;
                ASSERT_FLOAT_EQ(out.right[i], law(record.phaseRight)) << i;
            }
            EXPECT_EQ(state.mainPhase, static_cast<std::uint32_t>(record.clock.phaseIncrement) * 3u * kFrames);
        }
    }
}

// The sample indices at which the output starts moving to a new level.
std::vector<int> StepEvents(const std::vector<float>& samples)
{
    std::vector<int> events;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // During a glide each move is 63/64 of the one before, so it cannot exceed twice the
        // previous move, but a new level does. The first move after a change is 1/64 of the
        // distance, so changes below about 0.0064 stay under the 1e-4 limit and are not seen.
        const float previousMove = i >= 2 ? samples[i - 1] - samples[i - 2] : 0.0f;
        const float move = samples[i] - samples[i - 1];
        // A new level: the move jumps against a settled (shrinking) approach.
        if (std::abs(move) > 1e-4f && std::abs(move) > 2.0f * std::abs(previousMove)) {
            events.push_back(static_cast<int>(i));
        }
    }
    return events;
}

TEST(StereoStepLfoGeneratorTest, RandomHoldsANewLevelEveryStepCycleAndApproachesIt)
{
    EffectLfoRecord record;
    record.waveform = 4;
    record.stepClock.phaseIncrement = Increment(5.0f);
    record.phaseLeft = 0;
    record.phaseRight = 1 << 30;
    StereoStepLfoGenerator::State state;
    const Rendered out = Render(state, record, 48000 / kFrames);  // one second

    const std::vector<int> events = StepEvents(out.left);
    ASSERT_GE(events.size(), 4u);
    for (std::size_t i = 1; i < events.size(); ++i) {
        // At 48000 samples a second, 5 Hz takes a new level every 9600 samples.
        EXPECT_NEAR(events[i] - events[i - 1], 9600, 1) << i;
    }
    // Between events the output closes 1/64 of its distance to the held level
    // per sample.
    const int at = events[1];
    const double a = out.left[at + 10];
    const double b = out.left[at + 11];
    const double c = out.left[at + 12];
    // If the distance shrinks by 1/64 per sample, so do the moves, and two successive moves have
    // the ratio 63/64 = 0.984375. The held level itself need not be known.
    EXPECT_NEAR((c - b) / (b - a), 0.984375, 1e-3);
    // Left and right read the random number at different offsets.
    EXPECT_NE(out.left[at + 200], out.right[at + 200]);
    for (const float v : out.left) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(StereoStepLfoGeneratorTest, StepTriangleHoldsTheShapedTriangleOfTheMainClockAtEachEvent)
{
    EffectLfoRecord record;
    record.waveform = 2;
    record.shape = -0.5f;
    record.clock.phaseIncrement = Increment(0.37f);
    record.stepClock.phaseIncrement = Increment(4.0f);
    StereoStepLfoGenerator::State state;
    // One block is 64 samples, far short of the first event at about sample 6000.
    const Rendered before = Render(state, record, 1);
    // Before the first event the output approaches the initial held value 0.
    for (const float v : before.left) {
        EXPECT_EQ(v, 0.0f);
    }
    // Run to just past the first step event (half a step cycle of 12000
    // samples, when the step phase passes from +2^31 - 1 to -2^31).
    StereoStepLfoGenerator::State probe;
    // This is 189 blocks or 12096 samples. The first event comes near sample 6000 and the second
    // only near 18000, so the state still holds the first level.
    Render(probe, record, 12000 / kFrames + 2);
    ASSERT_NE(probe.heldLeft, 0.0f);
    // The held value is the shaped triangle at the frame of the event.
    const std::uint32_t stepIncrement = static_cast<std::uint32_t>(record.stepClock.phaseIncrement);
    std::uint32_t eventFrame = 0;
    // Repeats the step clock until its phase turns negative as a signed number. With an increment
    // of 357913 that happens after 6001 steps, so eventFrame ends at 6000.
    while (static_cast<std::int32_t>(stepIncrement * (eventFrame + 1)) >= 0) {
        ++eventFrame;
    }
    const std::uint32_t mainPhase = static_cast<std::uint32_t>(record.clock.phaseIncrement) * (eventFrame + 1);
    const float expected =
        LfoWaveformLaws::Shape(LfoWaveformLaws::Triangle(LfoWaveformLaws::SignedPhase(mainPhase, 0)), -0.5f);
    EXPECT_FLOAT_EQ(probe.heldLeft, expected);
    EXPECT_FLOAT_EQ(probe.heldRight, expected);
}

TEST(StereoStepLfoGeneratorTest, AZeroStepIncrementNeverHoldsANewValue)
{
    // The main clock runs through almost two cycles in these 12800 samples, so a level taken
    // without a step event would show up as a nonzero output.
    for (const int waveform : {2, 3, 4}) {
        EffectLfoRecord record;
        record.waveform = static_cast<std::uint8_t>(waveform);
        record.clock.phaseIncrement = Increment(7.0f);
        StereoStepLfoGenerator::State state;
        const Rendered out = Render(state, record, 200);
        for (const float v : out.left) {
            ASSERT_EQ(v, 0.0f) << waveform;
        }
        EXPECT_EQ(state.heldLeft, 0.0f);
    }
}

TEST(StereoStepLfoGeneratorTest, ClocksFollowTheirCommonLfos)
{
    CommonFxLfoRampSet ramps;
    // The two ramps differ in start and increment, so a clock that followed the wrong one would
    // end on a different phase.
    ramps.slot[1].lfo[0] = {0x40000000u, 1000, false};
    ramps.slot[1].lfo[1] = {0x7FFFFF00u, 100, false};
    EffectLfoRecord record;
    record.waveform = 0;
    // The clocks name common LFO 1 and 2, which are lfo[0] and lfo[1] of the chosen slot. Their
    // own increment of 5 must have no effect while they are synced.
    record.clock = {1, 5, 0};
    record.stepClock = {2, 5, 0};
    StereoStepLfoGenerator::State state;
    float block[2 * kFrames];
    StereoStepLfoGenerator::Generate(state, EffectLfoAudioContext{&ramps, 1}, record, block, false);
    EXPECT_EQ(state.mainPhase, 0x40000000u + 64u * 1000u);
    // The step phase follows its ramp even though the triangle waveform does not use it.
    EXPECT_EQ(state.stepPhase, 0x7FFFFF00u + 64u * 100u);
    // The first frame is already one ramp increment past the start value.
    EXPECT_FLOAT_EQ(block[0], LfoWaveformLaws::Triangle(LfoWaveformLaws::SignedPhase(0x40000000u + 1000u, 0)));
}

} // namespace
} // namespace Quorvane
