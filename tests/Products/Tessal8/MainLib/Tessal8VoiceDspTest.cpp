/*
 * Tests the voice DSP from a vector's parameters to the samples in its bus slot. A fixture starts
 * voices in the lanes of a vector, a test changes that vector's audio-rate targets, and a render
 * runs oscillator, optional filter, amplifier and pan, and mixes into a slot. The tests then
 * compare the captured samples and the DSP's own state with computed values or with a second
 * fixture driven in the same way. They cover ramps, lane starts and moves, mono and stereo passes,
 * runs of several vectors, filter types, bus bounds and allocation. Where two fixtures are
 * compared, both must go through the same starts, changes and renders, or their states drift
 * apart.
 */
#include "Products/Tessal8/MainLib/Tessal8VoiceDsp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/LaneMask.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"
#include "Tessal8VoiceTestPatch.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace Tessal8VoiceDspTests {

using Testing::LaneSound;
using Testing::MakeSineWords;
using Testing::Tessal8VoiceFixture;
using Testing::Tessal8VoiceTestPatch;

constexpr int kFrames = Tessal8VoiceDsp::kFrames;
constexpr int kLowPass4Pole = 4;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// One block of the bus slot, left and right.
struct Block {
    std::array<float, kFrames> left{};
    std::array<float, kFrames> right{};
};

// The slot holds interleaved frames, so frame f has its left sample at 2f and its right one at 2f
// + 1. A slot whose written flag is clear counts as silence, whatever its frames contain. The
// result is a copy, so a later render cannot change it.
Block Capture(const VoiceOutputBuses::Slot& slot)
{
    Block block;
    for (int f = 0; f < kFrames; ++f) {
        block.left[static_cast<std::size_t>(f)] = slot.written ? slot.frames[2 * f] : 0.0f;
        block.right[static_cast<std::size_t>(f)] = slot.written ? slot.frames[2 * f + 1] : 0.0f;
    }
    return block;
}

float Peak(const Block& block)
{
    float peak = 0.0f;
    for (int f = 0; f < kFrames; ++f)
        peak = std::max({peak, std::abs(block.left[static_cast<std::size_t>(f)]),
                         std::abs(block.right[static_cast<std::size_t>(f)])});
    return peak;
}

// A failed ASSERT leaves this helper but not the calling test, so one bad block gives one message
// and the test carries on.
void ExpectBlocksNear(const Block& actual, const Block& expected, float tolerance)
{
    for (int f = 0; f < kFrames; ++f) {
        const auto i = static_cast<std::size_t>(f);
        ASSERT_NEAR(actual.left[i], expected.left[i], tolerance) << "left, frame " << f;
        ASSERT_NEAR(actual.right[i], expected.right[i], tolerance) << "right, frame " << f;
    }
}

// A loud constant (speed 1: the interpolator's output is constant too).
std::vector<std::int16_t> MakeConstantWords(int frames) { return std::vector<std::int16_t>(frames, 16384); }

class Tessal8VoiceDspTest : public ::testing::Test {
protected:
    // The sound borrows the samples from the test's own vectors, which live until the test ends
    // and therefore outlast the voices playing them.
    LaneSound Sine(double speed = 1.0) const
    {
        LaneSound sound;
        sound.words = mSine.data();
        sound.frames = kSampleFrames;
        sound.speed = speed;
        return sound;
    }
    LaneSound Constant() const
    {
        LaneSound sound;
        sound.words = mConstant.data();
        sound.frames = kSampleFrames;
        return sound;
    }

    // At speed 1 a lane moves 64 frames per block, so the sample lasts 75 blocks. The longest test
    // here plays 24 blocks at up to speed 2, which is 3072 frames, so no lane runs out of sample.
    static constexpr int kSampleFrames = 4800;
    const std::vector<std::int16_t> mSine = MakeSineWords(kSampleFrames, 48);
    const std::vector<std::int16_t> mConstant = MakeConstantWords(kSampleFrames);
};

// ----- Ramps -----

struct RampCase {
    const char* name;
    // The level rests here for the first block, then ramps to levelTarget.
    float startLevel;
    float levelTarget;
    // This is the target of the amplifier's second gain, which starts from 1 and not from a value
    // in the case.
    float secondGain;
    float panStart;
    float panTarget;
};

class Tessal8VoiceDspRampTest : public Tessal8VoiceDspTest, public ::testing::WithParamInterface<RampCase> {};

// The first block runs with level and pan at rest to measure the plain signal. The second gets
// three new targets at once, and both the gains left in the DSP and the last sample must match
// them.
TEST_P(Tessal8VoiceDspRampTest, RampsReachTheirTargetsAtFrame64WithoutPassingThem)
{
    const RampCase& c = GetParam();
    Tessal8VoiceFixture fixture;
    LaneSound sound = Constant();
    // With start and target equal, the first block has no level ramp that would disturb the
    // measurement.
    sound.startLevel = sound.levelTarget = c.startLevel;
    sound.leftToLeft = c.panStart;
    Voice* voice = fixture.Start(sound);
    ASSERT_NE(voice, nullptr);
    SoundingVoiceVector& vector = *voice->GetVector();
    const Tessal8VoiceDsp& dsp = Tessal8VoiceTestPatch::Dsp(vector);
    // The last sample here is the signal times start level times start pan. For the Rising case
    // that is x * 0.2 * 0.4 = x * 0.08, so dividing by 0.08 gives back x.
    const Block steady = Capture(fixture.Render());
    // The interpolated constant, from a block without ramps.
    const float x = steady.left[kFrames - 1] / (c.startLevel * c.panStart);

    Tessal8VoiceAudioRateParams& audio = Tessal8VoiceTestPatch::AudioRate(vector);
    audio.amp.levelTarget[0] = c.levelTarget;
    audio.amp.secondGainTarget[0] = c.secondGain;
    audio.pan.leftToLeft[0] = c.panTarget;
    const Block ramped = Capture(fixture.Render());

    const float a = dsp.GetAmp().gainA.GetLane(0);
    const float b = dsp.GetAmp().gainB.GetLane(0);
    const float p = dsp.GetPan().gain[PanOutputDspState::kLeftToLeft].GetLane(0);
    // Each increment is one unit in the last place of the larger magnitude
    // short of the slope: 64 frames end within about 64 such units.
    EXPECT_NEAR(a, c.levelTarget, 2e-5f);
    EXPECT_NEAR(b, c.secondGain, 2e-5f);
    EXPECT_NEAR(p, c.panTarget, 2e-5f);
    // Never past the target.
    EXPECT_LE((a - c.levelTarget) * (c.startLevel < c.levelTarget ? 1.0f : -1.0f), 0.0f);
    // The factor turns the comparison round for falling gains. With a target of 0.5 it is -1, so
    // (b - 0.5) * -1 <= 0 holds only while b has not dropped below 0.5.
    EXPECT_LE((b - c.secondGain) * (1.0f < c.secondGain ? 1.0f : -1.0f), 0.0f);
    // All three gains multiply the sample. In the Rising case the block ends near x * 0.8 * 0.5 *
    // 0.9 = x * 0.36.
    EXPECT_NEAR(ramped.left[kFrames - 1], x * c.levelTarget * c.secondGain * c.panTarget, 1e-4f);
    // The first frame has moved by one step only.
    EXPECT_NEAR(ramped.left[0], steady.left[kFrames - 1], std::abs(x) * 0.05f);
}

