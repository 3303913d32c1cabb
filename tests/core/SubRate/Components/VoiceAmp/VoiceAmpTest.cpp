/*
 * Checks the voice amplifier from its velocity curve up to its stored message. One group of tests
 * follows a voice through the control side: StartLane fills a lane's entries in the sub-rate and
 * audio-rate parameters, ProcessSubRate then turns those and the envelope into targets once per
 * block, and ComputeLevel gives the level both rest on. A second group runs ProcessMono and
 * ProcessStereo over blocks of 64 frames, where two ramping gains are applied per lane. The last
 * group stores an amplifier, recalls it into another and compares settings, levels and bytes. The
 * tests share one fixture, whose sub-rate parameters carry state from one call to the next, so the
 * order of calls within a test matters.
 */
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/VoiceAmp/VoiceAmpVelocityCurve.h"
#include "SubRate/Components/VoiceAmp/WaveSeqVoiceAmp.h"
#include "SubRate/Modulation/VelocityGainTable.h"
#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {
namespace VoiceAmpTests {

using Testing::Int;
using Testing::Set;

TEST(VoiceAmpVelocityCurveTest, TableHoldsItsPointsAndTheCurveItsEnds)
{
    // The points include 128, so the table needs at least 129 entries. It is flat at both ends:
    // entries 0 and 2 hold the same gain, and so do 127 and 128.
    const auto& table = VoiceAmpVelocityCurve::GetTable();
    const std::pair<int, float> points[] = {{0, 0.003662f},  {2, 0.003662f},  {16, 0.005814f}, {32, 0.020157f},
                                            {64, 0.132647f}, {96, 0.43563f},  {112, 0.68809f}, {127, 1.0f},
                                            {128, 1.0f}};
    // The points are given to six digits; the table is the one the
    // "Exp.Velocity" source reads, which holds them to nine.
    for (const auto& [index, gain] : points)
        EXPECT_NEAR(table[static_cast<std::size_t>(index)], gain, 5e-7f) << "entry " << index;
    // Addresses are compared, not contents: the curve must hand out the very table of
    // VelocityGainTable, so the two cannot drift apart.
    EXPECT_EQ(&table, &VelocityGainTable::GetEntries());
    // The strict rise is asked for from entry 3 on, because entry 2 still holds the floor value of
    // entry 0, and it stops at 127, because 128 repeats it.
    for (int i = 3; i <= 127; ++i)
        EXPECT_GT(table[static_cast<std::size_t>(i)], table[static_cast<std::size_t>(i - 1)]) << "entry " << i;

    struct Case {
        float velocity;
        float intensity;
        float gain;
    };
    // Intensity moves the reading point away from the top of the table. A positive one reads at
    // 127 - intensity x (127 - velocity): velocity 0 at 0.5 gives 63.5, halfway between entries 63
    // and 64. A negative one mirrors the velocity: 63 at -1 reads entry 64, and 127 at -1 reads
    // entry 0. Intensity 0 gives gain 1, and the last row shows that values beyond both ranges
    // still end at 1.
    const Case cases[] = {
        {127, 1.0f, 1.0f},       {127, 0.0f, 1.0f},       {127, 0.5f, 1.0f},   {0, 1.0f, 0.003662f},
        {0, 0.0f, 1.0f},         {64, 1.0f, 0.132647f},   {0, -1.0f, 1.0f},    {127, -1.0f, 0.003662f},
        {63, -1.0f, 0.132647f},  {0, 0.5f, table[63] + 0.5f * (table[64] - table[63])},
        {200, 3.0f, 1.0f},
    };
    for (const Case& test : cases)
        EXPECT_NEAR(VoiceAmpVelocityCurve::Gain(test.velocity, test.intensity), test.gain, 5e-7f)
            << "velocity " << test.velocity << " intensity " << test.intensity;
}

// The amplifier is a member of the fixture but also a child of the program. Members of a derived
// class are destroyed before those of its base, so the destructor takes the amplifier out of the
// program first.
class VoiceAmpTest : public Testing::VoiceComponentTest {
protected:
    VoiceAmpTest() { program.AddChildObject(&amp); }
    ~VoiceAmpTest() override { program.RemoveChildObjects(program.GetChildIndex(&amp), 1, false); }

