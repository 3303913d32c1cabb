/*
 * Drives a product's final output stage through volume, master-volume messages, test tone and
 * mixer hookup, and checks samples and parameters exactly where it can. Control input first
 * changes a parameter or waits as a received message; ProcessSubRate then brings it into the
 * audio-rate block, and ProcessBlock glides the processor's gain toward that target, in place.
 * That order matters in each test, so the fixture's Run pairs the two calls. Processor state lasts
 * between calls, which is why many tests run a first block to settle the gain before they change
 * anything.
 */
#include "Products/Common/MainLib/MainOutput.h"

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/TestTone.h"
#include "Engine/VoiceOutputBuses.h"
#include "Products/Common/MainLib/MainOutputDsp.h"
#include "Storage/ServerObject.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerEngineStage.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane::CommonProduct {
namespace {

using Block = std::array<float, AudioBlock::kSamples>;

// With an input of 1.0 in both interleaved channels, each output sample can be read directly as
// the gain applied to it.
Block Constant(float value)
{
    Block block;
    block.fill(value);
    return block;
}

// Builds the eight-byte message with the 14-bit value split low seven bits first: 0x2000 becomes
// 0x00, 0x40 and 0x3FFF becomes 0x7F, 0x7F. The high byte is not masked, so value must stay within
// 0..0x3FFF to remain valid MIDI data.
MidiMessage MasterVolume(int device, int value)
{
    const std::uint8_t bytes[] = {0xF0, 0x7F, static_cast<std::uint8_t>(device), 0x04, 0x01,
                                  static_cast<std::uint8_t>(value & 0x7F), static_cast<std::uint8_t>(value >> 7), 0xF7};
    return MidiMessage(bytes, sizeof(bytes));
}

// Members are built in declaration order: the context is installed before any server object
// exists, and the descriptor is ready before the output that takes it. Destruction runs the other
// way, so the output goes before its root and context.
class MainOutputTest : public ::testing::Test {
protected:
    MainOutputTest() : mInstall(&mContext), mRoot("root"), mOutput(mVolumeDescriptor) { mOutput.Prepare(mRoot); }

    // Takes the parameter's integer scale, where 1000 is unity and 500 gives a gain of 0.25.
    void SetVolume(int volume) { mOutput.GetVolume().SetValue(ParameterValue(std::int32_t{volume}), Object::DIRECT); }

    // Works on a copy because ProcessBlock overwrites its argument. Consecutive calls continue one
    // fade, since the processor keeps its gain between them.
    Block Run(const Block& input)
    {
        Block block = input;
        mOutput.ProcessSubRate();
        mOutput.ProcessBlock(block.data());
        return block;
    }