// LevelOnly leaves the second gain at 1 and the pan at 0.7, so it also checks that gains already
// at their targets do not move while the level ramps.
INSTANTIATE_TEST_SUITE_P(Cases, Tessal8VoiceDspRampTest,
                         ::testing::Values(RampCase{"Rising", 0.2f, 0.8f, 0.5f, 0.4f, 0.9f},
                                           RampCase{"Falling", 0.9f, 0.1f, 0.25f, 1.0f, 0.3f},
                                           RampCase{"LevelOnly", 0.5f, 0.6f, 1.0f, 0.7f, 0.7f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RampRuleCase {
    const char* name;
    float start;
    float target;
    // True when the gain must jump to the target with a step of zero, false when it must ramp
    // there.
    bool takenAtOnce;
};

class Tessal8VoiceDspRampRuleTest : public Tessal8VoiceDspTest, public ::testing::WithParamInterface<RampRuleCase> {};

// A change that is too small to spread over a block has no usable step, so the gain takes the
// target directly. Otherwise the gain would never arrive.
TEST_P(Tessal8VoiceDspRampRuleTest, EqualAndTinyChangesAreTakenAtOnce)
{
    const RampRuleCase& c = GetParam();
    Tessal8VoiceFixture fixture;
    LaneSound sound = Constant();
    sound.startLevel = sound.levelTarget = c.start;
    Voice* voice = fixture.Start(sound);
    SoundingVoiceVector& vector = *voice->GetVector();
    Tessal8VoiceTestPatch::AudioRate(vector).amp.levelTarget[0] = c.target;
    fixture.Render();
    const VoiceAmpDspState& amp = Tessal8VoiceTestPatch::Dsp(vector).GetAmp();
    // A value taken at once is compared exactly, because no sum of steps lies between it and the
    // target.
    if (c.takenAtOnce) {
        EXPECT_EQ(amp.stepA.GetLane(0), 0.0f);
        EXPECT_EQ(amp.gainA.GetLane(0), c.target);
    } else {
        // For the Quarter case the slope is 0.25 / 64 = 0.00390625. The step must be a little
        // smaller than that, since the shortfall is what keeps rounding from carrying the ramp
        // past its target.
        const float slope = (c.target - c.start) / kFrames;
        EXPECT_GT(std::abs(amp.stepA.GetLane(0)), 0.0f);
        EXPECT_LT(std::abs(amp.stepA.GetLane(0)), std::abs(slope));
        EXPECT_NEAR(amp.stepA.GetLane(0), slope, std::abs(slope) * 1e-4f);
    }
}

// Floats just above 0.5 lie about 5.96e-8 apart. Sixty such units make 3.58e-6, or 5.6e-8 per
// frame, which is less than one unit, so nothing remains of the step and the change is taken at
// once.
INSTANTIATE_TEST_SUITE_P(Cases, Tessal8VoiceDspRampRuleTest,
                         ::testing::Values(RampRuleCase{"Equal", 0.5f, 0.5f, true},
                                           RampRuleCase{"OneUnitAbove", 0.5f, std::nextafter(0.5f, 1.0f), true},
                                           RampRuleCase{"SixtyUnitsBelow", 0.5f, 0.5f - 60.0f * 5.96e-8f, true},
                                           RampRuleCase{"Quarter", 0.5f, 0.75f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Moves a value in each stage, then renders blocks without new values. A step left over from the
// ramp would carry the gains beyond their targets, so the steps must drop to zero while the values
// stay exactly where they ended.
TEST_F(Tessal8VoiceDspTest, RampsStopOnTheFirstBlockWithoutNewValuesAndStayStopped)
{
    Tessal8VoiceFixture fixture;
    fixture.UseFilter(kLowPass4Pole);
    LaneSound sound = Sine();
    sound.startLevel = sound.levelTarget = 0.2f;
    Voice* voice = fixture.Start(sound);
    SoundingVoiceVector& vector = *voice->GetVector();
    const Tessal8VoiceDsp& dsp = Tessal8VoiceTestPatch::Dsp(vector);
    fixture.Render();

    Tessal8VoiceAudioRateParams& audio = Tessal8VoiceTestPatch::AudioRate(vector);
    audio.amp.levelTarget[0] = 0.8f;
    audio.amp.secondGainTarget[0] = 0.5f;
    audio.pan.leftToRight[0] = 0.25f;
    // This asks for one and a half sample frames per output frame. The product is formed before
    // the division, which keeps the integer arithmetic from rounding 3 / 2 down to 1.
    audio.oscillator.targetIncrement[0] = PcmOscDsp::kOneFrame * 3 / 2;
    fixture.patch.GetFilterModel()->GetInputTrim().SetValue(ParameterValue(std::int32_t{5000}), Object::DIRECT);
    fixture.Render();
    // The count is 1 after a block with new values and drops to 0 on the next block without them,
    // where it then stays.
    EXPECT_EQ(vector.GetDspHolder().holdCount, 1);
    EXPECT_GT(dsp.GetAmp().stepA.GetLane(0), 0.0f);
    EXPECT_NE(dsp.GetOscillator().GetIncrementStep(0), 0);
    EXPECT_NE(dsp.GetFilter().GetDsp()->GetInputGain().increment.GetLane(0), 0.0f);
    const float a = dsp.GetAmp().gainA.GetLane(0);
    const float b = dsp.GetAmp().gainB.GetLane(0);
    const float pan = dsp.GetPan().gain[PanOutputDspState::kLeftToRight].GetLane(0);
    const float trim = dsp.GetFilter().GetDsp()->GetInputGain().value.GetLane(0);
    // The oscillator's increment is an integer and lands exactly on its target, so it is compared
    // without a tolerance, unlike the gains.
    EXPECT_EQ(dsp.GetOscillator().GetIncrement(0), PcmOscDsp::kOneFrame * 3 / 2);

    for (int block = 0; block < 3; ++block) {
        fixture.Render(false);
        EXPECT_EQ(vector.GetDspHolder().holdCount, 0);
        EXPECT_EQ(dsp.GetAmp().stepA.GetLane(0), 0.0f);
        EXPECT_EQ(dsp.GetAmp().stepB.GetLane(0), 0.0f);
        EXPECT_EQ(dsp.GetPan().step[PanOutputDspState::kLeftToRight].GetLane(0), 0.0f);
        EXPECT_EQ(dsp.GetOscillator().GetIncrementStep(0), 0);
        EXPECT_EQ(dsp.GetFilter().GetDsp()->GetInputGain().increment.GetLane(0), 0.0f);
        // The values hold where the last ramp left them.
        EXPECT_EQ(dsp.GetAmp().gainA.GetLane(0), a);
        EXPECT_EQ(dsp.GetAmp().gainB.GetLane(0), b);
        EXPECT_EQ(dsp.GetPan().gain[PanOutputDspState::kLeftToRight].GetLane(0), pan);
        EXPECT_EQ(dsp.GetFilter().GetDsp()->GetInputGain().value.GetLane(0), trim);
        EXPECT_EQ(dsp.GetOscillator().GetIncrement(0), PcmOscDsp::kOneFrame * 3 / 2);
    }

    // Stopped ramps must start again once new values arrive, here from about 0.8 down to 0.4.
    audio.amp.levelTarget[0] = 0.4f;
    fixture.Render();
    EXPECT_EQ(vector.GetDspHolder().holdCount, 1);
    EXPECT_NEAR(dsp.GetAmp().gainA.GetLane(0), 0.4f, 1e-5f);
}

TEST_F(Tessal8VoiceDspTest, AZeroMaskLaneRampsItsLevelToZeroWithinOneBlock)
{
    Tessal8VoiceFixture fixture;
    LaneSound sound = Constant();
    sound.startLevel = sound.levelTarget = 0.8f;
    Voice* voice = fixture.Start(sound);
    SoundingVoiceVector& vector = *voice->GetVector();
    const Block before = Capture(fixture.Render());
    // The level target is still 0.8. The mask alone sends the lane to zero, and it does so through
    // a ramp, not a cut.
    Tessal8VoiceTestPatch::AudioRate(vector).amp.zeroMask[0] = kAllOnes;
    const Block after = Capture(fixture.Render());
    const float a = Tessal8VoiceTestPatch::Dsp(vector).GetAmp().gainA.GetLane(0);
    // The step is slightly short of the slope, so the level may end a tiny amount above zero, but
    // it must not turn negative.
    EXPECT_GE(a, 0.0f);
    EXPECT_LT(a, 1e-5f);
    EXPECT_LT(std::abs(after.left[kFrames - 1]), Peak(before) * 1e-4f);
    // One step takes off 1/64 of the level, so the first frame should still be at about 98
    // percent. A sudden cut would fail here.
    EXPECT_GT(std::abs(after.left[0]), Peak(before) * 0.9f);
}

// Starts a second voice in a vector that is already sounding. The new lane must get its start
// values with no steps, while gains, steps and position of the first lane stay untouched.
TEST_F(Tessal8VoiceDspTest, ANewLaneStartsAtItsStartValuesWithoutARampAndLeavesTheOthers)
{
    Tessal8VoiceFixture fixture;
    Voice* first = fixture.Start(Sine());
    SoundingVoiceVector& vector = *first->GetVector();
    Tessal8VoiceAudioRateParams& audio = Tessal8VoiceTestPatch::AudioRate(vector);
    audio.amp.levelTarget[0] = 0.3f;
    audio.pan.leftToLeft[0] = 0.5f;
    fixture.Render();
    const Tessal8VoiceDsp& dsp = Tessal8VoiceTestPatch::Dsp(vector);
    // These are copies, because dsp refers to the live state that starting the second voice is
    // about to change.
    const VoiceAmpDspState amp = dsp.GetAmp();
    const PanOutputDspState pan = dsp.GetPan();

    LaneSound sound = Sine(1.25);
    sound.startLevel = 0.35f;
    sound.levelTarget = 0.9f;
    sound.secondGain = 0.5f;
    sound.leftToLeft = 0.6f;
    sound.leftToRight = 0.4f;
    sound.rightToLeft = 0.2f;
    sound.rightToRight = 0.7f;
    Voice* second = fixture.Start(sound, 64);
    ASSERT_EQ(second->GetVector(), &vector);
    const int lane = second->GetVectorLane();
    ASSERT_EQ(lane, 1);

    // No block has been rendered since the start, so these values were set by starting the voice.
    // The level stands at its start value of 0.35 and not at the target of 0.9, and the second
    // gain at 1 and not at 0.5.
    EXPECT_EQ(dsp.GetAmp().gainA.GetLane(lane), 0.35f);
    EXPECT_EQ(dsp.GetAmp().gainB.GetLane(lane), 1.0f);
    EXPECT_EQ(dsp.GetAmp().stepA.GetLane(lane), 0.0f);
    EXPECT_EQ(dsp.GetAmp().stepB.GetLane(lane), 0.0f);
    // The pan has no separate start values, so the new lane stands at its targets straight away.
    const float targets[4] = {0.6f, 0.4f, 0.2f, 0.7f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dsp.GetPan().gain[i].GetLane(lane), targets[i]);
        EXPECT_EQ(dsp.GetPan().step[i].GetLane(lane), 0.0f);
        EXPECT_EQ(dsp.GetPan().gain[i].GetLane(0), pan.gain[i].GetLane(0));
        EXPECT_EQ(dsp.GetPan().step[i].GetLane(0), pan.step[i].GetLane(0));
    }
    EXPECT_EQ(dsp.GetAmp().gainA.GetLane(0), amp.gainA.GetLane(0));
    EXPECT_EQ(dsp.GetAmp().stepA.GetLane(0), amp.stepA.GetLane(0));
    EXPECT_EQ(dsp.GetOscillator().GetPosition(lane), 0u);
    // Lane 0 has already played a block, and starting its neighbour must not rewind it.
    EXPECT_GT(dsp.GetOscillator().GetPosition(0), 0u);
}

// ----- The chain -----

class Tessal8VoiceDspFilterlessTest : public Tessal8VoiceDspTest, public ::testing::WithParamInterface<bool> {};

// Runs a separate oscillator on the same parameters and applies the level and pan by hand. If
// anything else stood between oscillator and amplifier, the two would differ.
TEST_P(Tessal8VoiceDspFilterlessTest, WithoutAFilterDspTheOscillatorGoesStraightToTheAmplifier)
{
    Tessal8VoiceFixture fixture;
    // The two cases are no filter model at all and a model of type 0. Both must leave the filter
    // stage without a DSP.
    if (GetParam())
        fixture.UseFilter(0);  // the bypass: a model without a DSP
    LaneSound sound = Sine(0.87);
    sound.startLevel = sound.levelTarget = 0.5f;
    sound.secondGain = 1.0f;
    sound.leftToLeft = 0.8f;
    sound.leftToRight = 0.3f;
    Voice* voice = fixture.Start(sound);
    SoundingVoiceVector& vector = *voice->GetVector();
    EXPECT_EQ(Tessal8VoiceTestPatch::Dsp(vector).GetFilter().GetDsp(), nullptr);

    auto reference = std::make_unique<PcmOscDsp>();
    reference->StartLanes(Tessal8VoiceTestPatch::AudioRate(vector).oscillator, LaneMaskOfLane(0));
    // Collected after the level but before the pan, and over all three blocks, because the lane
    // peak checked at the end covers them together.
    float peak = 0.0f;
    for (int block = 0; block < 3; ++block) {
        alignas(16) Float4 signal[kFrames];
        // One reference render per fixture render keeps the two oscillators at the same position.
        reference->RenderMono(Tessal8VoiceTestPatch::AudioRate(vector).oscillator, signal, LaneMaskOfLane(0));
        const Block rendered = Capture(fixture.Render());
        for (int f = 0; f < kFrames; ++f) {
            // The level of 0.5 is applied here and the pan below, so a signal of 1 should give 0.4
            // on the left and 0.15 on the right.
            const float x = signal[f].GetLane(0) * 0.5f;
            peak = std::max(peak, std::abs(x));
            EXPECT_NEAR(rendered.left[static_cast<std::size_t>(f)], x * 0.8f, 1e-6f);
            EXPECT_NEAR(rendered.right[static_cast<std::size_t>(f)], x * 0.3f, 1e-6f);
        }
    }
    // The ring holds the amplifier's largest output of each block.
    EXPECT_FLOAT_EQ(vector.GetLanePeak(0), peak);
}

INSTANTIATE_TEST_SUITE_P(Models, Tessal8VoiceDspFilterlessTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Bypass" : "NoModel"); });

// Compares a vector with one freed lane to a fixture that never had the second voice. Start flags
// are raised on lanes without a voice, and these must neither sound nor move, yet the flags must
// be cleared.
TEST_F(Tessal8VoiceDspTest, InactiveLanesContributeNothingAndTheStartMaskIsEmptyAfterEveryBlock)
{
    Tessal8VoiceFixture solo;
    solo.Start(Sine());
    Tessal8VoiceFixture fixture;
    Voice* kept = fixture.Start(Sine());
    Voice* freed = fixture.Start(Sine(1.5), 67);
    SoundingVoiceVector& vector = *kept->GetVector();
    ASSERT_EQ(freed->GetVector(), &vector);
    const int freedLane = freed->GetVectorLane();
    // Both fixtures render this block, so the kept voice and the solo voice are at the same
    // position when the comparison begins.
    solo.Render();
    fixture.Render();
    fixture.pool.FreeVoice(*freed);
    ASSERT_FALSE(vector.IsLaneActive(freedLane));
    const Tessal8VoiceDsp& dsp = Tessal8VoiceTestPatch::Dsp(vector);
    const std::uint64_t freedPosition = dsp.GetOscillator().GetPosition(freedLane);

    Tessal8VoiceAudioRateParams& audio = Tessal8VoiceTestPatch::AudioRate(vector);
    for (int block = 0; block < 3; ++block) {
        // One flag goes to the freed lane and one to lane 3, which has never held a voice. They
        // are raised again before each block, as rendering clears them.
        audio.startMask[freedLane] = kAllOnes;
        audio.startMask[3] = kAllOnes;
        const Block expected = Capture(solo.Render());
        const Block rendered = Capture(fixture.Render());
        ExpectBlocksNear(rendered, expected, 1e-6f);
        EXPECT_EQ(audio.GetStartLanes(), 0u);
        // The words are checked one by one as well, so that the test does not rest on
        // GetStartLanes alone.
        for (std::uint32_t word : audio.startMask)
            EXPECT_EQ(word, 0u);
    }
    // Inactive lanes are not restarted either.
    EXPECT_EQ(dsp.GetOscillator().GetPosition(freedLane), freedPosition);
}

TEST_F(Tessal8VoiceDspTest, OneStereoLaneMakesTheWholeVectorStereo)
{
    // Lane 0: mono, hard left. Lane 1: a stereo sample silent on the left,
    // its right channel sent only to the right.
    std::vector<std::int16_t> stereoWords = MakeSineWords(kSampleFrames, 60, 2);
    // Stereo words are interleaved with the left channel at even positions. Clearing these leaves
    // sound only in the right channel.
    for (int f = 0; f < kSampleFrames; ++f)
        stereoWords[static_cast<std::size_t>(2 * f)] = 0;
    LaneSound mono = Sine();
    mono.leftToLeft = 1.0f;
    mono.leftToRight = 0.0f;
    LaneSound stereo;
    stereo.words = stereoWords.data();
    stereo.frames = kSampleFrames;
    stereo.channels = 2;
    // The mono lane sends nothing to the right and this lane sends only its right channel there.
    // Sound on the right can therefore come only from the stereo sample's second channel.
    stereo.leftToLeft = stereo.leftToRight = stereo.rightToLeft = 0.0f;
    stereo.rightToRight = 1.0f;

    Tessal8VoiceFixture solo;
    solo.Start(mono);
    Tessal8VoiceFixture fixture;
    Voice* first = fixture.Start(mono);
    Voice* second = fixture.Start(stereo, 64);
    ASSERT_EQ(second->GetVector(), first->GetVector());
    // The stereo voice sits in lane 1, so its bit is 1 << 1 = 0x2.
    EXPECT_EQ(Tessal8VoiceTestPatch::AudioRate(*first->GetVector()).GetStereoLanes(), 0x2u);

    for (int block = 0; block < 3; ++block) {
        const Block expected = Capture(solo.Render());
        const Block rendered = Capture(fixture.Render());
        // The mono lane sounds as it does alone; the stereo lane's right
        // channel is heard, which only the stereo pass renders.
        for (int f = 0; f < kFrames; ++f)
            ASSERT_NEAR(rendered.left[static_cast<std::size_t>(f)], expected.left[static_cast<std::size_t>(f)], 1e-6f);
        float right = 0.0f;
        for (float value : rendered.right)
            right = std::max(right, std::abs(value));
        EXPECT_GT(right, 0.05f);
    }
}

class Tessal8VoiceDspRestartTest : public Tessal8VoiceDspTest, public ::testing::WithParamInterface<int> {};

// Raising the start flag by hand must bring back the first block of the note. With the low-pass,
// leftover filter memory would show up as a difference, so the filter has to restart together with
// the oscillator.
TEST_P(Tessal8VoiceDspRestartTest, ARestartedLaneSoundsLikeTheNotesFirstBlockAgain)
{
    Tessal8VoiceFixture fixture;
    fixture.UseFilter(GetParam());
    LaneSound sound = Sine(1.0);
    sound.leftToLeft = 0.9f;
    sound.leftToRight = 0.4f;
    Voice* voice = fixture.Start(sound);
    SoundingVoiceVector& vector = *voice->GetVector();
    const Block first = Capture(fixture.Render());
    for (int block = 0; block < 5; ++block)
        fixture.Render();
    // Six blocks at speed 1 have moved the lane to about frame 384. This makes sure that the
    // position of 64 found below comes from the restart.
    EXPECT_NE(Tessal8VoiceTestPatch::Dsp(vector).GetOscillator().GetPosition(0), 64u);

    Tessal8VoiceTestPatch::AudioRate(vector).startMask[0] = kAllOnes;
    const Block restarted = Capture(fixture.Render());
    ExpectBlocksNear(restarted, first, 1e-5f);
    // The lane went back to 0 and then played one block of 64 frames.
    EXPECT_EQ(Tessal8VoiceTestPatch::Dsp(vector).GetOscillator().GetPosition(0), 64u);
}

INSTANTIATE_TEST_SUITE_P(Filters, Tessal8VoiceDspRestartTest, ::testing::Values(0, kLowPass4Pole),
                         [](const auto& info) { return std::string(info.param == 0 ? "Bypass" : "LowPass4Pole"); });

TEST_F(Tessal8VoiceDspTest, AChordSoundsTheSameWithAndWithoutALaneCopy)
{
    // The same chord in two engines: at block 4 two voices of the first
    // vector end; in the second engine compaction then moves the other
    // vector's two voices into the freed lanes. Levels and the cutoff move
    // every block, so every ramp runs across the move.
    Tessal8VoiceFixture plain;
    Tessal8VoiceFixture compacted;
    const int notes[6] = {48, 55, 60, 64, 67, 71};
    std::vector<Voice*> voices[2];
    Tessal8VoiceFixture* fixtures[2] = {&plain, &compacted};
    for (int e = 0; e < 2; ++e) {
        fixtures[e]->UseFilter(kLowPass4Pole);
        FilterBase& model = *fixtures[e]->patch.GetFilterModel();
        model.GetResonance().SetValue(ParameterValue(std::int32_t{6000}), Object::DIRECT);
        for (int i = 0; i < 6; ++i) {
            // Twelve notes double the speed: note 48 gives 2^-1 = 0.5, and note 60 gives 1.
            LaneSound sound = Sine(std::exp2((notes[i] - 60) / 12.0));
            sound.startLevel = 0.3f;
            sound.leftToLeft = 0.2f + 0.1f * static_cast<float>(i);
            sound.leftToRight = 0.8f - 0.1f * static_cast<float>(i);
            voices[e].push_back(fixtures[e]->Start(sound, notes[i]));
        }
    }
    // Six voices fill one vector of four lanes and put two into a second.
    ASSERT_EQ(plain.patch.GetVoiceList(0).GetCount(), 2u);

    float peak = 0.0f;
    for (int block = 0; block < 16; ++block) {
        if (block == 4) {
            for (int e = 0; e < 2; ++e) {
                // Voices 1 and 3 sit in the first vector, so two of its lanes become free, just
                // enough for voices 4 and 5 from the second. Both fixtures free them, but only one
                // is compacted.
                fixtures[e]->pool.FreeVoice(*voices[e][1]);
                fixtures[e]->pool.FreeVoice(*voices[e][3]);
            }
            compacted.pool.CompactVoiceVectors(compacted.patch.GetVoiceList(0));
            ASSERT_EQ(compacted.patch.GetVoiceList(0).GetCount(), 1u);
            // A moved voice must report its new vector, since the loop below finds voices and
            // lanes through the vectors.
            ASSERT_EQ(voices[1][4]->GetVector(), voices[1][0]->GetVector());
            ASSERT_EQ(voices[1][5]->GetVector(), voices[1][0]->GetVector());
        }
        Block rendered[2];
        for (int e = 0; e < 2; ++e) {
            Tessal8VoiceFixture& f = *fixtures[e];
            f.patch.GetFilterModel()->GetFrequency().SetValue(ParameterValue(std::int32_t{block % 2 ? 6000 : 9000}),
                                                              Object::DIRECT);
            for (SoundingVoiceVector* vector = f.patch.GetVoiceList(0).GetFirst(); vector != nullptr;
                 vector = VoiceVectorList::GetNext(vector)) {
                for (int lane = 0; lane < 4; ++lane) {
                    // The level depends on the note and not on the lane, because after the move
                    // the same voice has different lanes in the two fixtures. Note 67 gives 67 % 7
                    // = 4, so 0.24 on even blocks and 0.54 on odd ones.
                    if (const Voice* voice = vector->GetVoice(lane))
                        Tessal8VoiceTestPatch::AudioRate(*vector).amp.levelTarget[lane] =
                            0.2f + 0.01f * static_cast<float>(voice->GetNote() % 7) + (block % 2 ? 0.3f : 0.0f);
                }
            }
            rendered[e] = Capture(f.Render());
        }
        peak = std::max(peak, Peak(rendered[0]));
        ExpectBlocksNear(rendered[1], rendered[0], 1e-5f);
    }
    // Two silent outputs would also match, so the chord must have been audible.
    EXPECT_GT(peak, 0.02f);
}

// When the source has no filter DSP there is no state to copy, so the moved lane must take its
// filter values from the parameter block instead, once, at the next render.
TEST_F(Tessal8VoiceDspTest, AMovedLaneWhoseFilterStateCannotBeCopiedStartsFromTheFilterBlock)
{
    Tessal8VoiceFixture fixture;
    fixture.UseFilter(kLowPass4Pole);
    Voice* voice = fixture.Start(Sine());
    SoundingVoiceVector& vector = *voice->GetVector();
    fixture.Render();
    Tessal8VoiceDsp& dsp = Tessal8VoiceTestPatch::Dsp(vector);
    const FilterDspBase& filter = *dsp.GetFilter().GetDsp();
    const float kept = filter.GetInputGain().value.GetLane(0);

    // A DSP without a filter DSP hands lane 0 over into lane 1.
    auto storage = std::make_unique<std::array<unsigned char, sizeof(Tessal8VoiceDsp)>>();
    const Tessal8VoiceDsp& unfiltered = *Tessal8VoiceDsp::Create(storage->data());
    // Lane 1 of the sounding DSP receives lane 0 of one that has no filter. This leaves lane 1
    // waiting for a filter start.
    dsp.CopyLane(1, 0, unfiltered);
    FilterBaseAudioRateParams& block = *Tessal8VoiceTestPatch::AudioRate(vector).filter.GetBlock();
    // A single argument fills all four lanes, so lane 0 is offered 0.25 too. It must keep its old
    // value, as this render brings no new values and lane 0 was not moved.
    block.inputTrim = Float4(0.25f);
    fixture.Render(false);
    EXPECT_EQ(filter.GetInputGain().value.GetLane(1), 0.25f);
    EXPECT_EQ(filter.GetInputGain().value.GetLane(0), kept);

    // Started once: later blocks leave it to the ramps.
    block.inputTrim = Float4(0.5f);
    fixture.Render(false);
    EXPECT_EQ(filter.GetInputGain().value.GetLane(1), 0.25f);
}

// ----- Several vectors at a time -----

// Which of the 19 voices (vectors of 4, 4, 4, 4 and 3 lanes) play a stereo
// sample.
enum class RunChannels { Mono, Stereo, MonoAndStereo };

struct RunCase {
    const char* name;
    // With 0 the test does not call UseFilter, so the voices play without a filter model.
    int filterType;
    RunChannels channels;
};

class Tessal8VoiceDspRunTest : public Tessal8VoiceDspTest, public ::testing::WithParamInterface<RunCase> {};

// The fixture's block steps, with the patch's vectors rendered by one
// ProcessBlocks call.
const VoiceOutputBuses::Slot& RenderAsRun(Tessal8VoiceFixture& fixture, bool newValues)
{
    fixture.buses.ClearWrittenFlags();
    if (newValues)
        fixture.blockCount.Advance();
    std::vector<SoundingVoiceVector*> vectors;
    for (SoundingVoiceVector* vector = fixture.patch.GetVoiceList(0).GetFirst(); vector != nullptr;
         vector = VoiceVectorList::GetNext(vector)) {
        // Without new values neither the block count nor the stamps move, and the filter
        // parameters are not updated. Both ways of rendering have to agree on this, or the ramps
        // would differ.
        if (newValues) {
            fixture.patch.UpdateFilter(*vector);
            vector->SetStamp(fixture.blockCount.Get());
        }
        vectors.push_back(vector);
    }
    const VoiceRenderTarget target{&fixture.buses, 0, fixture.blockCount.Get()};
    // The first vector's DSP carries out the run for all of them, so the list must hold at least
    // one vector.
    Tessal8VoiceTestPatch::Dsp(*vectors[0]).ProcessBlocks(vectors.data(), static_cast<int>(vectors.size()), target);
    return fixture.buses.Get(0, 0);
}

// Walks both lists in step and compares peaks, gains and steps bit for bit. A difference too small
// to hear still counts, since it could grow in later blocks.
void ExpectSameVectors(Tessal8VoiceFixture& actual, Tessal8VoiceFixture& expected)
{
    SoundingVoiceVector* a = actual.patch.GetVoiceList(0).GetFirst();
    SoundingVoiceVector* e = expected.patch.GetVoiceList(0).GetFirst();
    for (; a != nullptr && e != nullptr; a = VoiceVectorList::GetNext(a), e = VoiceVectorList::GetNext(e)) {
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(a->GetLanePeak(lane), e->GetLanePeak(lane)) << "lane " << lane;
        const Tessal8VoiceDsp& actualDsp = Tessal8VoiceTestPatch::Dsp(*a);
        const Tessal8VoiceDsp& expectedDsp = Tessal8VoiceTestPatch::Dsp(*e);
        ASSERT_EQ(std::memcmp(&actualDsp.GetAmp(), &expectedDsp.GetAmp(), sizeof(VoiceAmpDspState)), 0);
        ASSERT_EQ(std::memcmp(&actualDsp.GetPan(), &expectedDsp.GetPan(), sizeof(PanOutputDspState)), 0);
    }
    // The loop stops at the end of the shorter list. Both pointers must be null here, or one
    // fixture has more vectors than the other.
    ASSERT_EQ(a, nullptr);
    ASSERT_EQ(e, nullptr);
}

// Renders the same 19 voices vector by vector in one fixture and as a single run in the other. The
// samples and the state left behind must be identical, not merely close.
TEST_P(Tessal8VoiceDspRunTest, RenderingVectorsTogetherGivesExactlyTheSingleRenders)
{
    const RunCase& c = GetParam();
    const std::vector<std::int16_t> stereoWords = MakeSineWords(kSampleFrames, 52, 2);
    Tessal8VoiceFixture single(24);
    Tessal8VoiceFixture together(24);
    Tessal8VoiceFixture* fixtures[2] = {&single, &together};
    std::vector<Voice*> voices[2];
    for (int e = 0; e < 2; ++e) {
        if (c.filterType != 0) {
            fixtures[e]->UseFilter(c.filterType);
            fixtures[e]->patch.GetFilterModel()->GetResonance().SetValue(ParameterValue(std::int32_t{8000}),
                                                                        Object::DIRECT);
        }
        for (int i = 0; i < 19; ++i) {
            // The speeds go from 2^-1 = 0.5 for voice 0 to 2^1 = 2 for voice 18, so neighbouring
            // lanes read the sample at different rates.
            LaneSound sound = Sine(std::exp2((i - 9) / 9.0));
            // Stereo in the second and fourth vectors only, or in all.
            const bool stereo = c.channels == RunChannels::Stereo ? i % 3 == 0
                                : c.channels == RunChannels::MonoAndStereo ? i == 5 || i == 13
                                                                            : false;
            if (stereo) {
                sound.words = stereoWords.data();
                sound.channels = 2;
            }
            sound.startLevel = 0.1f + 0.04f * static_cast<float>(i);
            sound.leftToLeft = 0.1f * static_cast<float>(i % 9);
            sound.rightToRight = 1.0f - 0.1f * static_cast<float>(i % 9);
            sound.rightToLeft = 0.3f;
            voices[e].push_back(fixtures[e]->Start(sound, 30 + 3 * i));
            ASSERT_NE(voices[e].back(), nullptr);
        }
    }
    ASSERT_EQ(single.patch.GetVoiceList(0).GetCount(), 5u);

    float loudest = 0.0f;
    for (int block = 0; block < 24; ++block) {
        SCOPED_TRACE(block);
        // Lanes fall silent on the way.
        if (block == 6 || block == 13) {
            for (int e = 0; e < 2; ++e) {
                // Voices 2 and 17 end at block 6, voices 9 and 6 at block 13. They belong to four
                // different vectors, and each of these keeps other voices, so the run still has
                // five vectors but with gaps in their lanes.
                fixtures[e]->pool.FreeVoice(*voices[e][block == 6 ? 2 : 9]);
                fixtures[e]->pool.FreeVoice(*voices[e][block == 6 ? 17 : 6]);
            }
        }
        // Every third block brings no new values: the ramps stop, then hold.
        const bool newValues = block % 3 != 2;
        const VoiceOutputBuses::Slot* slots[2];
        for (int e = 0; e < 2; ++e) {
            Tessal8VoiceFixture& f = *fixtures[e];
            // Without a filter there is no model to set. Otherwise the cutoff jumps between two
            // values, so that the filter has something to ramp.
            if (FilterBase* model = f.patch.GetFilterModel())
                model->GetFrequency().SetValue(ParameterValue(std::int32_t{block % 2 ? 5000 : 9500}), Object::DIRECT);
            for (SoundingVoiceVector* vector = f.patch.GetVoiceList(0).GetFirst(); vector != nullptr;
                 vector = VoiceVectorList::GetNext(vector)) {
                for (int lane = 0; lane < 4; ++lane)
                    Tessal8VoiceTestPatch::AudioRate(*vector).amp.levelTarget[lane] =
                        0.3f + 0.1f * static_cast<float>(lane) + (block % 2 ? 0.4f : 0.0f);
            }
            // Each fixture has its own buses, so the first slot stays as it is while the second
            // fixture renders.
            slots[e] = e == 0 ? &f.Render(newValues) : &RenderAsRun(f, newValues);
        }
        ASSERT_EQ(slots[1]->written, slots[0]->written);
        // An exact match also fixes the order in which vectors are added to the slot, because
        // float sums depend on their order.
        ASSERT_EQ(std::memcmp(slots[1]->frames, slots[0]->frames, sizeof slots[0]->frames), 0);
        ExpectSameVectors(together, single);
        loudest = std::max(loudest, Peak(Capture(*slots[0])));
    }
    EXPECT_GT(loudest, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Cases, Tessal8VoiceDspRunTest,
                         ::testing::Values(RunCase{"DravnikMono", 6, RunChannels::Mono},
                                           RunCase{"DravnikStereo", 6, RunChannels::Stereo},
                                           RunCase{"DravnikMonoAndStereo", 6, RunChannels::MonoAndStereo},
                                           RunCase{"LowPass4PoleMonoAndStereo", kLowPass4Pole,
                                                   RunChannels::MonoAndStereo},
                                           RunCase{"BypassMono", 0, RunChannels::Mono}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run may name the same vector twice. Its second block continues from the state its first one
// leaves, so the run must not render both side by side.
TEST_F(Tessal8VoiceDspTest, AVectorGivenTwiceInARunRendersItsBlocksInTurn)
{
    Tessal8VoiceFixture single;
    Tessal8VoiceFixture together;
    for (Tessal8VoiceFixture* fixture : {&single, &together}) {
        fixture->UseFilter(6);
        // Six voices make two vectors, with four lanes in use in the first and two in the second.
        for (int i = 0; i < 6; ++i)
            fixture->Start(Sine(1.0 + 0.1 * i), 50 + i);
    }
    for (int block = 0; block < 4; ++block) {
        SCOPED_TRACE(block);
        SoundingVoiceVector* runs[2][3];
        for (int e = 0; e < 2; ++e) {
            Tessal8VoiceFixture& f = e == 0 ? single : together;
            f.buses.ClearWrittenFlags();
            f.blockCount.Advance();
            SoundingVoiceVector* first = f.patch.GetVoiceList(0).GetFirst();
            SoundingVoiceVector* second = VoiceVectorList::GetNext(first);
            for (SoundingVoiceVector* vector : {first, second}) {
                f.patch.UpdateFilter(*vector);
                vector->SetStamp(f.blockCount.Get());
            }
            // The order is first, second, first, so the repeat comes after another vector and not
            // directly behind its first entry.
            runs[e][0] = runs[e][2] = first;
            runs[e][1] = second;
        }
        const VoiceRenderTarget singleTarget{&single.buses, 0, single.blockCount.Get()};
        // Three single calls in the same order give the expected result. They share one block
        // count, just like the run.
        for (SoundingVoiceVector* vector : runs[0])
            Tessal8VoiceTestPatch::Dsp(*vector).ProcessBlock(*vector, singleTarget);
        const VoiceRenderTarget target{&together.buses, 0, together.blockCount.Get()};
        Tessal8VoiceTestPatch::Dsp(*runs[1][0]).ProcessBlocks(runs[1], 3, target);
        ASSERT_EQ(std::memcmp(together.buses.Get(0, 0).frames, single.buses.Get(0, 0).frames,
                              sizeof single.buses.Get(0, 0).frames), 0);
        ExpectSameVectors(together, single);
    }
}

// ----- Every filter model, the bus guard, no allocation -----

TEST_F(Tessal8VoiceDspTest, EveryFilterModelRendersFiniteSoundThroughItsDsp)
{
    for (int type = 0; type < 16; ++type) {
        SCOPED_TRACE(type);
        Tessal8VoiceFixture fixture;
        fixture.UseFilter(type);
        LaneSound sound = Sine(1.3);
        Voice* voice = fixture.Start(sound);
        fixture.Start(sound, 62);
        const Tessal8VoiceDsp& dsp = Tessal8VoiceTestPatch::Dsp(*voice->GetVector());
        // Type 0 has a model but no DSP. The other types must have one, and the stage reports the
        // chosen type in either case.
        EXPECT_EQ(dsp.GetFilter().GetDsp() != nullptr, type != 0);
        EXPECT_EQ(dsp.GetFilter().GetType(), type);
        for (int block = 0; block < 6; ++block) {
            // Blocks 2 and 5 bring no new values, so each type is checked both while its
            // parameters ramp and while they hold.
            const Block rendered = Capture(fixture.Render(block % 3 != 2));
            for (int f = 0; f < kFrames; ++f) {
                ASSERT_TRUE(std::isfinite(rendered.left[static_cast<std::size_t>(f)]));
                ASSERT_TRUE(std::isfinite(rendered.right[static_cast<std::size_t>(f)]));
            }
        }
    }
}

struct BusCase {
    const char* name;
    std::uint8_t bus;
    // This becomes the first index into the buses, so valid values run from 0 to kThreadCount - 1.
    int group;
    bool mixes;
};

class Tessal8VoiceDspBusTest : public Tessal8VoiceDspTest, public ::testing::WithParamInterface<BusCase> {};

// A slot or group outside the buses must not stop the voice. The vector still renders and records
// its peak, but nothing is mixed.
TEST_P(Tessal8VoiceDspBusTest, AVectorOutsideTheBusAreaRendersButMixesNowhere)
{
    const BusCase& c = GetParam();
    Tessal8VoiceFixture fixture;
    Voice* voice = fixture.Start(Sine());
    SoundingVoiceVector& vector = *voice->GetVector();
    Tessal8VoiceTestPatch::AudioRate(vector).pan.outputBus = c.bus;
    fixture.buses.ClearWrittenFlags();
    // The steps of a render are done by hand here because the target has to name the group of the
    // case. Advance returns the new count, so stamp and target agree.
    vector.SetStamp(fixture.blockCount.Advance());
    const VoiceRenderTarget target{&fixture.buses, c.group, fixture.blockCount.Get()};
    Tessal8VoiceTestPatch::Dsp(vector).ProcessBlock(vector, target);
    // The search covers the whole bus area, so a block that lands in a wrong slot is found too.
    int written = 0;
    for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread)
        for (int slot = 0; slot < VoiceOutputBuses::kSlotCount; ++slot)
            written += fixture.buses.Get(thread, slot).written ? 1 : 0;
    EXPECT_EQ(written, c.mixes ? 1 : 0);
    // Only the mixing case has indices inside the bus area, so only there is the slot looked up.
    if (c.mixes) {
        EXPECT_TRUE(fixture.buses.Get(c.group, c.bus).written);
    }
    EXPECT_GT(vector.GetLanePeak(0), 0.05f);
}

// The counts themselves are the first invalid indices. The last case uses count - 1 for both and
// must still mix, which pins the limit from the other side.
INSTANTIATE_TEST_SUITE_P(Cases, Tessal8VoiceDspBusTest,
                         ::testing::Values(BusCase{"NotSetUp", Tessal8VoiceAudioRateParams::kNoOutputBus, 0, false},
                                           BusCase{"SlotPastTheLast", VoiceOutputBuses::kSlotCount, 1, false},
                                           BusCase{"GroupPastTheLast", 2, VoiceOutputBuses::kThreadCount, false},
                                           BusCase{"NegativeGroup", 2, -1, false},
                                           BusCase{"LastSlotOfLastGroup", VoiceOutputBuses::kSlotCount - 1,
                                                   VoiceOutputBuses::kThreadCount - 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Seven mono voices and one stereo voice fill two vectors, the second with a stereo lane, so both
// kinds of pass run while allocations are counted.
TEST_F(Tessal8VoiceDspTest, ProcessBlockAllocatesNothing)
{
    std::vector<std::int16_t> stereoWords = MakeSineWords(kSampleFrames, 60, 2);
    Tessal8VoiceFixture fixture;
    fixture.UseFilter(kLowPass4Pole);
    for (int i = 0; i < 7; ++i)
        fixture.Start(Sine(1.0 + 0.1 * i), 60 + i);
    LaneSound stereo = Sine();
    stereo.words = stereoWords.data();
    stereo.channels = 2;
    fixture.Start(stereo, 70);
    // Setup and this first block come before the counting scope opens, so what they allocate is
    // not counted.
    fixture.Render();
    Testing::AllocationCountingScope scope;
    // Blocks 1, 4 and 7 come without new values, so holding must do without allocation just as
    // ramping does.
    for (int block = 0; block < 8; ++block)
        fixture.Render(block % 3 != 1);
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace Tessal8VoiceDspTests
} // namespace Quorvane