    // The flag gives the amplifier its "Velocity Intensity", and 100 is the level it starts with;
    // amplifiers built with false appear in the storing tests.
    WaveSeqVoiceAmp amp{"Amp", true, 100.0f, &context};
    // Holds per-lane state that lasts between blocks, such as the fade factor and the kept curve
    // gains, so a second call continues from the first.
    VoiceAmpSubRateParams subRate;
    VoiceAmpAudioRateParams audioRate;
    // Starts at zero and takes part only once a test points subRate.envelope at it. Without that
    // the level has no envelope factor, which the test of the kept velocity gains relies on.
    ModulatorBaseSubRateParams::Output envelope{};
};

// Each modulation of "Level" multiplies it, clamped to 0 .. 2 after each.
TEST_F(VoiceAmpTest, LevelModulationsMultiplyAndClampAfterEach)
{
    struct Case {
        int level;
        std::vector<std::pair<int, int>> modulations;  // source, intensity
        float expected;
    };
    // Each modulation contributes the factor 1 + intensity x source, with the first source at 1
    // and the second at -0.5. The fifth row is therefore 0.5 x 0.5 x 0.5 x 1.5 = 0.1875, the last
    // factor being 1 + (-1 x -0.5).
    const Case cases[] = {
        {100, {}, 1.0f},
        {60, {{kSecondSourceId, 100}}, 0.3f},                     // (1 - 0.5) x 0.6
        {100, {{kSourceId, 100}, {kSourceId, 100}}, 2.0f},       // 2, then 4 clamped to 2
        {100, {{kSourceId, 100}, {kSecondSourceId, 100}}, 1.0f}, // 2, then 1: the clamp came first
        {50, {{kSecondSourceId, 100}, {kSecondSourceId, 100}, {kSecondSourceId, -100}}, 0.1875f},
        {40, {{kSourceId, -100}, {kSourceId, 100}}, 0.0f},       // 0 stays 0
    };
    Voice& voice = AddVoice(60);
    for (const Case& test : cases) {
        Set(amp.GetLevel(), test.level);
        // The modulations of the previous case must go first, or their factors would multiply into
        // this one.
        amp.GetLevel().RemoveChildObjects(0, amp.GetLevel().GetNumChildren(), true);
        for (const auto& [id, intensity] : test.modulations)
            Modulate(amp.GetLevel(), id, intensity);
        EXPECT_NEAR(amp.GetLevel().GetMultipliedLevel(voice.GetVector()).GetLane(0), test.expected, 1e-6f)
            << "level " << test.level << " with " << test.modulations.size() << " modulations";
    }
    amp.GetLevel().RemoveChildObjects(0, amp.GetLevel().GetNumChildren(), true);
}

TEST_F(VoiceAmpTest, LaneStartAndBlockStepCombineEnvelopeVelocityFadeAndSecondGain)
{
    // At full intensity the curve applies unweakened: velocity 127 gives gain 1 and velocity 64
    // gives 0.132647.
    Set(amp.GetVelocityIntensity(), 100);
    Voice& loud = AddVoice(60, 127);
    Voice& soft = AddVoice(62, 64);
    // Set before StartLane, which copies the zone gain into the lane's voiceGain.
    loud.GetInitialState()->zoneGain = 0.5f;
    subRate.envelope = &envelope;
    envelope.value[0] = envelope.value[1] = 0.8f;

    amp.StartLane(loud, subRate, audioRate);
    amp.StartLane(soft, subRate, audioRate);
    EXPECT_FLOAT_EQ(subRate.voiceGain[0], 0.5f);
    EXPECT_FLOAT_EQ(subRate.velocityIntensity[1], 1.0f);
    // The start level is the product of zone gain, curve gain and envelope: 0.5 x 1 x 0.8 = 0.4
    // for the loud voice, and 1 x 0.132647 x 0.8, about 0.106, for the soft one.
    EXPECT_FLOAT_EQ(audioRate.startLevel[0], 0.5f * 0.8f);
    EXPECT_FLOAT_EQ(audioRate.startLevel[1], VoiceAmpVelocityCurve::GetTable()[64] * 0.8f);

    // A fade down to the floor 0 at 0.25 a block ends in the fourth block and
    // stamps that block + the offset once.
    subRate.fadeFloor[1] = 0.0f;
    // The step is given as a positive amount and taken off the factor, which starts at 1: 0.75,
    // 0.5, 0.25, 0.
    subRate.fadeStep[1] = 0.25f;
    subRate.fadeBlockOffset[1] = 10;
    // The second gain is the product of its two factors. Lane 0 gets 0.5 x 4 = 2, beyond the limit
    // of 1; lane 1 keeps the first factor of 1 that StartLane gave it, so 1 x 0.5 = 0.5.
    subRate.secondGainFactor1[0] = 0.5f;
    subRate.secondGainFactor2[0] = 4.0f;
    subRate.secondGainFactor2[1] = 0.5f;
    // A request for one block only: the first ProcessSubRate hands the mask on and clears it here,
    // so later blocks see 0.
    subRate.secondGainSnapMask[0] = 0xFFFFFFFFu;
    // Only lane 0 gets a non-zero companion value, and only lane 0 has its change mask set after
    // the blocks.
    envelope.companion[0] = 0.1f;
    const float fades[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t block = 100; block < 106; ++block) {
        // One call serves both voices, since they are lanes 0 and 1 of the same vector.
        amp.ProcessSubRate(*loud.GetVector(), subRate, audioRate, block);
        EXPECT_FLOAT_EQ(subRate.fadeFactor[1], fades[block - 100]);
        // The fade reaches its floor in block 103, so the stamp is 103 + 10 = 113. It stays 113 in
        // blocks 104 and 105, although the factor is still at the floor there.
        EXPECT_EQ(subRate.fadeEndBlock[1], block >= 103 ? 113u : 0u);
        EXPECT_FLOAT_EQ(audioRate.levelTarget[1], VoiceAmpVelocityCurve::GetTable()[64] * 0.8f * fades[block - 100]);
        EXPECT_EQ(audioRate.secondGainSnapMask[0], block == 100 ? 0xFFFFFFFFu : 0u);
    }
    EXPECT_FLOAT_EQ(audioRate.levelTarget[0], 0.4f);
    EXPECT_EQ(audioRate.levelChangeMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(audioRate.levelChangeMask[1], 0u);
    EXPECT_FLOAT_EQ(audioRate.secondGainTarget[0], 1.0f);  // 2 clamped
    EXPECT_FLOAT_EQ(audioRate.secondGainTarget[1], 0.5f);
    EXPECT_EQ(subRate.secondGainSnapMask[0], 0u);

    // The level's targets never pass 1; the level itself may reach 2.
    Set(amp.GetVelocityIntensity(), 0);
    // With velocity intensity 0 the curve gives 1, and a source of 1 at 100 % doubles the level.
    // Envelope and zone gain are raised to 1 as well, so the unclamped product is exactly 2.
    Modulate(amp.GetLevel(), kSourceId, 100);
    envelope.value[0] = 1.0f;
    loud.GetInitialState()->zoneGain = 1.0f;
    amp.StartLane(loud, subRate, audioRate);
    EXPECT_FLOAT_EQ(amp.ComputeLevel(*loud.GetVector(), subRate, true).level.GetLane(0), 2.0f);
    EXPECT_FLOAT_EQ(audioRate.startLevel[0], 1.0f);
    // The knob shows the modulated level (200 % is beyond the knob's end).
    EXPECT_FLOAT_EQ(amp.GetModulatedValue(&amp.GetLevel(), loud.GetVector(), 0), 1.0f);
    // 25 % doubled by the modulation is 50 %, which lies within the knob's range, so here the
    // modulated position itself is compared.
    Set(amp.GetLevel(), 25);
    EXPECT_FLOAT_EQ(amp.GetModulatedValue(&amp.GetLevel(), loud.GetVector(), 0),
                    amp.GetLevel().GetParameterDescriptor()->ConvertValueToControlPosition(Int(50)));

    // A wave-sequence voice keeps the second gain the sequencer set.
    int sequencerState = 0;
    // A non-null pointer is enough to make StartLane leave secondGainFactor1 at 0.25; with null it
    // goes back to 1. The pointer refers to a local variable, so it is reset before the test ends.
    soft.GetInitialState()->waveSequencerState = &sequencerState;
    subRate.secondGainFactor1[1] = 0.25f;
    amp.StartLane(soft, subRate, audioRate);
    EXPECT_FLOAT_EQ(subRate.secondGainFactor1[1], 0.25f);
    soft.GetInitialState()->waveSequencerState = nullptr;
    amp.StartLane(soft, subRate, audioRate);
    EXPECT_FLOAT_EQ(subRate.secondGainFactor1[1], 1.0f);
}

// The block keeps the velocity curve's gains with the velocities and
// intensities they were read for: a level with kept gains is the level of a
// block that keeps none, through velocity and intensity changes.
TEST_F(VoiceAmpTest, KeptVelocityGainsGiveTheLevelOfAFreshReading)
{
    Set(amp.GetVelocityIntensity(), 100);
    Voice& voice = AddVoice(60, 100);
    ASSERT_TRUE(voice.Start(1));
    amp.StartLane(voice, subRate, audioRate);
    struct Step {
        int velocity;
        float intensity;
    };
    // Repeated pairs can be answered from the kept gains, while a change of velocity or of
    // intensity alone must cause a new reading. -0.0 and 0.0 compare equal although their bits
    // differ, so both have to give the same level.
    const Step steps[] = {{100, 1.0f}, {100, 1.0f}, {40, 1.0f}, {40, 1.0f}, {40, -0.5f},
                          {40, -0.0f}, {40, 0.0f},  {127, 0.0f}, {1, 0.75f}, {1, 0.75f}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.velocity << " / " << step.intensity);
        // A restart of the lane with another velocity, as a same-key note gives.
        ASSERT_TRUE(voice.Restart(MidiMessage(0x90, 60, static_cast<std::uint8_t>(step.velocity)), 1));
        // Written straight into the lane without another StartLane, so the gains kept in the
        // previous step are still there when the level is computed.
        subRate.velocityIntensity[0] = step.intensity;
        VoiceAmpSubRateParams nothingKept = subRate;
        // No MIDI velocity is -1, so nothing in this copy can match and the curve has to be read
        // again.
        std::fill(std::begin(nothingKept.curveVelocity), std::end(nothingKept.curveVelocity), -1);
        const VoiceAmp::Level kept = amp.ComputeLevel(*voice.GetVector(), subRate, true);
        const VoiceAmp::Level fresh = amp.ComputeLevel(*voice.GetVector(), nothingKept, true);
        // Compared exactly, since a kept gain is the same number as a fresh one and not an
        // approximation of it.
        EXPECT_EQ(kept.level.GetLane(0), fresh.level.GetLane(0));
        EXPECT_FLOAT_EQ(kept.level.GetLane(0),
                        std::min(VoiceAmpVelocityCurve::Gain(static_cast<float>(step.velocity), step.intensity), 2.0f));
    }
}

// level = clamp((1 + d) x c) x clamp(g (1 + e1)) and change = (1 + e1 + e2)
// g' + e2 g, with d the key-track value and (e1, e2) the LFO's pair.
TEST_F(VoiceAmpTest, BuiltInModulationsShapeLevelAndChange)
{
    // At velocity 127 the curve gives 1 for intensities from 0 to 1, so velocity adds no factor to
    // the expected levels.
    Voice& voice = AddVoice(60, 127);
    subRate.envelope = &envelope;
    amp.StartLane(voice, subRate, audioRate);
    struct Case {
        int keyTrackIntensity;  // source -0.25
        int lfoIntensity;       // source 0.5, second 0.25
        float g;
        float gChange;
        float level;
        float change;
    };
    // With the LFO at 100, e1 = 0.5 and e2 = 0.25. The third row gives level 0.5 x 1.5 = 0.75 and
    // change 1.75 x 0.2 + 0.25 x 0.5 = 0.475. In the fourth, key track raises the level by 1.25
    // but leaves the change alone. In the fifth, e1 = -0.5 and e2 = -0.25 give 0.25 x -10 - 0.25 =
    // -2.75, limited to -2.
    const Case cases[] = {
        {0, 0, 0.5f, 0.0f, 0.5f, 0.0f},
        {100, 0, 0.5f, 0.0f, 0.375f, 0.0f},
        {0, 100, 0.5f, 0.2f, 0.75f, 0.2f * 1.75f + 0.25f * 0.5f},
        {-100, 100, 1.0f, 0.0f, 1.25f * 1.5f, 0.25f},
        {0, -100, 1.0f, -10.0f, 0.5f, -2.0f},  // change clamped
        {-100, 100, 2.0f, 0.0f, 2.0f, 0.5f},  // level clamped
    };
    // The sources stay connected for all cases; an intensity of 0 is what takes a built-in out of
    // the result.
    amp.GetKeyTrackModulation().GetSource().SetValue(Int(kKeyTrackSourceId), Object::DIRECT);
    amp.GetLfoModulation().GetSource().SetValue(Int(kLfoSourceId), Object::DIRECT);
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.keyTrackIntensity << " / " << test.lfoIntensity);
        amp.GetKeyTrackModulation().GetIntensity().SetValue(Int(test.keyTrackIntensity), Object::DIRECT);
        amp.GetLfoModulation().GetIntensity().SetValue(Int(test.lfoIntensity), Object::DIRECT);
        envelope.value[0] = test.g;
        envelope.companion[0] = test.gChange;
        const VoiceAmp::Level level = amp.ComputeLevel(*voice.GetVector(), subRate, true);
        EXPECT_NEAR(level.level.GetLane(0), test.level, 1e-6f);
        EXPECT_NEAR(level.change.GetLane(0), test.change, 1e-6f);
    }
}

