/*
 * Drives one effect slot's fader block by block and checks its states, fade levels, delay clearing
 * and peak meters. The tests act as the control side: they write algorithm, gains and enabled
 * state into the block, and Step stamps it and runs the fader on a fixed input. An enabled slot
 * goes from Off through an optional ClrDly and Init to DryToWet and On; a disable or a type change
 * leads through WetToDry back to Off. The fader copies the block's generation as its
 * acknowledgement only once it has settled in On or Off, which lets the control side see that a
 * change is complete.
 */
#include "SubRate/Fx/EffectSlotFader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace {

using Testing::TestGainAlgorithm;
using Testing::TestGainAudioRateParams;
using Testing::TestGainEffectDsp;

constexpr int kSamples = 128;
// These indexes must match the order of registration in the fixture's constructor; index 0 is the
// bypass.
constexpr std::size_t kGainA = 1;
constexpr std::size_t kGainB = 2;
constexpr std::size_t kDelay = 3;
constexpr std::size_t kHuge = 4;
// Not a multiple of four: the last two words are cleared at once.
constexpr std::uint32_t kDelayWords = 3 * EffectSlotFader::kClearWordsPerBlock + 2;

// Blocks of the fade-in until the fade, as float, reaches its end.
int FadeInBlocks()
{
    // Each frame closes 1/256 of the gap to 1, so after n frames the fade is 1 - (255/256)^n:
    // about 0.22 after one block and 0.92 after ten.
    double f = 0.0;
    for (int blocks = 1;; ++blocks) {
        for (int k = 0; k < 64; ++k)
            f += (1.0 - f) / 256.0;
        // The comparison is made in float, as rounding can reach the end value some frames before
        // the double does.
        if (static_cast<float>(f) >= EffectSlotFader::kFadeInEnd)
            return blocks;
    }
}

class EffectSlotFaderTest : public testing::Test {
protected:
    EffectSlotFaderTest() : input(kSamples), output(kSamples)
    {
        manager.Register(std::make_unique<TestGainAlgorithm>(10, "Gain A"), false);
        manager.Register(std::make_unique<TestGainAlgorithm>(11, "Gain B"), false);
        manager.Register(std::make_unique<TestGainAlgorithm>(20, "Delay", nullptr, kDelayWords, true), false);
        // One word more than the slot's delay memory, the smallest size that does not fit.
        manager.Register(
            std::make_unique<TestGainAlgorithm>(21, "Huge", nullptr, EffectSlotFader::kDelayMemoryWords + 1, true),
            false);
        fader = std::make_unique<EffectSlotFader>(5, manager);
        // Odd samples are shifted by one radian, so left and right differ and a channel mix-up
        // would show.
        for (int i = 0; i < kSamples; ++i)
            input[i] = 0.5f * std::sin(0.05f * static_cast<float>(i) + (i % 2 ? 1.0f : 0.0f));
    }

    // The block names algorithm `index` with `gain`, enabled, sounding in
    // performance slot 0.
    void Select(std::size_t index, float gain)
    {
        // The algorithm is set first because the parameters cast on the next line belong to it.
        // Enabled state and generation stay untouched, so during a run only the index tells the
        // fader of a type change.
        block.SetAlgorithm(manager.GetAlgorithm(index));
        static_cast<TestGainAudioRateParams*>(block.GetParams())->gain = gain;
        block.GetParams()->wetGain = 0.8f;
        block.GetParams()->dryGain = 0.2f;
    }
    void SetEnabled(bool enabled)
    {
        // Counts real changes only: enabling an enabled block keeps its generation.
        if (enabled != block.header.enabled)
            ++block.header.generation;
        block.header.enabled = enabled;
    }
    void Start(std::size_t index, float gain)
    {
        Select(index, gain);
        // Has to be assigned before StartUse for the slot to run; the default is no performance
        // slot.
        block.header.soundingIndex = 0;
        SetEnabled(true);
        fader->StartUse(block);
    }
    // One block, newly stamped; the state after it.
    std::string Step()
    {
        ++block.header.stamp;
        fader->ProcessBlock(block, input.data(), output.data());
        return fader->GetStateName();
    }
    // Steps until the state is `name`; the number of blocks, or -1 after
    // 1000.
    int StepUntil(const std::string& name)
    {
        // The state is tested after a step, so at least one block runs even if the fader is
        // already in the wanted state. The count includes the block that reaches it.
        for (int blocks = 1; blocks <= 1000; ++blocks) {
            if (Step() == name)
                return blocks;
        }
        return -1;
    }
    // Only valid while a gain algorithm runs: in Off the fader has no DSP, and the oversized
    // algorithm runs the bypass one.
    TestGainEffectDsp& Dsp() { return *static_cast<TestGainEffectDsp*>(fader->GetDsp()); }

