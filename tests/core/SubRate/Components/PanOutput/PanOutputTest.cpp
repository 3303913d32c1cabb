/*
 * Checks how PanOutput turns its settings into per-lane gains, mixes voices into the output buses
 * and stores itself as a message. The gain tests change a setting with Set, let StartLane or
 * ProcessSubRate write a gated gain and four channel gains, and read one lane back. The mix tests
 * build a PanOutputDspState by hand instead, so MixMono and MixStereo are judged apart from the
 * settings. The fixture's output and parameter blocks carry over from case to case within a test,
 * so a loop sets again whatever its cases vary. The message tests write, recall and compare
 * settings through the serialized form.
 */
#include "SubRate/Components/PanOutput/PanOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "Engine/Context/LaneMask.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/Components/PanOutput/PanLaw.h"
#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {
namespace PanOutputTests {

using Testing::Int;
using Testing::Set;

// The four gains of one lane, named input first and output second: rl is what the right input
// sends to the left output.
struct Targets {
    float ll, lr, rl, rr;
};

Targets TargetsOf(const PanOutputAudioRateParams& params, int lane)
{
    return {params.leftToLeft[lane], params.leftToRight[lane], params.rightToLeft[lane], params.rightToRight[lane]};
}

// The output is hooked into the program by address but owned by the fixture. As a derived-class
// member it is destroyed before the base class, so the destructor unhooks it first and the program
// is not left with a dangling child.
class PanOutputTest : public Testing::VoiceComponentTest {
protected:
    PanOutputTest() { program.AddChildObject(&output); }
    ~PanOutputTest() override { program.RemoveChildObjects(program.GetChildIndex(&output), 1, false); }

    // The second argument gives this output its "Random Pan" switch; the tests that need an output
    // without it pass false.
    PanOutput output{"Output", true};
    PanOutputSubRateParams subRate;
    PanOutputAudioRateParams audioRate;
};

// The law through its cases: mono lanes split by cos / sin, stereo lanes
// keep the near channel and carry the far one across.
TEST_F(PanOutputTest, PanLawGivesTheFourGainsOfMonoAndStereoLanes)
{
    // Half of a quarter turn is 45 degrees, whose sine is 0.7071. The looser 2e-4 leaves room for
    // an approximated sine, while the end points are held tighter because full pan must give unity
    // and silence.
    const float c = PanLaw::QuarterSine(0.5f);
    EXPECT_NEAR(c, 0.70710678f, 2e-4f);
    EXPECT_NEAR(PanLaw::QuarterSine(1.0f), 1.0f, 1e-6f);
    EXPECT_EQ(PanLaw::QuarterSine(0.0f), 0.0f);
    struct Case {
        int pan;
        bool stereo;
        Targets expected;
    };
    // A pan of -100 to 100 is a position of -1 to 1. A mono lane at 0 is halfway between the
    // sides, so both outputs get c. A stereo lane at -50 keeps its left input at 1 on the left,
    // while its right input is halfway across and goes to both outputs at c.
    const Case cases[] = {
        {0, false, {c, c, 0.0f, 0.0f}},
        {-100, false, {1.0f, 0.0f, 0.0f, 0.0f}},
        {100, false, {0.0f, 1.0f, 0.0f, 0.0f}},
        {0, true, {1.0f, 0.0f, 0.0f, 1.0f}},
        {-100, true, {1.0f, 0.0f, 1.0f, 0.0f}},
        {100, true, {0.0f, 1.0f, 0.0f, 1.0f}},
        {-50, true, {1.0f, 0.0f, c, c}},
        {50, true, {c, c, 0.0f, 1.0f}},
    };
    // The first voice added takes lane 0, which is the lane read back below.
    Voice& voice = AddVoice(60);
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << test.pan << (test.stereo ? " stereo" : " mono"));
        Set(output.GetPan(), test.pan);
        output.StartLane(voice, subRate, audioRate, test.stereo, false);
        const Targets got = TargetsOf(audioRate, 0);
        EXPECT_NEAR(got.ll, test.expected.ll, 2e-4f);
        EXPECT_NEAR(got.lr, test.expected.lr, 2e-4f);
        EXPECT_NEAR(got.rl, test.expected.rl, 2e-4f);
        EXPECT_NEAR(got.rr, test.expected.rr, 2e-4f);
        // Pan stays out of the gated gain: at 0 dB without mute or solo it is 1 for each position
        // and lane kind.
        EXPECT_FLOAT_EQ(subRate.gatedGain[0], 1.0f);
    }
    // The block step takes each lane's law from its stereo bit.
    Set(output.GetPan(), -100);
    // Pan is hard left, so a stereo lane sends its right input fully to the left output. The next
    // step clears the bit, and the 1 written here must fall back to 0, since a mono lane has no
    // right input.
    output.ProcessSubRate(*voice.GetVector(), subRate, audioRate, false, 0x1u);
    EXPECT_NEAR(audioRate.rightToLeft[0], 1.0f, 2e-4f);
    output.ProcessSubRate(*voice.GetVector(), subRate, audioRate, false, 0x0u);
    EXPECT_EQ(audioRate.rightToLeft[0], 0.0f);
    EXPECT_NEAR(audioRate.leftToLeft[0], 1.0f, 2e-4f);
}