TEST_F(VoiceAmpTest, GainsRampPerFrameNeverBelowZeroAndPeaksArePerLane)
{
    VoiceAmpAudioRateParams start;
    start.startLevel[0] = 1.0f;
    start.startLevel[1] = 0.5f;
    start.startLevel[2] = 0.01f;
    VoiceAmpDspState state;
    state.StartLanes(LaneMaskFromBits(0xFu), start);
    EXPECT_FLOAT_EQ(state.gainB.GetLane(2), 1.0f);
    // Lane 0 holds its gain, lane 1 falls from 0.5 to 0 in 32 frames, lane 2 is at 0 after a
    // single step, and in lane 3 the second gain falls from 1 to 0 in two. The last three would go
    // negative within the block without a floor.
    state.stepA = Float4(0.0f, -1.0f / 64.0f, -0.01f, 0.0f);
    state.stepB = Float4(0.0f, 0.0f, 0.0f, -0.5f);

    Float4 frames[64];
    // The single -2 at frame 5 shows that peaks are taken from absolute values.
    for (int frame = 0; frame < 64; ++frame)
        frames[frame] = Float4(frame == 5 ? -2.0f : 1.0f);
    const Float4 peaks = VoiceAmp::ProcessMono(state, frames);
    EXPECT_FLOAT_EQ(peaks.GetLane(0), 2.0f);
    // By frame 5 the gain has taken six steps, because it moves before the sample is multiplied:
    // 0.5 - 6/64 = 0.40625, times 2 gives 0.8125.
    EXPECT_NEAR(peaks.GetLane(1), 2.0f * (0.5f - 6.0f / 64.0f), 1e-6f);
    EXPECT_FLOAT_EQ(peaks.GetLane(3), 0.0f);  // lane 3 starts silent
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_GE(state.gainA.GetLane(lane), 0.0f);
        EXPECT_GE(state.gainB.GetLane(lane), 0.0f);
    }
    EXPECT_EQ(state.gainA.GetLane(2), 0.0f);
    EXPECT_EQ(frames[63].GetLane(2), 0.0f);

    Float4 left[64];
    Float4 right[64];
    for (int frame = 0; frame < 64; ++frame) {
        left[frame] = Float4(0.25f);
        right[frame] = Float4(-0.75f);
    }
    VoiceAmpDspState stereo;
    stereo.StartLanes(LaneMaskFromBits(0xFu), start);
    const Float4 stereoPeaks = VoiceAmp::ProcessStereo(stereo, left, right);
    // The peak covers both channels: the right one at 0.75 outweighs the left one at 0.25.
    EXPECT_FLOAT_EQ(stereoPeaks.GetLane(0), 0.75f);
    // No steps were set after StartLanes, so the gain still is 0.5 at frame 10.
    EXPECT_FLOAT_EQ(right[10].GetLane(1), -0.375f);
}