    EffectAlgorithmManager manager;
    EffectSlotBlock block;
    std::unique_ptr<EffectSlotFader> fader;
    std::vector<float> input;
    std::vector<float> output;
};

TEST_F(EffectSlotFaderTest, StartsResetWithTheBypassBlock)
{
    EXPECT_EQ(fader->GetSlotNumber(), 5);
    EXPECT_STREQ(fader->GetStateName(), "Off");
    EXPECT_EQ(fader->GetAlgorithm(), &manager.GetAlgorithm(0));
    EXPECT_EQ(fader->GetAlgorithmIndex(), 0);
    EXPECT_EQ(fader->GetDsp(), nullptr);
    EXPECT_EQ(fader->GetSoundingIndex(), -1);
    EXPECT_EQ(fader->GetLocalAlgorithmIndex(), 0);
    // Parameters exist before the first StartUse, so readers need no null check even in a fresh
    // slot.
    ASSERT_NE(fader->GetParams(), nullptr);
    // 262144 words of 32 bits are 1 MiB.
    EXPECT_EQ(fader->GetDelayMemoryWords(), 262144u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fader->GetDelayMemory()) % 64, 0u);
}

TEST_F(EffectSlotFaderTest, AnEnabledSlotReachesOnInTheBlocksItsFadeGives)
{
    Start(kGainA, 0.5f);
    // The Init block passes its input and resets the DSP with the block's
    // gains.
    EXPECT_EQ(Step(), "DryToWet");
    EXPECT_EQ(output, input);
    EXPECT_EQ(Dsp().resetCount, 1);
    EXPECT_EQ(Dsp().smoothedWetGain, static_cast<double>(0.8f));
    EXPECT_EQ(Dsp().smoothedDryGain, static_cast<double>(0.2f));
    // The enable raised the generation to 1, but 0 stays acknowledged until the fade-in has ended.
    EXPECT_EQ(fader->GetAcknowledgedGeneration(), block.header.generation - 1);

    // The first fade-in block: the DSP gets the input faded in, its output
    // is faded against the input.
    Step();
    double f = 0.0;
    for (int k = 0; k < 64; ++k) {
        // The fade advances once per frame before it is used, so both channels share a level and
        // the first frame gets 1/256, not 0.
        f += (1.0 - f) / 256.0;
        for (int c = 0; c < 2; ++c) {
            const int i = 2 * k + c;
            // The faded input is rounded to float before the DSP's gain of 0.5, as in the fader;
            // without the cast the exact comparison could fail.
            const float wet = static_cast<float>(input[i] * f) * 0.5f;
            EXPECT_EQ(output[i], static_cast<float>(input[i] + (wet - input[i]) * f)) << i;
        }
    }
    EXPECT_EQ(fader->GetFade(), f);

    const int expected = FadeInBlocks();
    EXPECT_GE(expected, 50);
    EXPECT_LE(expected, 60);
    // The 1 is the fade-in block already run above; the Init block before it does not count.
    EXPECT_EQ(1 + StepUntil("On"), expected);
    // The fade is set to exactly 1 on arrival, so the blocks in On carry the DSP's output with no
    // trace of input.
    EXPECT_EQ(fader->GetFade(), 1.0);
    EXPECT_EQ(fader->GetAcknowledgedGeneration(), block.header.generation);
    Step();
    for (int i = 0; i < kSamples; ++i)
        EXPECT_EQ(output[i], input[i] * 0.5f);
}

TEST_F(EffectSlotFaderTest, ADisableDuringTheFadeInTurnsRoundFromTheCurrentLevel)
{
    // One Init block and ten fade-in blocks bring the fade to about 0.92, well inside the range
    // asserted below.
    Start(kGainA, 0.5f);
    for (int i = 0; i < 11; ++i)
        Step();
    ASSERT_STREQ(fader->GetStateName(), "DryToWet");
    double f = fader->GetFade();
    ASSERT_GT(f, 0.9);
    ASSERT_LT(f, 1.0);

    SetEnabled(false);
    EXPECT_EQ(Step(), "WetToDry");
    // The block that sees the disable already fades out for its 64 frames, each multiplying by
    // 255/256. It starts from the level reached, as a jump to 1 would click.
    for (int k = 0; k < 64; ++k)
        f *= 0.99609375;
    EXPECT_EQ(fader->GetFade(), f);
    EXPECT_NE(fader->GetAcknowledgedGeneration(), block.header.generation);

    EXPECT_GT(StepUntil("Off"), 0);
    EXPECT_EQ(fader->GetFade(), 0.0);
    EXPECT_EQ(fader->GetDsp(), nullptr);
    EXPECT_EQ(fader->GetAlgorithmIndex(), 0);
    EXPECT_EQ(fader->GetAcknowledgedGeneration(), block.header.generation);
    Step();
    EXPECT_EQ(output, input);
}