TEST_F(PanOutputTest, GatedGainFollowsLevelMuteSoloTrackGainAndVectorEnvelopeVolume)
{
    // The expected gain is 10^(dB / 20) times the track gain times the envelope volume, or 0 when
    // muted or when another output is soloed. Level is in tenths of a dB: -60 is -6 dB,
    // 0.50118723; a track gain of 0.5 makes it 0.25059362 and an envelope of 0.5 makes it
    // 0.12529681.
    struct Case {
        const char* name;
        int levelTenths;
        bool mute;
        bool solo;
        bool anySolo;
        float trackGain;
        float expected;
        // The vector envelope's volume the voice follows; below 0: none.
        float envelopeVolume = -1.0f;
    };
    // The level's lowest value, -850, means silence, while one step above it, -849, still gives
    // 10^(-84.9 / 20) = 5.6885e-5. The 1e-6 tolerance used below is tight enough to tell the two
    // apart.
    const Case cases[] = {
        {"0 dB", 0, false, false, false, 1.0f, 1.0f},
        {"-6 dB", -60, false, false, false, 1.0f, 0.50118723f},
        {"-84.9 dB", -849, false, false, false, 1.0f, 5.6885e-5f},
        {"-Inf", -850, false, false, false, 1.0f, 0.0f},
        {"track gain", -60, false, false, false, 0.5f, 0.25059362f},
        {"muted", 0, true, false, false, 1.0f, 0.0f},
        {"another output soloed", 0, false, false, true, 1.0f, 0.0f},
        {"soloed beats mute", 0, true, true, true, 1.0f, 1.0f},
        {"vector envelope volume", -60, false, false, false, 0.5f, 0.12529681f, 0.5f},
        {"vector envelope silent", 0, false, false, false, 1.0f, 0.0f, 0.0f},
    };
    Voice& voice = AddVoice(60);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Set(output.GetLevel(), test.levelTenths);
        Set(output.GetMute(), test.mute ? 1 : 0);
        Set(output.GetSolo(), test.solo ? 1 : 0);
        voice.GetInitialState()->trackGain = test.trackGain;
        // The voice gets a pointer, not a value, so that no envelope (null) differs from an
        // envelope at volume 0. It points into the local cases array.
        voice.GetInitialState()->vectorEnvelopeVolume = test.envelopeVolume >= 0.0f ? &test.envelopeVolume : nullptr;
        output.StartLane(voice, subRate, audioRate, false, test.anySolo);
        EXPECT_NEAR(subRate.gatedGain[0], test.expected, 1e-6f);
        // The block step gives the same gain and hands back the previous.
        const Float4 previous = output.ProcessSubRate(*voice.GetVector(), subRate, audioRate, test.anySolo, 0);
        // StartLane has just computed the gain from the same inputs, so the previous gain handed
        // back equals the new one.
        EXPECT_NEAR(previous.GetLane(0), test.expected, 1e-6f);
        // The channel gains already contain the gated gain. Pan is at its centre and the lane is
        // mono, so the left output holds the gain divided by the square root of 2, and multiplying
        // undoes that split.
        EXPECT_NEAR(audioRate.leftToLeft[0] * std::sqrt(2.0f), test.expected, 2e-4f);
        EXPECT_EQ(audioRate.rightToRight[0], 0.0f);
    }
    // The voice outlives the cases array, so the pointer is dropped before the array goes out of
    // scope.
    voice.GetInitialState()->vectorEnvelopeVolume = nullptr;
}