// Both channel forms against the frame rule stepped frame by frame
// (A = max(A + stepA, 0), B likewise, sample x A x B), with B held and with
// B ramping; lane 1 reaches 0 within the block and stays there. The
// amplifier takes each frame's gains in closed form, so it agrees within
// float rounding.
TEST_F(VoiceAmpTest, GainsFollowTheFrameRuleWithinRounding)
{
    // A fixed seed gives the same noise on every run. Unsigned arithmetic wraps by definition, and
    // the division brings the signed value into -1 to 1. The language leaves open in which order
    // the four draws fill the lanes, which does not matter, as both sides of the comparison read
    // the same frames.
    std::uint32_t seed = 777u;
    const auto next = [&seed] {
        seed = 196314165u * seed + 907633515u;
        return static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
    };
    Float4 left[64];
    Float4 right[64];
    for (int frame = 0; frame < 64; ++frame) {
        left[frame] = Float4(next(), next(), next(), next());
        right[frame] = Float4(next(), next(), next(), next());
    }
    // Over the block, gain A falls from 0.9 to 0.5 in lane 0, reaches 0 after about five frames in
    // lane 1, rises from 0.3 to 0.8 in lane 2 and stays at 1 in lane 3.
    const Float4 gainA(0.9f, 0.05f, 0.3f, 1.0f);
    const Float4 stepA(-0.4f / 64.0f, -0.01f, 0.5f / 64.0f, 0.0f);
    const Float4 gainB(1.0f, 0.7f, 0.25f, 0.5f);
    // In the second pass gain B of lane 3 starts at 0.5 and loses 0.6/64 per frame, so it meets
    // the floor at the 54th step. The floor is thus tested for both gains, and in different lanes.
    for (const Float4 stepB : {Float4(0.0f), Float4(-0.3f / 64.0f, 0.2f / 64.0f, 0.0f, -0.6f / 64.0f)}) {
        for (const bool stereo : {false, true}) {
            SCOPED_TRACE(stereo ? "stereo" : "mono");
            float a[4], b[4], sa[4], sb[4];
            gainA.Store(a);
            gainB.Store(b);
            stepA.Store(sa);
            stepB.Store(sb);
            float wantLeft[64][4], wantRight[64][4], wantPeak[4] = {};
            for (int frame = 0; frame < 64; ++frame) {
                float l[4], r[4];
                left[frame].Store(l);
                right[frame].Store(r);
                for (int lane = 0; lane < 4; ++lane) {
                    // The floor is applied at each step, before the product is formed. Clamping
                    // only the product would let two negative gains multiply to a positive one.
                    a[lane] = std::max(a[lane] + sa[lane], 0.0f);
                    b[lane] = std::max(b[lane] + sb[lane], 0.0f);
                    wantLeft[frame][lane] = l[lane] * a[lane] * b[lane];
                    wantRight[frame][lane] = r[lane] * a[lane] * b[lane];
                    wantPeak[lane] = std::max(wantPeak[lane], std::abs(wantLeft[frame][lane]));
                    if (stereo)
                        wantPeak[lane] = std::max(wantPeak[lane], std::abs(wantRight[frame][lane]));
                }
            }
            // Stepping drifts by up to half a unit in the last place of 1 per
            // frame; one step too many or too few shows as 1e-3 or more.
            const float tolerance = 4e-6f;
            VoiceAmpDspState state;
            // The gains and steps are set directly instead of through StartLanes, so that the
            // ramps start from exactly the values the reference uses.
            state.gainA = gainA;
            state.stepA = stepA;
            state.gainB = gainB;
            state.stepB = stepB;
            Float4 outLeft[64];
            Float4 outRight[64];
            // Processing works in place, so it gets copies; the noise itself is needed again for
            // the next pass.
            std::copy(std::begin(left), std::end(left), std::begin(outLeft));
            std::copy(std::begin(right), std::end(right), std::begin(outRight));
            const Float4 peak = stereo ? VoiceAmp::ProcessStereo(state, outLeft, outRight)
                                       : VoiceAmp::ProcessMono(state, outLeft);
            for (int lane = 0; lane < 4; ++lane) {
                for (int frame = 0; frame < 64; ++frame) {
                    ASSERT_NEAR(outLeft[frame].GetLane(lane), wantLeft[frame][lane], tolerance)
                        << frame << " " << lane;
                    // The mono form never receives the right channel, so its copy must still equal
                    // the input.
                    const float wantR = stereo ? wantRight[frame][lane] : right[frame].GetLane(lane);
                    ASSERT_NEAR(outRight[frame].GetLane(lane), wantR, tolerance) << frame << " " << lane;
                }
                EXPECT_NEAR(peak.GetLane(lane), wantPeak[lane], tolerance);
                // The gains left in the state are where the next block carries on, so they must
                // match the stepped ones at the end of the block.
                EXPECT_NEAR(state.gainA.GetLane(lane), a[lane], tolerance);
                EXPECT_NEAR(state.gainB.GetLane(lane), b[lane], tolerance);
            }
            // Exactly 0 is required here, not merely a value within the tolerance: a tiny
            // remainder would keep a finished lane sounding.
            EXPECT_EQ(state.gainA.GetLane(1), 0.0f);
            EXPECT_EQ(outLeft[63].GetLane(1), 0.0f);
        }
    }
}