TEST_F(EffectSlotFaderTest, ATypeChangeFadesTheOldDspOutWithItsLastBlockThenStartsTheNew)
{
    Start(kGainA, 0.5f);
    ASSERT_GT(StepUntil("On"), 0);
    // Kept only to compare addresses later; the object there is replaced when the new algorithm
    // starts.
    EffectDspBase* area = fader->GetDsp();

    Select(kGainB, 2.0f);
    std::vector<std::string> states;
    std::vector<float> largestStep;
    int oldProcessCount = 0;
    bool restarted = false;
    for (int blocks = 0; blocks < 200 && !restarted; ++blocks) {
        // Read before Step because the expected first sample depends on the fade at the start of
        // the block.
        const double f = fader->GetFade();
        states.push_back(Step());
        if (states.back() == "WetToDry") {
            // The old DSP with its last block (gain 0.5), faded against the
            // input.
            EXPECT_EQ(fader->GetAlgorithmIndex(), static_cast<std::int32_t>(kGainA));
            EXPECT_EQ(fader->GetLocalAlgorithmIndex(), static_cast<std::int32_t>(kGainA));
            const double first = f * 0.99609375;
            EXPECT_EQ(output[0], static_cast<float>(input[0] + (input[0] * 0.5f - input[0]) * first));
            // Saved on each pass, since the old DSP is gone by the time the loop ends.
            oldProcessCount = Dsp().processCount;
        }
        restarted = states.back() == "DryToWet";
    }
    ASSERT_TRUE(restarted);
    // One block ends the fade-out (in Off); the very next one starts the new
    // algorithm (the Init block passes its input) and the fade-in follows.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[states.size() - 2], "Off");
    // Adding 2 to the index, rather than subtracting from the size, avoids unsigned wrap-around
    // and leaves out the final Off and DryToWet.
    for (std::size_t i = 0; i + 2 < states.size(); ++i)
        EXPECT_EQ(states[i], "WetToDry") << i;
    EXPECT_EQ(output, input);
    EXPECT_GT(oldProcessCount, 40);
    // One DSP per slot: the new one is built in the same area.
    EXPECT_EQ(fader->GetDsp(), area);
    // Init resets the new DSP but does not process with it, hence one reset and no processed
    // block.
    EXPECT_EQ(Dsp().processCount, 0);
    EXPECT_EQ(Dsp().resetCount, 1);
    EXPECT_EQ(fader->GetAlgorithmIndex(), static_cast<std::int32_t>(kGainB));
    EXPECT_EQ(fader->GetParamsAs<TestGainAudioRateParams>().gain, 2.0f);
}

TEST_F(EffectSlotFaderTest, ClearsDelayMemoryPacedPerBlock)
{
    std::uint32_t* memory = fader->GetDelayMemory();
    // The marker runs eight words past the algorithm's memory, so clearing too far can be
    // detected.
    for (std::uint32_t i = 0; i < kDelayWords + 8; ++i)
        memory[i] = 0xdeadbeefu;
    auto zeroes = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i < to; ++i) {
            if (memory[i] != 0)
                return false;
        }
        return true;
    };
    const std::uint32_t step = EffectSlotFader::kClearWordsPerBlock;

    Start(kDelay, 0.5f);
    EXPECT_EQ(Step(), "ClrDly");
    EXPECT_EQ(output, input);
    // Of 3 * step + 2 words, the first block clears the odd two at the end and one full step at
    // the start, leaving 2 * step.
    EXPECT_EQ(fader->GetWordsLeftToClear(), 2 * step);
    EXPECT_TRUE(zeroes(0, step));
    EXPECT_EQ(memory[step], 0xdeadbeefu);
    EXPECT_TRUE(zeroes(3 * step, kDelayWords));  // the tail at once
    EXPECT_EQ(memory[kDelayWords], 0xdeadbeefu);  // beyond the algorithm's words

    EXPECT_EQ(Step(), "ClrDly");
    EXPECT_EQ(fader->GetWordsLeftToClear(), step);
    EXPECT_TRUE(zeroes(0, 2 * step));
    EXPECT_EQ(memory[2 * step], 0xdeadbeefu);

    // The third block clears the last step and ends in Init; the fourth does the Init work, so
    // audio passes unchanged throughout.
    EXPECT_EQ(Step(), "Init");
    EXPECT_TRUE(zeroes(0, kDelayWords));
    EXPECT_EQ(Step(), "DryToWet");
    EXPECT_EQ(output, input);
    EXPECT_EQ(memory[kDelayWords], 0xdeadbeefu);
}

