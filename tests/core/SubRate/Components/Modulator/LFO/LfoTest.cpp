/*
 * Steps an LFO model by hand and checks its phase, outputs and per-lane state against values
 * worked out in the tests. A test usually builds the LFO with Make, sets parameters, restarts
 * lanes and then steps, and that order matters because start phase, delay and fade are taken at
 * the restart. One cycle is 0x80000000 phase units and there are 750 blocks per second, so a
 * free-running step adds 2^31 x Hz x blocks per step / 750, truncated. Modulated tests feed the
 * lanes through settable sources, and tempo tests drive the phase from slot clocks instead of the
 * frequency.
 */
#include "SubRate/Components/Modulator/LFO/LFO.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "SubRate/Components/Modulator/LFO/RegisterLFOModulator.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Components/Modulator/LFO/LfoTestSupport.h"

namespace Quorvane {
namespace {

using Testing::Int;
using Testing::kLfoCycle;
using Testing::LfoFixture;
using Testing::PhaseStep;

// Make destroys the previous LFO and rebuilds the parameter block in the same storage, so a
// reference or a params value needed from an earlier LFO must be used or copied before the next
// call.
class LfoTest : public LfoFixture {
};

TEST_F(LfoTest, ChildrenDefaultsAndIdentity)
{
    for (const bool voice : {false, true}) {
        LFO& model = Make(1, voice);
        std::vector<std::string> names;
        for (int i = 0; i < model.GetNumChildren(); ++i)
            names.emplace_back(model.GetChildObject(i)->GetName());
        // The comparison covers order as well as names, so a child inserted in the middle fails
        // here even if nothing was renamed. Voice LFOs add one child just before the last.
        std::vector<std::string> expected = {"Trigger", "Waveform", "Frequency", "Shape", "Offset", "Fade", "Delay",
                                             "Start Phase Random", "Start Phase"};
        if (voice)
            expected.emplace_back("Sync Notes");
        expected.emplace_back("MIDI Sync");
        EXPECT_EQ(names, expected) << voice;
        EXPECT_EQ(model.GetTrigger().HasAtNoteOnOption(), voice);
    }
    LFO& model = Make();
    EXPECT_STREQ(model.GetTypeName(), "LFO");
    EXPECT_STREQ(model.GetDisplayName(), "LFO");
    EXPECT_STREQ(model.GetName(), "LFO");
    EXPECT_EQ(model.GetSourceCategory(), 2);
    EXPECT_EQ(model.GetFixedCost(), 600u);
    EXPECT_TRUE(model.HasOutput(0));
    EXPECT_FALSE(model.HasOutput(1));
    EXPECT_EQ(model.GetWaveform().GetIntValue(), 0);
    // Frequency is held in millihertz, so 2000 is 2 Hz, the rate behind the 5726623 increment used
    // in many tests below.
    EXPECT_EQ(model.GetFrequency().GetIntValue(), 2000);
    EXPECT_EQ(model.GetShape().GetIntValue(), 0);
    EXPECT_EQ(model.GetOffset().GetIntValue(), 0);
    EXPECT_EQ(model.GetFade().GetIntValue(), 0);
    EXPECT_EQ(model.GetDelay().GetIntValue(), 0);
    EXPECT_FALSE(model.GetStartPhaseRandom().IsOn());
    EXPECT_EQ(model.GetStartPhase().GetIntValue(), 0);
    EXPECT_EQ(model.GetMidiSync().GetNoteLength().GetIntValue(), 12);
    EXPECT_STREQ(model.GetStorageTypeName(), "LFO");
    // The parameter block is constructed in storage of fixed size, so a block that outgrows it
    // must stop the build.
    static_assert(sizeof(LfoSubRateParams) <= kModulatorParamsStorageSize);
}

TEST_F(LfoTest, RegisteredForTypeOneInBothKindsOfSlot)
{
    RegisterLFOModulator();
    for (const bool voice : {false, true}) {
        std::unique_ptr<ModulatorBase> model(CreateModulatorModel(1, &context, 1, voice));
        auto* made = dynamic_cast<LFO*>(model.get());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->IsVoiceLfo(), voice);
    }
    // The registration outlives this test's models, so the entry for type 1 is set to null before
    // the test ends.
    RegisterModulatorModel(1, nullptr);
}

// The triangle starts at 0, reaches +1 a quarter cycle later, 0 at half and
// -1 at three quarters; at 2 Hz the phase moves 5726623 per step.
TEST_F(LfoTest, DefaultTriangleOverACycle)
{
    Make();
    Restart();
    EXPECT_EQ(params->phase[0], 0u);
    EXPECT_EQ(Value(), 0.0f);
    EXPECT_EQ(params->wrap[0], 0xFFFFFFFFu);
    std::uint32_t before = params->phase[0];
    // Both extremes start outside the triangle's range, so the first step replaces them.
    float highest = -2.0f;
    float lowest = 2.0f;
    int wraps = 0;
    for (int step = 1; step <= 376; ++step) {
        Step();
        EXPECT_EQ(PhaseStep(before, params->phase[0]), 5726623u) << step;
        wraps += params->wrap[0] != 0u;
        before = params->phase[0];
        highest = std::max(highest, Value());
        lowest = std::min(lowest, Value());
        const double phi = params->phase[0] / double(kLfoCycle);
        // At phi = 0 this is |4 x 0.75 - 2| - 1 = 0, and at phi = 0.25 the fmod gives 0, so it is
        // |-2| - 1 = 1.
        const double expected = std::fabs(4.0 * std::fmod(phi + 0.75, 1.0) - 2.0) - 1.0;
        EXPECT_NEAR(Value(), expected, 1e-5) << step;
        EXPECT_EQ(Companion(), 0.0f);
    }
    EXPECT_EQ(wraps, 1);  // 2/750 of a cycle per step, truncated: the wrap comes in step 376
    // The peak is not hit exactly: a quarter cycle is 93.75 steps, so step 94 lies 0.25 step past
    // it and reads about 1 - 4 x 0.25 / 375 = 0.9973. The trough falls equally between steps.
    EXPECT_GT(highest, 0.997f);
    EXPECT_LT(lowest, -0.997f);
}

TEST_F(LfoTest, IncrementFollowsFrequencyAndStepInterval)
{
    struct Case {
        int millihertz;
        int stepInterval;
        std::uint32_t increment;
    };
    // Truncation comes after the whole product. For 2000 mHz and 4 blocks, 2^31 x 2 x 4 / 750 =
    // 22906492.2 gives 22906492; for 1 mHz, 2863.3 gives 2863.
    const Case cases[] = {
        {2000, 1, 5726623u}, {2000, 4, 22906492u}, {1000, 2, 5726623u}, {32000, 1, 91625968u}, {1, 1, 2863u},
    };
    for (const Case& c : cases) {
        Make(c.stepInterval);
        Set(lfo->GetFrequency(), c.millihertz);
        Restart();
        const std::uint32_t before = params->phase[0];
        Step();
        EXPECT_EQ(PhaseStep(before, params->phase[0]), c.increment) << c.millihertz << " mHz, N " << c.stepInterval;
    }
}

TEST_F(LfoTest, FrequencyModulationIsInOctavesPerLane)
{
    Make();
    Modulate(lfo->GetFrequency(), 0, 1000);  // one octave per unit
    context.sources[0].lanes = {0.0f, 1.0f, -1.0f, 0.5f};
    Restart(0xF);
    Step(0xF);
    // Lane 3 is raised by half an octave, so its increment is 5726623 x sqrt(2), about 8098667.
    // The phases start at 0, so after one step each phase equals its increment.
    const std::array<double, 4> expected = {5726623, 11453246, 2863311, 8098667};
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(params->phase[lane], expected[static_cast<std::size_t>(lane)], 2.0) << lane;
    // The bounds hold: at +20 octaves the rate stops at 32 Hz.
    context.sources[0].lanes = {20.0f, 20.0f, -20.0f, -20.0f};
    Restart(0xF);
    Step(0xF);
    EXPECT_EQ(params->phase[0], 91625968u);
    // The lower bound is 1 mHz, whose increment is 2863.
    EXPECT_EQ(params->phase[2], 2863u);
}

TEST_F(LfoTest, StartPhases)
{
    struct Case {
        int waveform;
        int degrees;
        std::uint32_t phase;
        float value;
    };
    // Negative angles wrap into the cycle: -90 starts at three quarters, and -180 lands on the
    // same phase as 180. The rising saw at 45 degrees reads -1 + 2/8 = -0.75.
    const Case cases[] = {
        {4, 90, kLfoCycle / 4, 1.0f},
        {4, -90, 3 * (kLfoCycle / 4), -1.0f},
        {4, 0, 0, 0.0f},
        {0, 180, kLfoCycle / 2, 0.0f},
        {0, -180, kLfoCycle / 2, 0.0f},
        {2, 45, kLfoCycle / 8, -0.75f},
        {13, 90, 0, 0.0f},  // random waveforms start at phase 0
    };
    for (const Case& c : cases) {
        Make();
        Set(lfo->GetWaveform(), c.waveform);
        Set(lfo->GetStartPhase(), c.degrees);
        Restart();
        EXPECT_EQ(params->phase[0], c.phase) << c.waveform << " " << c.degrees;
        // The value of a random waveform is drawn, so the table has no fixed number for it and
        // only the phase is compared.
        if (c.waveform != 13) {
            EXPECT_NEAR(Value(), c.value, 1e-6) << c.waveform << " " << c.degrees;
        }
    }
}

TEST_F(LfoTest, RandomStartPhaseComesFromTheCommonState)
{
    Make();
    Set(lfo->GetStartPhaseRandom(), 1);
    // Copied before the restart, which advances the common state.
    const std::uint32_t common = params->commonRandom;
    Restart();
    const std::uint32_t drawn = ModulatorBaseSubRateParams::NextSeed(common);
    // A draw has 32 bits but a cycle only 31, so the top bit is masked off to keep the phase
    // inside the cycle.
    EXPECT_EQ(params->phase[0], drawn & 0x7FFFFFFFu);
    // The time factor follows from the next draw.
    EXPECT_EQ(params->commonRandom, ModulatorBaseSubRateParams::NextSeed(drawn));
}

TEST_F(LfoTest, StartPhaseEnablement)
{
    Make();
    for (int waveform = 0; waveform < 19; ++waveform) {
        Set(lfo->GetWaveform(), waveform);
        const bool random = waveform >= 13;
        EXPECT_EQ(lfo->GetStartPhaseRandom().IsEnabled(), !random) << waveform;
        EXPECT_EQ(lfo->GetStartPhase().IsEnabled(), !random) << waveform;
    }
    // With a periodic waveform, switching the random start on disables only the fixed start phase;
    // the switch itself must stay enabled so that it can be turned off again.
    Set(lfo->GetWaveform(), 4);
    Set(lfo->GetStartPhaseRandom(), 1);
    EXPECT_TRUE(lfo->GetStartPhaseRandom().IsEnabled());
    EXPECT_FALSE(lfo->GetStartPhase().IsEnabled());
    // A random waveform disables both parameters even while the random start switch is still on.
    Set(lfo->GetWaveform(), 16);
    EXPECT_FALSE(lfo->GetStartPhaseRandom().IsEnabled());
    EXPECT_FALSE(lfo->GetStartPhase().IsEnabled());
    Set(lfo->GetStartPhaseRandom(), 0);
    Set(lfo->GetWaveform(), 0);
    EXPECT_TRUE(lfo->GetStartPhase().IsEnabled());
}

// Delay 1 s at 750 steps per second: 0 for 749 steps, running from the
// 750th; then the fade raises the level by 1/n per step.
TEST_F(LfoTest, DelayThenFade)
{
    for (const int stepInterval : {1, 2}) {
        Make(stepInterval);
        // Delay and fade are counted in steps, not blocks, so one second is 750 steps at interval
        // 1 and 375 at interval 2.
        const int stepsPerSecond = 750 / stepInterval;
        Set(lfo->GetDelay(), stepsPerSecond);
        Set(lfo->GetFade(), 10);
        // An offset of 100 adds 1.0 to a triangle that is near 0, so the output reads as the fade
        // level itself.
        Set(lfo->GetOffset(), 100);
        Set(lfo->GetFrequency(), 1);  // the triangle stays near 0
        Restart();
        EXPECT_EQ(params->delay[0], stepsPerSecond);
        EXPECT_EQ(params->fadeLevel[0], 0.0f);
        EXPECT_FLOAT_EQ(params->fadeIncrement[0], 0.1f);
        for (int step = 1; step < stepsPerSecond; ++step) {
            Step();
            ASSERT_EQ(Value(), 0.0f) << step;
        }
        EXPECT_EQ(params->phase[0], 0u);  // the phase waits with the output
        // The first pass is the step in which the delay runs out, and it already reads 0.1. The
        // two passes beyond 10 check that the level stops at 1.
        for (int k = 1; k <= 12; ++k) {
            Step();
            EXPECT_NEAR(Value(), std::min(k, 10) / 10.0, 1e-3) << stepInterval << " fade step " << k;
        }
    }
}

TEST_F(LfoTest, ShapeAndOffsetUnderTheFade)
{
    struct Case {
        int shape;
        int offset;
        int degrees;
        float value;
    };
    // The shape scales the 0.5(1 - c^2) term, so 50 gives 0.25 at c = 0, and the term vanishes at
    // c = +-1. The offset is in hundredths: 1 + 0.4 = 1.4 and -1 - 1 = -2.
    const Case cases[] = {
        {100, 0, 0, 0.5f},     // c + 0.5(1 - c^2): 0.5 at the zero crossing
        {100, 0, 90, 1.0f},    // peaks unchanged
        {100, 0, -90, -1.0f},
        {-100, 0, 0, -0.5f},
        {50, 0, 0, 0.25f},
        {0, 40, 90, 1.4f},     // the offset adds, unclamped
        {0, -100, -90, -2.0f},
    };
    for (const Case& c : cases) {
        Make();
        Set(lfo->GetShape(), c.shape);
        Set(lfo->GetOffset(), c.offset);
        Set(lfo->GetStartPhase(), c.degrees);
        Restart();
        EXPECT_NEAR(Value(), c.value, 1e-6) << c.shape << " " << c.offset << " " << c.degrees;
        // Under a fade the same value grows from 0 by the level.
        Set(lfo->GetFade(), 4);
        // At 1 mHz the phase moves only 2863 units, so the waveform is practically still and the
        // change in output comes from the fade: after one of four steps, 1.4 becomes 0.35.
        Set(lfo->GetFrequency(), 1);
        // The new fade needs a fresh restart, because that is where the level returns to 0 and the
        // increment is set.
        Restart();
        EXPECT_EQ(Value(), 0.0f);
        Step();
        EXPECT_NEAR(Value(), 0.25f * c.value, 2e-3) << c.shape << " " << c.offset << " " << c.degrees;
    }
}

TEST_F(LfoTest, JumpCompanionsAtTheEdges)
{
    // Saw up at 32 Hz: -1 in each step in which the phase wraps, else 0.
    Make();
    Set(lfo->GetWaveform(), 2);
    Set(lfo->GetFrequency(), 32000);
    Restart();
    int wraps = 0;
    for (int step = 0; step < 100; ++step) {
        const std::uint32_t before = params->phase[0];
        Step();
        // A smaller phase means a wrap only because one step is far shorter than a cycle, here
        // 32/750 of it.
        const bool wrapped = params->phase[0] < before;
        wraps += wrapped;
        EXPECT_EQ(Companion(), wrapped ? -1.0f : 0.0f) << step;
        EXPECT_EQ(params->wrap[0] != 0u, wrapped);
    }
    // 100 steps x 32 / 750 = 4.27 cycles, hence four wraps.
    EXPECT_EQ(wraps, 4);

    // Square: +-1 at each edge, times the fade; shaped by g s (2c - s).
    Make();
    Set(lfo->GetWaveform(), 3);
    Set(lfo->GetFrequency(), 32000);
    Set(lfo->GetShape(), 100);
    Restart();
    std::vector<float> edges;
    // 30 steps cover 1.28 cycles: the square falls at step 12 (0.512), rises at step 24 (1.024)
    // and would not fall again until step 36, so exactly two edges are collected.
    for (int step = 0; step < 30; ++step) {
        Step();
        if (Companion() != 0.0f)
            edges.push_back(Companion());
    }
    // c = -1 after the falling edge (s = -1): -1 - 0.5(-1)(-2 + 1) = -1.5;
    // c = +1 after the rising edge (s = +1): 1 - 0.5(2 - 1) = 0.5.
    EXPECT_EQ(edges, (std::vector<float>{-1.5f, 0.5f}));
}

TEST_F(LfoTest, TimeFactorWaveformsRestartAtEveryWrap)
{
    for (const int waveform : {14, 15, 17, 18}) {
        Make();
        Set(lfo->GetWaveform(), waveform);
        Set(lfo->GetFrequency(), 32000);
        Restart();
        for (int cycle = 0; cycle < 6; ++cycle) {
            // The factor has 13 fraction bits, so 8192 leaves the increment unchanged. It is read
            // before stepping because it governs the cycle about to run, and the product needs 64
            // bits.
            const std::uint64_t scaled = (91625968ull * static_cast<std::uint32_t>(params->timeFactor[0])) >> 13;
            // This is the smallest number of steps whose sum passes 0x7FFFFFFF. With a factor of
            // 8192, 2147483647 / 91625968 is 23.4, so the wrap comes in step 24.
            const auto expected = static_cast<int>(0x7FFFFFFFull / scaled) + 1;
            int steps = 0;
            do {
                Step();
                ++steps;
            } while (params->wrap[0] == 0u && steps < 1000);
            EXPECT_EQ(steps, expected) << waveform << " cycle " << cycle;
            EXPECT_EQ(params->phase[0], 0u);  // the overshoot is dropped
        }
    }
    // Random1 keeps the nominal length and carries the overshoot.
    Make();
    Set(lfo->GetWaveform(), 13);
    Set(lfo->GetFrequency(), 32000);
    Restart();
    int steps = 0;
    do {
        Step();
        ++steps;
    } while (params->wrap[0] == 0u);
    EXPECT_EQ(steps, 24);
    // 24 x 91625968 = 2199023232, which still fits 32 bits, less one cycle leaves 51539584.
    EXPECT_EQ(params->phase[0], 24u * 91625968u - kLfoCycle);
}

TEST_F(LfoTest, RandomStartTargets)
{
    using Base = ModulatorBaseSubRateParams;
    struct Case {
        int waveform;
        float (*target)(std::uint32_t);
    };
    // Each function turns the common draw into the start value expected for its waveform: the
    // plain value for 16, half its range for 17, and a full swing of opposite sign for 18.
    const Case cases[] = {
        {16, [](std::uint32_t x) { return Base::SeedToValue(x); }},
        {17, [](std::uint32_t x) { return static_cast<float>(static_cast<std::int32_t>(x)) / 4294967296.0f; }},
        {18, [](std::uint32_t x) { return Base::SeedToValue(x) > 0.0f ? -1.0f : 1.0f; }},
    };
    for (const Case& c : cases) {
        Make();
        Set(lfo->GetWaveform(), c.waveform);
        // Both seeds are copied first, since the restart draws from the common state for the first
        // target and from the lane's own state for the next one.
        const std::uint32_t common = params->commonRandom;
        const std::uint32_t lane = params->seeds[0];
        Restart();
        const float first = c.target(Base::NextSeed(common));
        // The start's output stage wrapped: the ramp begins at the first
        // target and heads for the lane's first draw.
        EXPECT_FLOAT_EQ(params->randomFrom[0], first) << c.waveform;
        EXPECT_FLOAT_EQ(Value(), first) << c.waveform;
        if (c.waveform == 17) {
            EXPECT_GE(first, -0.5f);
            EXPECT_LT(first, 0.5f);
        }
        // Waveform 18 alternates between its two extremes, so its second target is checked as the
        // opposite of the first and not against the lane's draw.
        if (c.waveform != 18)
            EXPECT_FLOAT_EQ(params->randomTo[0], Base::SeedToValue(Base::NextSeed(lane))) << c.waveform;
        else
            EXPECT_EQ(params->randomTo[0], first > 0.0f ? -1.0f : 1.0f);
    }
    // Random1 holds one drawn value over its cycle.
    Make();
    Set(lfo->GetWaveform(), 13);
    const std::uint32_t lane = params->seeds[0];
    Restart();
    const float held = ModulatorBaseSubRateParams::SeedToValue(ModulatorBaseSubRateParams::NextSeed(lane));
    EXPECT_FLOAT_EQ(Value(), held);
    // At the default 2 Hz, 100 steps are about 0.27 of a cycle, so no wrap can bring a new value.
    for (int step = 0; step < 100; ++step) {
        Step();
        ASSERT_FLOAT_EQ(Value(), held) << step;
        ASSERT_EQ(Companion(), 0.0f);
    }
}

// With the cycle counter fixed, a block built in the same storage draws
// the same random sequence.
TEST_F(LfoTest, RandomDrawsFollowTheInjectedSeeding)
{
    // The reader must be in place before Make, because the block already holds its seeds when Make
    // returns.
    ModulatorBaseSubRateParams::SetCycleCounterReader([]() -> std::uint64_t { return 12345; });
    std::vector<float> runs[2];
    for (auto& run : runs) {
        Make();
        Set(lfo->GetWaveform(), 15);
        Set(lfo->GetFrequency(), 32000);
        Restart(0xF);
        for (int step = 0; step < 200; ++step) {
            Step(0xF);
            // The recorded lane changes with the step, so entry 0 is lane 0, entry 1 is lane 1,
            // and entry 4 is lane 0 again.
            run.push_back(Value(step & 3));
        }
    }
    // The reader is static and would outlast this test, so it is reset before the results are
    // compared.
    ModulatorBaseSubRateParams::SetCycleCounterReader(nullptr);
    EXPECT_EQ(runs[0], runs[1]);
    // Each lane has its own state: the lanes do not all agree.
    bool differ = false;
    // Entries at multiples of 4 come from lane 0 and the ones after them from lane 1, one step
    // later.
    for (int step = 0; step < 200; step += 4)
        differ = differ || runs[0][static_cast<std::size_t>(step)] != runs[0][static_cast<std::size_t>(step + 1)];
    EXPECT_TRUE(differ);
}

TEST_F(LfoTest, TriggerCrossingRestartsTheLane)
{
    Make();
    // Source 447 is the first settable source, the one whose lanes are written below.
    Set(lfo->GetTrigger().GetSource(), 447);
    Set(lfo->GetStartPhase(), 90);
    context.sources[0].lanes = {0.0f, 0.0f, 0.0f, 0.0f};
    Restart(0x3);
    for (int step = 0; step < 10; ++step)
        Step(0x3);
    EXPECT_EQ(params->phase[1], kLfoCycle / 4 + 10u * 5726623u);
    context.sources[0].lanes = {0.0f, 0.9f, 0.0f, 0.0f};
    Step(0x3);
    // Lane 1 started again at its start phase; lane 0 ran on; the restarted
    // lane reads 0 in this step because lane 0 was processed.
    EXPECT_EQ(params->phase[1], kLfoCycle / 4);
    EXPECT_EQ(params->phase[0], kLfoCycle / 4 + 11u * 5726623u);
    EXPECT_EQ(Value(1), 0.0f);
    EXPECT_NE(Value(0), 0.0f);
    Step(0x3);
    EXPECT_EQ(params->phase[1], kLfoCycle / 4 + 5726623u);  // no second firing above the threshold

    // Alone in its step, the restarted lane keeps its start output.
    context.sources[0].lanes = {0.0f, 0.0f, 0.0f, 0.0f};
    // This step at 0 takes the source back below the threshold; without it the following 0.9 would
    // not count as a new crossing.
    Step(0x2);
    context.sources[0].lanes = {0.0f, 0.9f, 0.0f, 0.0f};
    Step(0x2);
    EXPECT_FLOAT_EQ(Value(1), 1.0f);
}

// Tempo sync: one cycle per note length x multiplier ticks of the clock, the
// remainder of each step's phase carried on.
TEST_F(LfoTest, TempoSyncFollowsTheClock)
{
    struct Case {
        int noteLength;
        int multiplier;
        int stepInterval;
        int blocksPerCycle;  // at 1/16 tick per block
    };
    // Blocks per cycle are ticks x multiplier x 16: 24 ticks give 384, 2.25 ticks give 36, and 16
    // ticks x 3 give 768.
    const Case cases[] = {
        {12, 1, 1, 384},  // "1/4": 24 ticks
        {0, 1, 1, 32},    // "Off" reads as "1/32 triplet": 2 ticks
        {1, 1, 1, 32},
        {10, 3, 1, 768},  // "1/4 triplet" x 3 = 48 ticks, as "1/2"
        {15, 1, 1, 768},
        {2, 1, 1, 36},    // "1/64 dotted": 2.25 ticks
        {12, 1, 2, 384},  // two blocks per step: half the steps
    };
    SetClock(1.0 / 16.0);
    for (const Case& c : cases) {
        Make(c.stepInterval);
        Set(lfo->GetMidiSync().GetTempoSync(), 1);
        Set(lfo->GetMidiSync().GetNoteLength(), c.noteLength);
        Set(lfo->GetMidiSync().GetNoteLengthMultiplier(), c.multiplier);
        Set(lfo->GetFrequency(), 32000);  // not used
        Restart();
        const int steps = c.blocksPerCycle / c.stepInterval;
        for (int cycle = 1; cycle <= 3; ++cycle) {
            for (int step = 0; step < steps; ++step)
                Step();
            const std::uint32_t phase = params->phase[0];
            // The phase may stop just short of the cycle's end or just past 0, so the distance to
            // the nearer end is taken.
            const std::uint32_t error = std::min(phase, kLfoCycle - phase);
            // The small limit shows that fractions are carried: 2^31 / 384 is 5592405.33, and
            // dropping the third in each step would leave the phase 128 units short after one
            // cycle.
            EXPECT_LE(error, 4u) << c.noteLength << " x" << c.multiplier << " cycle " << cycle;
        }
    }
    // Tempo Sync off: the frequency again (32 Hz, two blocks per step).
    Set(lfo->GetMidiSync().GetTempoSync(), 0);
    const std::uint32_t before = params->phase[0];
    Step();
    // The two blocks are multiplied in before truncation: 2^31 x 64 / 750 = 183251937.96, one unit
    // more than twice 91625968.
    EXPECT_EQ(PhaseStep(before, params->phase[0]), 183251937u);
}

// While no lane is synced the carried remainder stays as it was; back in sync
// the lane again completes one cycle per note length.
TEST_F(LfoTest, TempoSyncResumesWithItsCarriedRemainder)
{
    SetClock(1.0 / 16.0);
    Make();
    Set(lfo->GetMidiSync().GetTempoSync(), 1);
    Set(lfo->GetMidiSync().GetNoteLength(), 12);  // "1/4": 384 blocks
    Restart();
    for (int step = 0; step < 100; ++step)
        Step();
    const double carried = params->tempoAccumulator[0];
    Set(lfo->GetMidiSync().GetTempoSync(), 0);
    for (int step = 0; step < 50; ++step)
        Step();
    EXPECT_EQ(params->tempoAccumulator[0], carried);
    Set(lfo->GetMidiSync().GetTempoSync(), 1);
    // Free running has left the phase at an arbitrary point, so the movement is measured from
    // here; a full cycle brings it back to about the same place.
    const std::uint32_t start = params->phase[0];
    for (int step = 0; step < 384; ++step)
        Step();
    const std::uint32_t moved = PhaseStep(start, params->phase[0]);
    EXPECT_LE(std::min(moved, kLfoCycle - moved), 4u);
}

TEST_F(LfoTest, TempoClockOfTheVectorsSlot)
{
    SetClock(0.0);
    auto& clocks = const_cast<SoundingSlotClocks&>(schedule->GetSlotClocks());
    // Clock advances are in units of 2^-32 tick, so this gives slot 1 an eighth of a tick per
    // block while slot 0 stays at rest.
    clocks.Set(1, 0, static_cast<std::int64_t>(4294967296.0 / 8.0));
    Make();
    Set(lfo->GetMidiSync().GetTempoSync(), 1);
    Set(lfo->GetMidiSync().GetNoteLength(), 1);  // 2 ticks
    SoundingVoiceVector vector;
    VoiceVectorOwner owner;
    owner.tempoIndex = 1;
    vector.SetOwner(&owner);
    // The fixture's Restart works on the channel data, so for this voice vector the lane's running
    // state is written by hand.
    params->trigger.fired[0] = 0xFFFFFFFFu;
    params->phase[0] = 0;
    params->tempoAccumulator[0] = 0.0;
    params->fadeLevel[0] = 1.0f;
    lfo->ProcessSubRate(vector, *params, LaneMaskFromBits(1));
    EXPECT_EQ(params->phase[0], kLfoCycle / 16);  // 1/8 tick of 2
    // Channel data follows slot 0, which stands still.
    Restart();
    Step();
    EXPECT_EQ(params->phase[0], 0u);
}

TEST_F(LfoTest, PitchLfoFrequencyMacroAtBothEnds)
{
    ProgramMacroModifiers modifiers;
    channel.macroModifiers = &modifiers;
    SetClock(1.0 / 16.0);
    struct Case {
        float macro;
        std::uint32_t freeIncrement;
        int noteLength;  // the length tempo sync moves to
    };
    // A macro of 1 reaches the 32 Hz limit, -1 reaches 1 mHz and 0 leaves the set 2 Hz. An LFO not
    // counted as built-in ignores the macro.
    const Case cases[] = {{1.0f, 91625968u, 1}, {-1.0f, 2863u, 24}, {0.0f, 5726623u, 12}};
    for (const Case& c : cases) {
        modifiers.SetValue(ProgramMacroModifiers::PITCH_LFO_FREQUENCY, 0, c.macro);
        for (const bool builtIn : {false, true}) {
            Make();
            if (builtIn)
                lfo->IncrementUsedAsBuiltInModulation();
            Restart();
            Step();
            EXPECT_EQ(params->phase[0], builtIn ? c.freeIncrement : 5726623u) << c.macro << " " << builtIn;

            // Tempo sync: the note length moves toward the ends.
            Set(lfo->GetMidiSync().GetTempoSync(), 1);
            Restart();
            Step();
            // Copied now, because the next Make rebuilds the block that params points to.
            const std::uint32_t moved = params->phase[0];
            // The same step of an LFO set to that length, without the macro.
            Make();
            Set(lfo->GetMidiSync().GetTempoSync(), 1);
            Set(lfo->GetMidiSync().GetNoteLength(), builtIn ? c.noteLength : 12);
            Restart();
            Step();
            EXPECT_EQ(moved, params->phase[0]) << c.macro << " " << builtIn;
        }
    }
    // Channel data that reads the previous block takes the modifier's
    // previous value.
    modifiers.SetValue(ProgramMacroModifiers::PITCH_LFO_FREQUENCY, 0, 0.0f);
    // The order matters: the 0 set before becomes the previous block's value and 1 the current
    // one, so the two reads below give different rates.
    modifiers.StoreBlockValue(ProgramMacroModifiers::PITCH_LFO_FREQUENCY, 0, 1.0f);
    channel.previousBlock = true;
    Make();
    lfo->IncrementUsedAsBuiltInModulation();
    Restart();
    Step();
    EXPECT_EQ(params->phase[0], 5726623u);
    channel.previousBlock = false;
    Restart();
    Step();
    EXPECT_EQ(params->phase[0], 91625968u);
}

TEST_F(LfoTest, UsedAsBuiltInCountChangesOnTheSubrateSide)
{
    Make();
    EXPECT_EQ(lfo->GetUsedAsBuiltInModulationCount(), 0);
    lfo->DecrementUsedAsBuiltInModulation();
    EXPECT_EQ(lfo->GetUsedAsBuiltInModulationCount(), 0);  // never below 0
    lfo->IncrementUsedAsBuiltInModulation();
    lfo->IncrementUsedAsBuiltInModulation();
    EXPECT_EQ(lfo->GetUsedAsBuiltInModulationCount(), 2);
    lfo->DecrementUsedAsBuiltInModulation();
    EXPECT_EQ(lfo->GetUsedAsBuiltInModulationCount(), 1);
}

TEST_F(LfoTest, TimeDescriptorsFollowTheStepInterval)
{
    struct Case {
        int stepInterval;
        int delayMaximum;
        int fadeMaximum;
    };
    // The limits are 22 s and 9.9 s in steps: 22 x 750 = 16500 and 9.9 x 750 = 7425. At interval 2
    // the fade's 3712.5 is rounded up to 3713.
    const Case cases[] = {{1, 16500, 7425}, {2, 8250, 3713}, {3, 5500, 2475}};
    for (const Case& c : cases) {
        LFO& model = Make(c.stepInterval);
        const auto& delay = model.GetDelayDescriptor();
        const auto& fade = model.GetFadeDescriptor();
        EXPECT_STREQ(delay.GetName(), "LFO Delay Time");
        EXPECT_STREQ(fade.GetName(), "LFO Fade Time");
        EXPECT_EQ(delay.GetMinimumInt(), 0);
        EXPECT_EQ(delay.GetMaximumInt(), c.delayMaximum) << c.stepInterval;
        EXPECT_EQ(fade.GetMaximumInt(), c.fadeMaximum) << c.stepInterval;
        // The ranges are hundredths of an octave relative to one second, so they do not depend on
        // the step interval: 100 x log2(22) is about 446, 100 x log2(9.9) about 331 and 100 x
        // log2(0.001) about -997.
        EXPECT_EQ(delay.GetModulationRangeMinimum(), -997);
        EXPECT_EQ(delay.GetModulationRangeMaximum(), 446);
        EXPECT_EQ(fade.GetModulationRangeMinimum(), -997);
        EXPECT_EQ(fade.GetModulationRangeMaximum(), 331);
        const auto* delayIntensity = delay.GetModulationIntensityDescriptor();
        const auto* fadeIntensity = fade.GetModulationIntensityDescriptor();
        ASSERT_NE(delayIntensity, nullptr);
        ASSERT_NE(fadeIntensity, nullptr);
        EXPECT_EQ(delayIntensity->GetMagnitude(), 997);
        // The intensity must be able to span the whole range: 446 + 997 = 1443 for the delay and
        // 331 + 997 = 1328 for the fade.
        EXPECT_EQ(delayIntensity->GetMaximumInt(), 1443);
        EXPECT_EQ(delayIntensity->GetMinimumInt(), -1443);
        EXPECT_EQ(fadeIntensity->GetMaximumInt(), 1328);
        // One second in steps of this interval is stored as 1 s.
        Set(model.GetDelay(), 750 / c.stepInterval);
        ZarnProtocolMessage::LFO message;
        model.WriteToMessage(message);
        EXPECT_FLOAT_EQ(message.delay_secs().value(), 1.0f) << c.stepInterval;
    }
    EXPECT_EQ(Make(1).GetDelayDescriptor().GetSecondsTextConverter().GetDecimalPlaces(), 4);
}

TEST_F(LfoTest, ModulatedDelayAndFadeTakeTheirLanesTime)
{
    Make();
    Set(lfo->GetDelay(), 750);
    // An octave is 100 here but 1000 for the frequency, so intensities cannot be carried from one
    // parameter to the other.
    Modulate(lfo->GetDelay(), 0, 100);  // one octave per unit
    context.sources[0].lanes = {0.0f, 1.0f, -1.0f, 0.0f};
    // The delay is fixed per lane at the restart, so the sources must be set before it: one octave
    // up doubles 750 to 1500 and one down halves it to 375.
    Restart(0x7);
    EXPECT_EQ(params->delay[0], 750);
    EXPECT_EQ(params->delay[1], 1500);
    EXPECT_EQ(params->delay[2], 375);
}

TEST_F(LfoTest, LaneStartsAndStepsAllocateNothing)
{
    SetClock(0.1);
    for (const int waveform : {0, 4, 10, 14, 17, 18}) {
        Make();
        Set(lfo->GetWaveform(), waveform);
        Set(lfo->GetFade(), 100);
        Set(lfo->GetTrigger().GetSource(), 447);
        Set(lfo->GetMidiSync().GetTempoSync(), waveform == 4 ? 1 : 0);
        Restart(0xF);
        // One restart and one step run before counting begins, so allocations made on first use
        // are not counted.
        Step(0xF);
        Testing::AllocationCountingScope counting;
        Restart(0xF);
        for (int step = 0; step < 200; ++step) {
            // Each lane is set to 0 and then to 0.9 four steps later, so it crosses the threshold
            // once in eight steps and the count also covers restarts made by the trigger.
            context.sources[0].lanes[step & 3] = (step & 4) ? 0.9f : 0.0f;
            Step(0xF);
        }
        EXPECT_EQ(counting.GetCount(), 0u) << waveform;
    }
}

} // namespace
} // namespace Quorvane