TEST_F(VoiceAmpTest, StoresAndRecallsThroughItsMessage)
{
    Set(amp.GetLevel(), 73);
    Set(amp.GetVelocityIntensity(), -40);
    amp.GetLfoModulation().GetSource().SetValue(Int(kLfoSourceId), Object::DIRECT);
    amp.GetLfoModulation().GetIntensity().SetValue(Int(25), Object::DIRECT);
    Modulate(amp.GetLevel(), kSourceId, 30);
    std::string bytes;
    ASSERT_TRUE(amp.WriteToBuffer(bytes));
    ZarnProtocolMessage::VoiceAmp message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    EXPECT_FLOAT_EQ(message.level_percent().value(), 73.0f);
    EXPECT_FLOAT_EQ(message.velocity_intensity_percent().value(), -40.0f);
    // The key-track built-in was never touched, yet it is written to the message.
    EXPECT_TRUE(message.has_level_key_track_modulation());

    const int rows = context.matrix.GetRowCount();
    VoiceAmp other("Other", true, 100.0f, &context);
    EXPECT_EQ(context.matrix.GetRowCount(), rows + 2);  // the built-ins' alias rows
    // The second amplifier is a local variable, so it has to be removed from the program again
    // before it is destroyed.
    program.AddChildObject(&other);
    ASSERT_TRUE(other.ReadFromBuffer(bytes));
    EXPECT_EQ(other.GetLevel().GetIntValue(), 73);
    EXPECT_EQ(other.GetVelocityIntensity().GetIntValue(), -40);
    EXPECT_EQ(other.GetLfoModulation().GetSource().GetSourceId(), kLfoSourceId);
    EXPECT_EQ(other.GetLfoModulation().GetIntensity().GetIntValue(), 25);
    EXPECT_EQ(other.GetKeyTrackModulation().GetSource().GetSourceId(), ModulationSourceId::kOff);
    EXPECT_EQ(other.GetLevel().GetNumChildren(), 1);
    std::string again;
    ASSERT_TRUE(other.WriteToBuffer(again));
    // Equal bytes show that nothing was lost or altered on the way, including settings that are
    // not compared one by one above.
    EXPECT_EQ(again, bytes);

    // An absent level reads as its stored 0.
    other.Recall(ZarnProtocolMessage::VoiceAmp());
    EXPECT_EQ(other.GetLevel().GetIntValue(), 0);
    EXPECT_EQ(other.GetLfoModulation().GetSource().GetSourceId(), ModulationSourceId::kOff);
    program.RemoveChildObjects(program.GetChildIndex(&other), 1, false);

    // Built without a context and without "Velocity Intensity". The fractional default of 80.4
    // becomes the whole number 80, and the missing parameter leaves its field absent from the
    // message.
    VoiceAmp plain("Plain", false, 80.4f);
    EXPECT_EQ(plain.GetLevel().GetIntValue(), 80);
    EXPECT_EQ(plain.GetNumChildren(), 3);
    ZarnProtocolMessage::VoiceAmp plainMessage;
    plain.Store(plainMessage);
    EXPECT_FALSE(plainMessage.has_velocity_intensity_percent());

    // Decoding from the .proto text checks the field names and numbers independently of the
    // generated class used above.
    const std::string decoded =
        DecodeWithProtoc(bytes, "ZarnProtocolMessage.VoiceAmp", "SubRate/Components/VoiceAmp/VoiceAmp.proto");
    EXPECT_NE(decoded.find("level_lfo_modulation {"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("value: 73"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

// Every stored form read over an amplifier whose settings all differ from
// the stored zero: present fields convert (nearest integer, clipped), absent
// ones read as the stored zero with their modulations cleared.
TEST_F(VoiceAmpTest, RecallsEachStoredFormOfItsMessage)
{
    // The LFO built-in as the amplifier writes it: source, intensity 25 and
    // one intensity modulation.
    ZarnProtocolMessage::BuiltInModulation storedLfo;
    {
        // This amplifier lives only for the inner block; the stored message outlives it and is
        // reused in the cases below.
        VoiceAmp writer("Writer", true, 100.0f, &context);
        program.AddChildObject(&writer);
        writer.GetLfoModulation().GetSource().SetValue(Int(kLfoSourceId), Object::DIRECT);
        writer.GetLfoModulation().GetIntensity().SetValue(Int(25), Object::DIRECT);
        writer.GetLfoModulation().GetIntensityModulations().CreateChildObject(-1, 1, Object::DIRECT);
        writer.GetLfoModulation().Store(storedLfo);
        program.RemoveChildObjects(program.GetChildIndex(&writer), 1, false);
    }
    struct Case {
        const char* text;
        bool withLfo;
        int level;
        int velocityIntensity;
    };
    // 55.6 rounds to 56 and 12.4 to 12, while 150 and -3 are clipped to the ends of the level's
    // range, 100 and 0.
    const Case cases[] = {
        {"", false, 0, 0},
        {"", true, 0, 0},
        {"level_percent { value: 55.6 }", false, 56, 0},
        {"level_percent { value: 150 } velocity_intensity_percent { value: -100.4 }", false, 100, -100},
        {"level_percent { value: -3 } velocity_intensity_percent { value: 12.4 }", false, 0, 12},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.text << (test.withLfo ? " with the LFO" : ""));
        // Set again for each case, because the previous Recall has left zeros that would let a
        // Recall doing nothing pass.
        Set(amp.GetLevel(), 73);
        Set(amp.GetVelocityIntensity(), -40);
        Modulate(amp.GetLevel(), kSourceId, 30);
        Modulate(amp.GetVelocityIntensity(), kSourceId, 30);
        amp.GetKeyTrackModulation().GetSource().SetValue(Int(kKeyTrackSourceId), Object::DIRECT);
        amp.GetKeyTrackModulation().GetIntensity().SetValue(Int(50), Object::DIRECT);
        amp.GetKeyTrackModulation().GetIntensityModulations().CreateChildObject(-1, 1, Object::DIRECT);
        // The LFO's source is not set here. After the case with the stored LFO it is still
        // connected, so the following case also shows that an absent field disconnects it.
        amp.GetLfoModulation().GetIntensity().SetValue(Int(-10), Object::DIRECT);

        ZarnProtocolMessage::VoiceAmp message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(test.text, &message));
        if (test.withLfo)
            *message.mutable_level_lfo_modulation() = storedLfo;
        amp.Recall(message);
        EXPECT_EQ(amp.GetLevel().GetIntValue(), test.level);
        EXPECT_EQ(amp.GetVelocityIntensity().GetIntValue(), test.velocityIntensity);
        EXPECT_EQ(amp.GetLevel().GetNumChildren(), 0);
        EXPECT_EQ(amp.GetVelocityIntensity().GetNumChildren(), 0);
        // No case stores a key-track modulation, so its source, intensity and intensity
        // modulations must be cleared each time.
        EXPECT_EQ(amp.GetKeyTrackModulation().GetSource().GetSourceId(), ModulationSourceId::kOff);
        EXPECT_EQ(amp.GetKeyTrackModulation().GetIntensity().GetIntValue(), 0);
        EXPECT_EQ(amp.GetKeyTrackModulation().GetIntensityModulationCount(), 0);
        EXPECT_EQ(amp.GetLfoModulation().GetSource().GetSourceId(),
                  test.withLfo ? kLfoSourceId : ModulationSourceId::kOff);
        EXPECT_EQ(amp.GetLfoModulation().GetIntensity().GetIntValue(), test.withLfo ? 25 : 0);
        EXPECT_EQ(amp.GetLfoModulation().GetIntensityModulationCount(), test.withLfo ? 1 : 0);
    }

    // An amplifier without "Velocity Intensity" ignores the stored one.
    VoiceAmp plain("Plain", false, 100.0f);
    ZarnProtocolMessage::VoiceAmp message;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
        "level_percent { value: 20 } velocity_intensity_percent { value: 50 }", &message));
    plain.Recall(message);
    EXPECT_EQ(plain.GetLevel().GetIntValue(), 20);
    EXPECT_EQ(plain.GetVelocityIntensity().GetIntValue(), 0);
}