// The block step keeps the gains it wrote with what it computed them from;
// whatever the targets held before, each step writes exactly what a step
// with nothing kept writes, through level, pan, stereo and solo changes.
TEST_F(PanOutputTest, KeptGainsWriteWhatAComputationWrites)
{
    struct Step {
        int levelTenths;
        int pan;
        std::uint32_t stereoLanes;
        bool anySolo;
        bool scribble;
    };
    // The repeated rows are the ones where kept gains can be reused; the others change pan, stereo
    // bit, level or solo so that reuse would give a stale result. The last row changes pan, stereo
    // and solo at once.
    const Step steps[] = {
        {0, 0, 0x0u, false, false},   {0, 0, 0x0u, false, false},   {0, -40, 0x0u, false, false},
        {0, -40, 0x0u, false, true},  {0, -40, 0x1u, false, false}, {0, -40, 0x1u, false, false},
        {-60, -40, 0x1u, false, false}, {-60, -40, 0x1u, true, false}, {-60, -40, 0x1u, true, true},
        {-60, 70, 0x0u, false, false},
    };
    Voice& voice = AddVoice(60);
    output.StartLane(voice, subRate, audioRate, false, false);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.levelTenths << " " << step.pan << " " << step.stereoLanes);
        Set(output.GetLevel(), step.levelTenths);
        Set(output.GetPan(), step.pan);
        // The settings are the same as in the row before, so the gains can be reused, yet the
        // targets must still be written. If a step skipped the write because nothing had changed,
        // the 0.25 would survive in lane 0.
        if (step.scribble) {
            // Another writer (a lane start or copy) changed the targets.
            for (float* targets : {audioRate.leftToLeft, audioRate.leftToRight, audioRate.rightToLeft,
                                   audioRate.rightToRight})
                targets[0] = 0.25f;
        }
        // The copies are taken before either step runs, because ProcessSubRate updates the block
        // it is given. Both runs thus start from the same targets and differ just in what they
        // have kept.
        PanOutputSubRateParams nothingKept = subRate;
        std::fill(std::begin(nothingKept.keptStereo), std::end(nothingKept.keptStereo), 1u);
        nothingKept.keptLevelValid = false;
        PanOutputAudioRateParams computed = audioRate;
        output.ProcessSubRate(*voice.GetVector(), subRate, audioRate, step.anySolo, step.stereoLanes);
        output.ProcessSubRate(*voice.GetVector(), nothingKept, computed, step.anySolo, step.stereoLanes);
        // Exact equality is meant here: a reused gain has to be the same number, not one close to
        // it. Lanes without a voice are compared too.
        for (int lane = 0; lane < 4; ++lane) {
            const Targets kept = TargetsOf(audioRate, lane);
            const Targets fresh = TargetsOf(computed, lane);
            EXPECT_EQ(kept.ll, fresh.ll) << lane;
            EXPECT_EQ(kept.lr, fresh.lr) << lane;
            EXPECT_EQ(kept.rl, fresh.rl) << lane;
            EXPECT_EQ(kept.rr, fresh.rr) << lane;
            EXPECT_EQ(subRate.gatedGain[lane], nothingKept.gatedGain[lane]) << lane;
        }
    }
}