TEST_F(EffectSlotFaderTest, AnAlgorithmTooBigForTheSlotRunsAsBypassUnderItsIndex)
{
    Start(kHuge, 0.5f);
    EXPECT_EQ(Step(), "DryToWet");
    // The index stays that of the requested algorithm although the bypass runs, so the fader still
    // matches the block and sees no type change.
    EXPECT_EQ(fader->GetAlgorithmIndex(), static_cast<std::int32_t>(kHuge));
    EXPECT_EQ(fader->GetAlgorithm(), &manager.GetAlgorithm(0));
    EXPECT_GT(StepUntil("On"), 0);
    Step();
    EXPECT_EQ(output, input);
    // Still the same index: no restart.
    EXPECT_EQ(Step(), "On");
}

TEST_F(EffectSlotFaderTest, AnUnassignedSlotCopiesItsInput)
{
    Select(kGainA, 0.5f);
    SetEnabled(true);
    // The block is enabled and names a real algorithm, so the missing assignment alone keeps the
    // slot in Off.
    block.header.soundingIndex = -1;
    fader->StartUse(block);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Step(), "Off");
        EXPECT_EQ(output, input);
    }
    for (std::size_t m = 0; m < EffectSlotFader::kMeterCount; ++m)
        EXPECT_EQ(fader->GetMeter(m).count, 0);
}

TEST_F(EffectSlotFaderTest, PeaksConvertToShiftedQ29)
{
    struct Case {
        float peak;
        std::int16_t value;
    };
    // A peak of 1.0 maps to 8192, which leaves room up to just under 4.0. There 4.0 * 8192 = 32768
    // would overflow int16, so larger peaks clamp to 32767; the sign is dropped.
    const Case cases[] = {{0.0f, 0},     {1.0f, 8192},   {-1.0f, 8192}, {0.5f, 4096},
                          {3.9999f, 32767}, {4.0f, 32767}, {100.0f, 32767}, {1.0f / 8192.0f, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(EffectSlotFader::ConvertPeak(c.peak), c.value) << c.peak;
}

TEST_F(EffectSlotFaderTest, MetersHoldUntilAcknowledged)
{
    block.header.soundingIndex = 0;
    fader->StartUse(block);
    auto feed = [&](float left, float right) {
        for (int i = 0; i < kSamples; i += 2) {
            // One peak per channel, in different frames, and the right one negated to show that
            // meters take the magnitude. Meters 0 and 1 watch the input, 2 and 3 the output.
            input[i] = i == 10 ? left : 0.0f;
            input[i + 1] = i == 20 ? -right : 0.0f;
        }
        Step();
    };

    feed(0.5f, 0.25f);
    EXPECT_EQ(fader->GetMeter(0).value, 4096);
    EXPECT_EQ(fader->GetMeter(0).count, 1);
    EXPECT_EQ(fader->GetMeter(1).value, 2048);
    EXPECT_EQ(fader->GetMeter(2).value, 4096);  // Off passes the input
    EXPECT_EQ(fader->GetMeter(3).value, 2048);

    // Not acknowledged: the highest peak holds.
    feed(0.25f, 0.5f);
    EXPECT_EQ(fader->GetMeter(0).value, 4096);
    EXPECT_EQ(fader->GetMeter(0).count, 1);
    EXPECT_EQ(fader->GetMeter(1).value, 4096);
    // The count rises with each new value published: the right peak grew from 2048 to 4096, while
    // the left one held and kept its count.
    EXPECT_EQ(fader->GetMeter(1).count, 2);

    // Acknowledged: the next block starts a new hold.
    block.header.meterAcknowledgements[0] = fader->GetMeter(0).count;
    feed(0.25f, 0.0f);
    EXPECT_EQ(fader->GetMeter(0).value, 2048);
    EXPECT_EQ(fader->GetMeter(0).count, 2);
    EXPECT_EQ(fader->GetMeter(1).value, 4096);

    feed(8.0f, 1.0f);
    EXPECT_EQ(fader->GetMeter(0).value, 32767);
    EXPECT_EQ(fader->GetMeter(1).value, 8192);
}

TEST_F(EffectSlotFaderTest, ThePerBlockWorkAllocatesNothing)
{
    // Opened before Start so that fade-in, type change, delay clearing and fade-out are all
    // counted. Step and StepUntil build strings inside the scope, which relies on the short state
    // names fitting in the string object itself.
    Testing::AllocationCountingScope scope;
    Start(kGainA, 0.5f);
    StepUntil("On");
    Select(kDelay, 1.5f);
    StepUntil("ClrDly");
    StepUntil("On");
    SetEnabled(false);
    StepUntil("Off");
    Step();
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