// Both built-ins of "Level" store their source, intensity and intensity
// modulations and read them back unchanged; the intensity modulations move
// the built-in's intensity and so the level.
TEST_F(VoiceAmpTest, BuiltInModulationsStoreAndRecallLosslessly)
{
    struct Case {
        const char* name;
        // An accessor rather than a reference, so that one row can reach the same built-in both in
        // the amplifier that stores and in the one that recalls.
        std::function<BuiltInModulation&(VoiceAmp&)> builtIn;
        int source;
        float sourceValue;
    };
    const Case cases[] = {
        {"Level Key Track Modulation", [](VoiceAmp& a) -> BuiltInModulation& { return a.GetKeyTrackModulation(); },
         kKeyTrackSourceId, -0.25f},
        {"Level LFO Modulation", [](VoiceAmp& a) -> BuiltInModulation& { return a.GetLfoModulation(); },
         kLfoSourceId, 0.5f},
    };
    Voice& voice = AddVoice(60, 127);
    subRate.envelope = &envelope;
    envelope.value[0] = 0.5f;
    amp.StartLane(voice, subRate, audioRate);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Recalling an empty message clears the built-in set up by the previous case. It also sets
        // the level to 0, so the level must be set afterwards.
        amp.Recall(ZarnProtocolMessage::VoiceAmp());
        Set(amp.GetLevel(), 100);
        BuiltInModulation& builtIn = test.builtIn(amp);
        EXPECT_STREQ(builtIn.GetName(), test.name);
        builtIn.GetSource().SetValue(Int(test.source), Object::DIRECT);
        builtIn.GetIntensity().SetValue(Int(40), Object::DIRECT);
        builtIn.GetIntensityModulations().CreateChildObject(-1, 2, Object::DIRECT);
        // A cast of a reference throws when the child has another type, which ends the test
        // instead of going on with a null pointer.
        auto& first = dynamic_cast<ModulationBase&>(*builtIn.GetIntensityModulations().GetChildObject(0));
        auto& second = dynamic_cast<ModulationBase&>(*builtIn.GetIntensityModulations().GetChildObject(1));
        first.GetSource().SetValue(Int(kSourceId), Object::DIRECT);
        first.GetIntensity().SetValue(Int(30), Object::DIRECT);
        second.GetSource().SetValue(Int(kSecondSourceId), Object::DIRECT);
        second.GetIntensity().SetValue(Int(40), Object::DIRECT);
        EXPECT_EQ(builtIn.GetFixedCost(), 900);
        // Intensity 0.4 + 0.3 x 1 + 0.4 x -0.5 = 0.5 per unit of the source.
        const float moved = 1.0f + 0.5f * test.sourceValue;
        // The key track at -0.25 gives 1 - 0.125 = 0.875 and so a level of 0.4375; the LFO at 0.5
        // gives 1.25 and 0.625.
        const VoiceAmp::Level level = amp.ComputeLevel(*voice.GetVector(), subRate, true);
        EXPECT_NEAR(level.level.GetLane(0), 0.5f * moved, 1e-6f);

        ZarnProtocolMessage::VoiceAmp message;
        amp.Store(message);
        VoiceAmp other("Other", true, 100.0f, &context);
        program.AddChildObject(&other);
        other.Recall(message);
        BuiltInModulation& read = test.builtIn(other);
        EXPECT_EQ(read.GetSource().GetSourceId(), test.source);
        EXPECT_EQ(read.GetIntensity().GetIntValue(), 40);
        ASSERT_EQ(read.GetIntensityModulationCount(), 2);
        EXPECT_EQ(read.GetFixedCost(), 900);
        const VoiceAmp::Level readLevel = other.ComputeLevel(*voice.GetVector(), subRate, true);
        // Exact equality is fair here: both amplifiers compute from the same voice, envelope and
        // settings.
        EXPECT_EQ(readLevel.level.GetLane(0), level.level.GetLane(0));
        EXPECT_EQ(readLevel.change.GetLane(0), level.change.GetLane(0));
        ZarnProtocolMessage::VoiceAmp again;
        other.Store(again);
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
        program.RemoveChildObjects(program.GetChildIndex(&other), 1, false);
    }
}