// Position = unison side x the track's spread + (random pan on ? the voice's
// random position : pan), clamped; a modulated pan moves each lane.
TEST_F(PanOutputTest, PositionAddsUnisonSpreadToPanOrRandomPosition)
{
    // The two voices share one vector, left in lane 0 and right in lane 1, so one ComputeGains
    // call covers both.
    Voice& left = AddVoice(60);
    Voice& right = AddVoice(64);
    left.GetInitialState()->unisonSide = -1;
    left.GetInitialState()->randomValue = 0.25f;
    right.GetInitialState()->unisonSide = 1;
    right.GetInitialState()->randomValue = -0.75f;
    track.unison.panSpread = 0.5f;

    struct Case {
        int pan;
        bool random;
        float leftPosition;
        float rightPosition;
    };
    // With a spread of 0.5 the sides add -0.5 and 0.5. Pan 60 gives -0.5 + 0.6 = 0.1 and 0.5 + 0.6
    // = 1.1, clamped to 1. With random pan on, -0.5 + 0.25 and 0.5 - 0.75 both give -0.25.
    const Case cases[] = {
        {0, false, -0.5f, 0.5f}, {60, false, 0.1f, 1.0f}, {0, true, -0.25f, -0.25f}, {-100, false, -1.0f, -0.5f}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << test.pan << " random " << test.random);
        Set(output.GetPan(), test.pan);
        Set(output.GetRandomPan(), test.random ? 1 : 0);
        // The pan setting has no effect while the random position replaces it, and is disabled for
        // that time.
        EXPECT_EQ(output.GetPan().IsEnabled(), !test.random);
        output.StartLane(left, subRate, audioRate, false, false);
        output.StartLane(right, subRate, audioRate, false, false);
        const PanOutput::LaneGains gains = output.ComputeGains(*left.GetVector(), subRate, false);
        EXPECT_NEAR(gains.position.GetLane(0), test.leftPosition, 1e-6f);
        EXPECT_NEAR(gains.position.GetLane(1), test.rightPosition, 1e-6f);
        // Ties the two paths together: the targets StartLane wrote for lane 1 must be the pan law
        // of the position ComputeGains reports. The level is 0 dB, so no gain has to be divided
        // out.
        const PanLaw::Gains law = PanLaw::Of(gains.position);
        EXPECT_NEAR(audioRate.leftToLeft[1], law.left.GetLane(1), 1e-6f);
        EXPECT_NEAR(audioRate.leftToRight[1], law.right.GetLane(1), 1e-6f);
    }

    // A pan modulation of +50 % moves both lanes right.
    Set(output.GetRandomPan(), 0);
    // Random pan is switched off first, as pan and its modulation would otherwise not count. The
    // modulation adds 0.5, so the lanes go from -0.5 and 0.5 to 0 and 1.
    Set(output.GetPan(), 0);
    Modulate(output.GetPan(), kSourceId, 50);
    const PanOutput::LaneGains modulated = output.ComputeGains(*left.GetVector(), subRate, false);
    EXPECT_NEAR(modulated.position.GetLane(0), 0.0f, 1e-6f);
    EXPECT_NEAR(modulated.position.GetLane(1), 1.0f, 1e-6f);
    // Modulations are children of their parameter, so the child count shows that the removal
    // reached pan.
    output.RemoveModulations();
    EXPECT_EQ(output.GetPan().GetNumChildren(), 0);
}