    Context mContext;
    Context::ScopedInstall mInstall;
    ServerObject mRoot;
    ScaledValueParameterDescriptor<100> mVolumeDescriptor{"Volume", nullptr, false, 0.0f, 10.0f};
    MainOutput mOutput;
};

TEST_F(MainOutputTest, VolumeIsAChildAndTheBlockAndProcessorStartAsGiven)
{
    EXPECT_EQ(mRoot.GetChildIndex(&mOutput), 0);
    EXPECT_STREQ(mOutput.GetName(), "Main Output");
    EXPECT_EQ(mOutput.GetVolume().GetIntValue(), 1000);
    const MainOutputAudioRateParams& params = *mOutput.GetAudioRateParams();
    EXPECT_EQ(params.values[0], 1.0f);
    EXPECT_EQ(params.values[1], 1.0f);
    auto* dsp = dynamic_cast<MainOutputDsp*>(mOutput.GetDsp());
    ASSERT_NE(dsp, nullptr);
    EXPECT_TRUE(dsp->IsGainEnabled());
    EXPECT_TRUE(dsp->IsMasterVolumeEnabled());
    // No block has run yet, so the processor's own gain is still 0 although both targets are 1.
    // The first block must therefore jump to its target instead of fading in from silence.
    EXPECT_EQ(dsp->GetGain(), 0.0);
}

TEST(MainOutputGainLawTest, VolumeSquaredInThousandths)
{
    // The law is (volume / 1000) squared: 250 gives 0.25 * 0.25 = 0.0625.
    const struct {
        int volume;
        float gain;
    } cases[] = {{1000, 1.0f}, {500, 0.25f}, {0, 0.0f}, {100, 0.01f}, {250, 0.0625f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(MainOutput::GetVolumeGain(c.volume), c.gain) << c.volume;
}

// The first block starts settled: at "Volume" 1000 the output is the input.
TEST_F(MainOutputTest, UnityVolumePassesTheFirstBlockUnchanged)
{
    const Block out = Run(Constant(0.5f));
    for (float sample : out)
        ASSERT_EQ(sample, 0.5f);
    EXPECT_EQ(mOutput.GetDsp()->GetGain(), 1.0);
}

// A step of "Volume" moves the gain by 1/256 of the distance per frame, in
// double precision, and both channels follow it.
TEST_F(MainOutputTest, AVolumeStepFadesByOneTwoHundredFiftySixthPerFrame)
{
    // Settles the gain at 1.0. Without this block the volume of 0 would be the starting point and
    // there would be no fade to measure.
    Run(Constant(1.0f));
    SetVolume(0);
    const Block out = Run(Constant(1.0f));
    // The reference follows the same recurrence in double and narrows to float only for the
    // comparison, as exact equality would not survive different rounding. The first frame gives
    // 255/256 = 0.99609375.
    double gain = 1.0;
    for (int frame = 0; frame < AudioBlock::kFrames; ++frame) {
        gain += (0.0 - gain) / 256.0;
        ASSERT_EQ(out[2 * frame], static_cast<float>(gain)) << frame;
        ASSERT_EQ(out[2 * frame + 1], static_cast<float>(gain)) << frame;
    }
    // After n frames the gain is (255/256)^n, which stays above 0.75 for up to 73 frames; a block
    // longer than that would need another bound.
    EXPECT_GT(out.back(), 0.75f);  // a fade, not a step
    // Falling from 1 to below 1e-6 takes about 3530 frames at this rate, hence the many blocks.
    for (int block = 0; block < 60; ++block)
        Run(Constant(1.0f));
    EXPECT_LT(Run(Constant(1.0f)).back(), 1e-6f);
    SetVolume(500);
    for (int block = 0; block < 60; ++block)
        Run(Constant(1.0f));
    EXPECT_NEAR(Run(Constant(1.0f)).back(), 0.25f, 1e-6f);
}

TEST(MainOutputMasterVolumeTest, ParsesTheUniversalRealTimeMessageForTheGlobalChannelOrTheBroadcastDevice)
{
    const int globalChannel = 3;
    // A message counts when its device byte is 0x7F or equals the global channel. The last three
    // rows each break one thing: the second sub-ID is 0x02, there is one data byte too many, or
    // the message has 0x7E in place of 0x7F after 0xF0.
    const struct {
        MidiMessage message;
        bool accepted;
        int value;
    } cases[] = {
        {MasterVolume(0x7F, 0x3FFF), true, 0x3FFF},
        {MasterVolume(3, 0x2000), true, 0x2000},
        {MasterVolume(4, 0x2000), false, 0},  // another device
        {MasterVolume(0, 0x2000), false, 0},
        {MidiMessage(std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x04, 0x02, 0, 0x40, 0xF7}), false, 0},
        {MidiMessage(std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0, 0x40, 0x00, 0xF7}), false, 0},
        {MidiMessage(std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x04, 0x01, 0, 0x40, 0xF7}), false, 0},
    };
    for (const auto& c : cases) {
        // Starts outside the valid range so that an accepted message must really write it. After a
        // refusal the content is not checked.
        int value = -1;
        EXPECT_EQ(MainOutputBase::ParseMasterVolume(c.message, globalChannel, value), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(MainOutputMasterVolumeTest, GainIsTheSquareOfTheScaledValue)
{
    // 0x3FFF * 16385 is 268435455, one less than the divisor 2^28, so full scale lands a hair
    // below 1 before squaring and is compared with a tolerance.
    EXPECT_NEAR(MainOutputBase::GetMasterVolumeGain(0x3FFF), 1.0f, 1e-7f);
    EXPECT_EQ(MainOutputBase::GetMasterVolumeGain(0), 0.0f);
    // 8192 * 16385 / 2^28 is about 0.50003, so the expected gain is about 0.25003 and not exactly
    // a quarter.
    const double half = 0x2000 * 16385.0 / 268435456.0;
    EXPECT_FLOAT_EQ(MainOutputBase::GetMasterVolumeGain(0x2000), static_cast<float>(half * half));
}

// The message taken on a MIDI input thread waits for the sub-rate side,
// which writes float 1; the gain then moves there smoothly.
TEST_F(MainOutputTest, TheMasterVolumeReachesTheBlockOnTheSubRatePass)
{
    Run(Constant(1.0f));
    ASSERT_TRUE(mOutput.HandleMasterVolume(MasterVolume(0x7F, 0x2000), 0));
    EXPECT_EQ(mOutput.GetAudioRateParams()->values[1], 1.0f);
    mOutput.ProcessSubRate();
    const float expected = MainOutputBase::GetMasterVolumeGain(0x2000);
    EXPECT_EQ(mOutput.GetAudioRateParams()->values[1], expected);
    Block out;
    for (int block = 0; block < 60; ++block)
        out = Run(Constant(1.0f));
    EXPECT_NEAR(out.back(), expected, 1e-6f);

    // Another device's message changes nothing; the global channel's does.
    EXPECT_FALSE(mOutput.HandleMasterVolume(MasterVolume(5, 0x3FFF), 2));
    mOutput.ProcessSubRate();
    // Exact equality shows that the refused message left no value behind for the sub-rate pass to
    // pick up.
    EXPECT_EQ(mOutput.GetAudioRateParams()->values[1], expected);
    EXPECT_TRUE(mOutput.HandleMasterVolume(MasterVolume(2, 0x3FFF), 2));
    mOutput.ProcessSubRate();
    EXPECT_NEAR(mOutput.GetAudioRateParams()->values[1], 1.0f, 1e-7f);
}

// With the master-volume switch off the message is not taken.
class MasterVolumeOffOutput final : public MainOutputBase {
protected:
    std::unique_ptr<MainOutputAudioRateParams> CreateAudioRateParams() override
    {
        return std::make_unique<MainOutputAudioRateParams>();
    }
    std::unique_ptr<MainOutputDspBase> CreateDsp() override { return std::make_unique<Dsp>(); }
    // Both parameter hooks stay empty, so the block keeps whatever the test writes into it.
    void InitializeAudioRateParams(MainOutputAudioRateParams&) override {}
    void ComputeAudioRateParams(MainOutputAudioRateParams&) override {}

private:
    struct Dsp final : MainOutputDspBase {
        Dsp() : MainOutputDspBase(false, false) {}
        void Reset() override {}
        // Touches a single sample, so a gain applied by the base class would show in the others.
        void Process(float* frames) override { frames[0] = 7.0f; }
    };
};

TEST(MainOutputMasterVolumeTest, IgnoredWhenTheProcessorsSwitchIsOffAndNoGainIsApplied)
{
    Context context;
    Context::ScopedInstall install(&context);
    ServerObject root("root");
    MasterVolumeOffOutput output;
    EXPECT_FALSE(output.HandleMasterVolume(MasterVolume(0x7F, 0), 0));  // not prepared
    output.Prepare(root);
    EXPECT_FALSE(output.HandleMasterVolume(MasterVolume(0x7F, 0), 0));
    // A gain of 0 would silence the block if anything multiplied by it; sample 1 staying at 0.5
    // proves that nothing does.
    output.GetAudioRateParams()->values[0] = 0.0f;
    Block block = Constant(0.5f);
    output.ProcessBlock(block.data());
    EXPECT_EQ(block[0], 7.0f);
    EXPECT_EQ(block[1], 0.5f);
}

// Prepare makes the output the mixer's last stage; the mixer stage runs it
// after copying the final output; Release takes it out of the mixer and the
// tree.
TEST(MainOutputMixerTest, TheMixerStageScalesThePeriodOutputAndReleaseRemovesIt)
{
    Context context;
    Context::ScopedInstall install(&context);
    // The mixer has to be installed in the context before Prepare, which registers the output with
    // it.
    Mixer& mixer = Mixer::Install(context);
    VoiceOutputBuses partials;
    MixerEngineStage stage(mixer, partials);
    ServerObject root("root");
    ScaledValueParameterDescriptor<100> descriptor{"Volume", nullptr, false, 0.0f, 10.0f};
    auto output = std::make_unique<MainOutput>(descriptor);
    output->GetVolume().SetValue(ParameterValue(std::int32_t{500}), Object::DIRECT);
    output->Prepare(root);
    EXPECT_EQ(mixer.GetMainOutput(), output.get());

    auto& main = mixer.GetBuffers().GetFinalOutput().outputs[0];
    Block period{};
    // One period in engine order. The main bus is refilled with 1.0 each time, between
    // PrepareBlock and ProcessBlock, so the period buffer ends up holding the gain itself.
    const auto runPeriod = [&] {
        stage.ProcessMixerSubRate();
        stage.PrepareBlock(nullptr, period.data());
        main.frames.fill(1.0f);
        main.written = true;
        stage.ProcessBlock();
        stage.EndPeriod();
    };
    // The first block starts from the block as created (unity), then moves
    // toward the volume's gain.
    runPeriod();
    // One step of 1/256 from 1 toward 0.25: 1 - 0.75 / 256 = 0.9970703125.
    EXPECT_EQ(period[0], static_cast<float>(1.0 + (0.25 - 1.0) / 256.0));
    for (int i = 0; i < 60; ++i)
        runPeriod();
    EXPECT_NEAR(period[0], 0.25f, 1e-6f);
    EXPECT_NEAR(period.back(), 0.25f, 1e-6f);

    // Release comes before the object is destroyed, so that neither the mixer nor the tree is left
    // with a pointer to it.
    output->Release();
    EXPECT_EQ(mixer.GetMainOutput(), nullptr);
    EXPECT_EQ(root.GetChildIndex(output.get()), -1);
    output.reset();
    EXPECT_EQ(root.GetNumChildren(), 0);
}

TEST_F(MainOutputTest, TheAudioSideAndTheMidiInputAllocateNothing)
{
    // The first block and the message are made before counting starts, so only the repeated calls
    // are measured.
    Run(Constant(1.0f));
    const MidiMessage message = MasterVolume(0x7F, 0x1234);
    Testing::AllocationCountingScope scope;
    Block block = Constant(0.5f);
    for (int i = 0; i < 100; ++i) {
        mOutput.HandleMasterVolume(message, 0);
        mOutput.ProcessSubRate();
        mOutput.ProcessBlock(block.data());
    }
    EXPECT_EQ(scope.GetCount(), 0u);
}

// The test tone comes after the gain: at volume 0 the block is the tone
// alone, at its own level.
TEST_F(MainOutputTest, TheTestToneIsAddedAfterTheVolume)
{
    TestTone tone;
    tone.Publish(true, 12000, -6.0f, TestTone::kLeft);
    mOutput.SetTestTone(&tone);
    SetVolume(0);
    // Lets the constant input fade out at volume 0 so that it cannot add to the measured peak.
    for (int block = 0; block < 100; ++block)
        Run(Constant(1.0f));
    const Block out = Run(Constant(1.0f));
    float peak = 0.0f;
    for (int frame = 0; frame < AudioBlock::kFrames; ++frame) {
        peak = std::max(peak, std::fabs(out[2 * frame]));
        ASSERT_LT(std::fabs(out[2 * frame + 1]), 1e-6f) << "the right channel carries only the faded input";
    }
    // -6 dB is 10^(-6/20), about 0.501. The tolerance is wide because samples need not fall
    // exactly on the crest of the tone.
    EXPECT_NEAR(peak, std::pow(10.0f, -6.0f / 20.0f), 1e-2f);
    // The output holds a pointer to a local tone and outlives it, so the pointer is cleared before
    // the test ends. The next block also shows that the tone is gone.
    mOutput.SetTestTone(nullptr);
    EXPECT_LT(std::fabs(Run(Constant(1.0f))[0]), 1e-6f);
}

} // namespace
} // namespace Quorvane::CommonProduct