// The knob of "Level" shows the multiplied level x (1 + key track) x (1 +
// LFO), each product clamped to 0 .. 2; other parameters keep the common
// knob.
TEST_F(VoiceAmpTest, LevelKnobShowsBothBuiltIns)
{
    struct Case {
        int level;
        int keyTrackIntensity;  // source -0.25
        int lfoIntensity;       // source 0.5
        int shownPercent;
    };
    // The second row is 40 x 1.25 = 50 and the last 40 x 0.75 x 0.5 = 15. The fourth comes to 80 x
    // 1.25 x 1.5 = 150, past the end of the knob, so it shows 100.
    const Case cases[] = {
        {50, 0, 0, 50}, {40, -100, 0, 50}, {50, 0, 100, 75}, {80, -100, 100, 100}, {40, 100, -100, 15},
    };
    Voice& voice = AddVoice(60);
    amp.GetKeyTrackModulation().GetSource().SetValue(Int(kKeyTrackSourceId), Object::DIRECT);
    amp.GetLfoModulation().GetSource().SetValue(Int(kLfoSourceId), Object::DIRECT);
    const ParameterDescriptor& descriptor = *amp.GetLevel().GetParameterDescriptor();
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.level << " / " << test.keyTrackIntensity << " / " << test.lfoIntensity);
        Set(amp.GetLevel(), test.level);
        amp.GetKeyTrackModulation().GetIntensity().SetValue(Int(test.keyTrackIntensity), Object::DIRECT);
        amp.GetLfoModulation().GetIntensity().SetValue(Int(test.lfoIntensity), Object::DIRECT);
        EXPECT_FLOAT_EQ(amp.GetModulatedValue(&amp.GetLevel(), voice.GetVector(), 0),
                        descriptor.ConvertValueToControlPosition(Int(test.shownPercent)));
    }
    // For a parameter other than the level, the amplifier must return just what the parameter's
    // own descriptor computes.
    EXPECT_FLOAT_EQ(amp.GetModulatedValue(&amp.GetVelocityIntensity(), voice.GetVector(), 0),
                    amp.GetVelocityIntensity().GetParameterDescriptor()->GetModulatedControlPosition(
                        &amp.GetVelocityIntensity(), voice.GetVector(), 0));
}

} // namespace VoiceAmpTests
} // namespace Quorvane