TEST_F(PanOutputTest, MixingCopiesIntoAnUnwrittenSlotThenAdds)
{
    VoiceOutputBuses buses;
    // Get takes the thread first and the slot second; MixMono and MixStereo take them the other
    // way round, so 3, 1 below means this same slot.
    VoiceOutputBuses::Slot& slot = buses.Get(1, 3);
    // Stale samples under a cleared flag: the first mix has to overwrite them, and adding would
    // leave a trace of 99.
    std::fill(std::begin(slot.frames), std::end(slot.frames), 99.0f);
    slot.written = false;

    // Powers of two make the sum show which lanes took part: lanes 0 to 2 give 1 + 2 + 4 = 7, and
    // lane 3 would add 8.
    Float4 frames[64];
    for (int frame = 0; frame < 64; ++frame)
        frames[frame] = Float4(1.0f, 2.0f, 4.0f, 8.0f);
    PanOutputDspState state;
    // The left gain is held at 0.5 and the right one ramps from 0 to 0.25 over the 64 frames.
    // Gains and steps not set here count as zero in the expected sums.
    state.gain[PanOutputDspState::kLeftToLeft] = Float4(0.5f);
    state.gain[PanOutputDspState::kLeftToRight] = Float4(0.0f);
    state.step[PanOutputDspState::kLeftToRight] = Float4(0.25f / 64.0f);
    // Lane 3 is outside the mask: it adds nothing.
    PanOutput::MixMono(buses, 3, 1, frames, state, LaneMaskFromBits(0x7u));
    EXPECT_TRUE(slot.written);
    // Samples are interleaved, left then right. The left starts at 7 x 0.5 = 3.5. A gain steps
    // before it is used, so the first right sample already has one step, 7 x 0.25 / 64, and the
    // last, at index 127, has the full 7 x 0.25.
    EXPECT_FLOAT_EQ(slot.frames[0], 3.5f);
    EXPECT_NEAR(slot.frames[1], 7.0f * 0.25f / 64.0f, 1e-6f);
    EXPECT_NEAR(slot.frames[127], 7.0f * 0.25f, 1e-5f);

    Float4 left[64];
    Float4 right[64];
    for (int frame = 0; frame < 64; ++frame) {
        left[frame] = Float4(1.0f);
        right[frame] = Float4(10.0f);
    }
    PanOutputDspState stereo;
    stereo.gain[PanOutputDspState::kLeftToLeft] = Float4(1.0f);
    stereo.gain[PanOutputDspState::kRightToLeft] = Float4(0.5f);
    stereo.gain[PanOutputDspState::kRightToRight] = Float4(0.1f);
    PanOutput::MixStereo(buses, 3, 1, left, right, stereo, LaneMaskFromBits(0x1u));
    // The slot is marked written by now, so this mix adds. Lane 0 alone brings 1 x 1 + 10 x 0.5 =
    // 6 to the left, giving 9.5, and 10 x 0.1 = 1 to the right.
    EXPECT_FLOAT_EQ(slot.frames[0], 3.5f + 1.0f + 5.0f);
    EXPECT_NEAR(slot.frames[127], 7.0f * 0.25f + 1.0f, 1e-5f);
    // Another thread's row is untouched; a slot beyond the row is refused.
    EXPECT_FALSE(buses.Get(0, 3).written);
    // Slots run from 0 to kSlotCount - 1, so this index is one past the end. The check is that the
    // call returns without touching memory outside the row.
    PanOutput::MixMono(buses, VoiceOutputBuses::kSlotCount, 1, frames, state, LaneMaskFromBits(0xFu));
}

TEST_F(PanOutputTest, StoresAndRecallsThroughItsMessage)
{
    Set(output.GetLevel(), -125);
    Set(output.GetPan(), -35);
    Set(output.GetRandomPan(), 1);
    Set(output.GetMute(), 1);
    Modulate(output.GetLevel(), kSourceId, -200);
    std::string bytes;
    ASSERT_TRUE(output.WriteToBuffer(bytes));
    ZarnProtocolMessage::PanOutput message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    // The message holds decibels while the setting counts tenths, so -125 is stored as -12.5.
    EXPECT_FLOAT_EQ(message.level_db().value(), -12.5f);
    EXPECT_FLOAT_EQ(message.pan().pan_signed_percent().value(), -35.0f);
    EXPECT_TRUE(message.pan().random().value());
    EXPECT_EQ(message.level_db().modulation_list().modulation_size(), 1);
    // A setting without modulations still stores its list, present but empty.
    EXPECT_TRUE(message.solo().has_modulation_list());
    EXPECT_EQ(message.solo().modulation_list().modulation_size(), 0);
    EXPECT_FALSE(message.mute().switch_modulation_mode() != 0);
    EXPECT_FALSE(message.pan().random().switch_modulation_mode() != 0);

    PanOutput other("Other", true);
    program.AddChildObject(&other);
    ASSERT_TRUE(other.ReadFromBuffer(bytes));
    EXPECT_EQ(other.GetLevel().GetIntValue(), -125);
    EXPECT_EQ(other.GetPan().GetIntValue(), -35);
    EXPECT_TRUE(other.GetRandomPan().IsOn());
    EXPECT_TRUE(other.GetMute().IsOn());
    EXPECT_FALSE(other.GetSolo().IsOn());
    EXPECT_EQ(other.GetLevel().GetNumChildren(), 1);
    // Writing the copy again and comparing bytes also covers what the single checks leave out,
    // such as the modulation's amount.
    std::string again;
    ASSERT_TRUE(other.WriteToBuffer(again));
    EXPECT_EQ(again, bytes);

    // Minus infinity is stored as -1000 dB and read back; absent fields read
    // as their stored zero.
    Set(other.GetLevel(), -850);
    ZarnProtocolMessage::PanOutput silent;
    other.Store(silent);
    EXPECT_FLOAT_EQ(silent.level_db().value(), -1000.0f);
    other.Recall(silent);
    EXPECT_EQ(other.GetLevel().GetIntValue(), -850);
    // A stored zero means 0 dB, so an empty message brings the silent output back to full level.
    other.Recall(ZarnProtocolMessage::PanOutput());
    EXPECT_EQ(other.GetLevel().GetIntValue(), 0);
    EXPECT_EQ(other.GetPan().GetIntValue(), 0);
    EXPECT_FALSE(other.GetRandomPan().IsOn());
    EXPECT_FALSE(other.GetMute().IsOn());
    // This output is a local, so it has to leave the program before the end of the test destroys
    // it.
    program.RemoveChildObjects(program.GetChildIndex(&other), 1, false);

    // Without the switch, "Random Pan" is neither a child nor stored.
    PanOutput plain("Plain", false);
    // The four are level, pan, mute and solo.
    EXPECT_EQ(plain.GetNumChildren(), 4);
    ZarnProtocolMessage::PanOutput plainMessage;
    plain.Store(plainMessage);
    EXPECT_FALSE(plainMessage.pan().has_random());
    EXPECT_TRUE(plainMessage.pan().has_pan_signed_percent());

    // Decodes the bytes by message name and .proto path instead of through the generated class
    // used above, so the two have to agree on the format.
    const std::string decoded =
        DecodeWithProtoc(bytes, "ZarnProtocolMessage.PanOutput", "SubRate/Components/PanOutput/PanOutput.proto");
    EXPECT_NE(decoded.find("pan_signed_percent {"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("value: -12.5"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

// The mix against a frame-by-frame reference: each frame every gain steps,
// then each output sample is the sum over the lanes of the mask, added as
// (lane 0 + lane 1) + (lane 2 + lane 3); mono and stereo, copied into a fresh
// slot and added into a written one. The mix takes each frame's gains in
// closed form (start + (i + 1) step), so ramping gains agree with stepping
// within float rounding; held gains agree bit for bit.
TEST_F(PanOutputTest, MixMatchesTheFrameByFrameSum)
{
    // A linear congruential generator with a fixed seed, so a failure repeats. The unsigned
    // multiply wraps by definition, and dividing the signed value by 2^31 gives numbers from -1 to
    // 1.
    std::uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = 196314165u * seed + 907633515u;
        return static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
    };
    Float4 left[64];
    Float4 right[64];
    for (int frame = 0; frame < 64; ++frame) {
        // The order in which the four calls run is up to the compiler, so lanes may get different
        // numbers elsewhere. That does no harm, as the reference reads the same arrays as the mix.
        left[frame] = Float4(next(), next(), next(), next());
        right[frame] = Float4(next(), next(), next(), next());
    }
    PanOutputDspState random;
    for (int i = 0; i < 4; ++i) {
        random.gain[i] = Float4(next(), next(), next(), next());
        // Scaled by 1/64, a full block of steps moves a gain by 1 at most.
        random.step[i] = Float4(next(), next(), next(), next()) * Float4(1.0f / 64.0f);
    }

    struct Case {
        const char* name;
        std::uint32_t maskBits;
        bool leftSteps;   // left->left and left->right ramp
        bool rightSteps;  // right->left and right->right ramp
    };
    const Case cases[] = {
        {"all ramping, lane 2 inactive", 0xBu, true, true},
        {"all ramping, every lane", 0xFu, true, true},
        {"held gains, lane 2 inactive", 0xBu, false, false},
        {"held gains, every lane", 0xFu, false, false},
        {"only the right input's gains ramp", 0xBu, false, true},
    };
    for (const Case& test : cases) {
        // An inactive lane's input must not reach the bus, whatever it holds.
        Float4 input[64];
        std::copy(std::begin(left), std::end(left), std::begin(input));
        // Bit 2 of the mask is lane 2, the one lane the cases switch off. NaN times a zero gain is
        // still NaN, so masking by multiplication would spoil the sum; the lane has to be cleared
        // before it is multiplied or added.
        if ((test.maskBits & 4u) == 0) {
            for (int frame = 0; frame < 64; frame += 7) {
                float lanes[4];
                input[frame].Store(lanes);
                lanes[2] = std::nanf("");
                input[frame] = Float4::Load(lanes);
            }
        }
        PanOutputDspState start = random;
        for (int i = 0; i < 4; ++i) {
            const bool fromLeft = i == PanOutputDspState::kLeftToLeft || i == PanOutputDspState::kLeftToRight;
            if (!(fromLeft ? test.leftSteps : test.rightSteps))
                start.step[i] = Float4(0.0f);
        }
        // Reference: slot value after mixing into `before`.
        const auto reference = [&](bool stereo, const float* before, float* out) {
            // The plain indices below take the gains in the order left to left, left to right,
            // right to left, right to right, and so rely on the order of PanOutputDspState's
            // constants.
            float gain[4][4];
            float step[4][4];
            for (int i = 0; i < 4; ++i) {
                start.gain[i].Store(gain[i]);
                start.step[i].Store(step[i]);
            }
            for (int frame = 0; frame < 64; ++frame) {
                float l[4];
                float r[4];
                input[frame].Store(l);
                right[frame].Store(r);
                float sumLeft[4];
                float sumRight[4];
                for (int lane = 0; lane < 4; ++lane) {
                    // Gains step before they are applied, so frame 0 uses start + step and frame
                    // 63 uses start + 64 steps.
                    for (int i = 0; i < 4; ++i)
                        gain[i][lane] += step[i][lane];
                    const bool in = ((test.maskBits >> lane) & 1u) != 0;
                    // The input is replaced by zero before the multiplication, which keeps the NaN
                    // of a masked lane out of the reference too.
                    const float xl = in ? l[lane] : 0.0f;
                    const float xr = in ? r[lane] : 0.0f;
                    sumLeft[lane] = stereo ? xl * gain[0][lane] + xr * gain[2][lane] : xl * gain[0][lane];
                    sumRight[lane] = stereo ? xl * gain[1][lane] + xr * gain[3][lane] : xl * gain[1][lane];
                }
                // Float addition depends on its grouping, so the reference has to pair the lanes
                // as the mix does for the held cases to match exactly.
                const float mixedLeft = (sumLeft[0] + sumLeft[1]) + (sumLeft[2] + sumLeft[3]);
                const float mixedRight = (sumRight[0] + sumRight[1]) + (sumRight[2] + sumRight[3]);
                out[2 * frame] = before != nullptr ? before[2 * frame] + mixedLeft : mixedLeft;
                out[2 * frame + 1] = before != nullptr ? before[2 * frame + 1] + mixedRight : mixedRight;
            }
        };
        const bool held = !test.leftSteps && !test.rightSteps;
        // Inputs and gains are below 1 and steps below 1/64: stepping 64
        // times drifts by a few units in the last place of 1 at most, while
        // one frame's step off would show as about 1e-2.
        const float tolerance = held ? 0.0f : 1e-5f;

        for (const bool stereo : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (stereo ? ", stereo" : ", mono"));
            // New buses for each of mono and stereo, so that the first mix below finds its slot
            // unwritten and takes the copying path.
            VoiceOutputBuses buses;
            VoiceOutputBuses::Slot& slot = buses.Get(2, 5);
            float expected[128];
            reference(stereo, nullptr, expected);
            // The second mix adds onto what the first one wrote.
            float written[128] = {};
            // The order matters: the first pass copies into the slot and the second adds to what
            // it left there.
            for (const bool adds : {false, true}) {
                // Mixing moves the gains on to the end of the block, so each pass starts from a
                // new copy.
                PanOutputDspState state = start;
                if (stereo)
                    PanOutput::MixStereo(buses, 5, 2, input, right, state, LaneMaskFromBits(test.maskBits));
                else
                    PanOutput::MixMono(buses, 5, 2, input, state, LaneMaskFromBits(test.maskBits));
                EXPECT_TRUE(slot.written);
                for (int i = 0; i < 128; ++i) {
                    // The lane sum is formed first and then added to the slot. For held gains this
                    // must match exactly, so adding the lanes to the slot one at a time could fail
                    // by rounding.
                    const float want = adds ? written[i] + expected[i] : expected[i];
                    if (held)
                        ASSERT_EQ(slot.frames[i], want) << "sample " << i;
                    else
                        ASSERT_NEAR(slot.frames[i], want, tolerance) << "sample " << i;
                }
                // Taken from the slot and not from the expected values, so the rounding of the
                // first pass does not count against the second.
                std::copy(std::begin(slot.frames), std::end(slot.frames), std::begin(written));
                // The gains end where 64 steps take them.
                PanOutputDspState stepped = start;
                // The final gains are compared in each lane, masked ones included, so an inactive
                // lane's gain has to move on with the others.
                for (int frame = 0; frame < 64; ++frame)
                    for (int i = 0; i < 4; ++i)
                        stepped.gain[i] += stepped.step[i];
                for (int i = 0; i < 4; ++i)
                    for (int lane = 0; lane < 4; ++lane)
                        EXPECT_NEAR(state.gain[i].GetLane(lane), stepped.gain[i].GetLane(lane), tolerance);
            }
        }
    }
}

// Every stored form read over an output whose settings all differ from the
// stored zero: present fields convert (nearest integer, clipped; -1000 dB is
// minus infinity), absent ones read as the stored zero with their
// modulations cleared.
TEST_F(PanOutputTest, RecallsEachStoredFormOfItsMessage)
{
    struct Case {
        const char* text;
        int level;
        int pan;
        bool random;
        bool mute;
        bool solo;
    };
    // Decibels become tenths and are clipped to -850 to 0: -12.34 gives -123.4 and reads as -123,
    // 6 would be 60 and becomes 0, and -1000 ends at -850. A pan of 33.5 reads as 34, and 150 is
    // clipped to 100.
    const Case cases[] = {
        {"", 0, 0, false, false, false},
        {"pan { }", 0, 0, false, false, false},
        {"level_db { value: -1000 }", -850, 0, false, false, false},
        {"level_db { value: -85 }", -850, 0, false, false, false},
        {"level_db { value: -84.9 }", -849, 0, false, false, false},
        {"level_db { value: -12.34 }", -123, 0, false, false, false},
        {"level_db { value: 6 }", 0, 0, false, false, false},
        {"pan { pan_signed_percent { value: 33.5 } }", 0, 34, false, false, false},
        {"pan { pan_signed_percent { value: 150 } }", 0, 100, false, false, false},
        {"pan { pan_signed_percent { value: -150 } }", 0, -100, false, false, false},
        {"pan { random { value: true } pan_signed_percent { value: -20 } }", 0, -20, true, false, false},
        {"mute { value: true } solo { value: true }", 0, 0, false, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        Set(output.GetLevel(), -60);
        Set(output.GetPan(), 40);
        Set(output.GetRandomPan(), 1);
        Set(output.GetMute(), 1);
        Set(output.GetSolo(), 1);
        // None of the texts holds a modulation list, so these three must be gone after each
        // recall, also where the field itself is present.
        Modulate(output.GetLevel(), kSourceId, 10);
        Modulate(output.GetPan(), kSourceId, 10);
        Modulate(output.GetMute(), kSourceId, 10);

        ZarnProtocolMessage::PanOutput message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(test.text, &message));
        output.Recall(message);
        EXPECT_EQ(output.GetLevel().GetIntValue(), test.level);
        EXPECT_EQ(output.GetPan().GetIntValue(), test.pan);
        EXPECT_EQ(output.GetRandomPan().IsOn(), test.random);
        // Recalling has to update the enabled state of pan as well as the switch; random pan was
        // turned on above, so pan starts out disabled in each case.
        EXPECT_EQ(output.GetPan().IsEnabled(), !test.random);
        EXPECT_EQ(output.GetMute().IsOn(), test.mute);
        EXPECT_EQ(output.GetSolo().IsOn(), test.solo);
        EXPECT_EQ(output.GetLevel().GetNumChildren(), 0);
        EXPECT_EQ(output.GetPan().GetNumChildren(), 0);
        EXPECT_EQ(output.GetMute().GetNumChildren(), 0);
    }

    // An output without the switch ignores a stored "Random Pan".
    PanOutput plain("Plain", false);
    ZarnProtocolMessage::PanOutput message;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
        "pan { random { value: true } pan_signed_percent { value: 25 } }", &message));
    plain.Recall(message);
    // With the stored switch ignored, pan has to stay enabled and in use at its recalled 25.
    EXPECT_FALSE(plain.GetRandomPan().IsOn());
    EXPECT_TRUE(plain.GetPan().IsEnabled());
    EXPECT_EQ(plain.GetPan().GetIntValue(), 25);
}

} // namespace PanOutputTests
} // namespace Quorvane
