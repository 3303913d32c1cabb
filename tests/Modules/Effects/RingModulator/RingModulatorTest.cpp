/*
 * Checks a ring modulator effect at three levels: its description and parameters, the parameter
 * block computed from them, and the sound itself. Tests that go through an EffectRig set named
 * integer parameters, render, then read the computed block or the output. Tests that use the
 * Runner skip the parameters: they write the block directly, start the DSP, and can read or set
 * its phases and smoothed values. Expected levels come from one model, in which the low-passed
 * input is multiplied by a parabolic carrier, so a sine splits into sidebands. Storage tests
 * finish by recalling messages and by passing written bytes to a second rig.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/RingModulator/RingModulatorEffect.pb.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/VintageCustomWah/EffectAlgorithmVintageCustomWah.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane {
namespace {

using namespace Testing;

using Runner = EffectDspRunner<EffectAlgorithmRingModulator, RingModulatorAudioRateParams, RingModulatorEffectDsp>;

// The parabolic carrier's odd harmonics: 32 / (pi^3 n^3).
const double kFundamental = 32.0 / (M_PI * M_PI * M_PI);

// Builds a new rig on each call, so a test case starts from the default parameters and not from
// what an earlier case left. The shared checks take this function itself as an argument.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmRingModulator, EffectAlgorithmVintageCustomWah>();
}

// A fully wet DSP run directly on a block with the given carrier.
std::unique_ptr<Runner> MakeWetRunner(float frequency, float preLpf = 0.0f)
{
    auto runner = std::make_unique<Runner>();
    runner->GetParams().wetGain = 1.0f;
    runner->GetParams().dryGain = 0.0f;
    runner->GetParams().oscillatorFrequency = frequency;
    runner->GetParams().preLpfCoefficient = preLpf;
    // The gains, frequency and coefficient are in the block before Start. A test that wants a
    // value to change while running, as the reset test does with the LFO depth, writes it
    // afterwards.
    runner->Start();
    return runner;
}

// A voice vector whose lane 0 plays `note` (a voice of a fake patch).
class NoteVector {
public:
    explicit NoteVector(int note)
    {
        // The message is a note-on (0x90) on the first MIDI channel with velocity 100.
        Voice* voice = mVoices.pool.AllocateVoice(
            mVoices.initialStates.Acquire(&mVoices.patch, MidiMessage(0x90, static_cast<std::uint8_t>(note), 100)),
            nullptr, nullptr);
        // Stays null when the pool gives no voice, which callers can check through Get().
        mVector = voice != nullptr ? voice->GetVector() : nullptr;
    }
    SoundingVoiceVector* Get() const { return mVector; }

private:
    // The vector comes from a voice in this fixture's pool, so the NoteVector has to stay alive
    // while a rig renders with the pointer from Get().
    VoiceFixture mVoices{4};
    SoundingVoiceVector* mVector = nullptr;
};

// Both `from` and `frames` count stereo frames, not samples. Callers use `from` to skip the part
// where smoothing and filters are still settling.
std::vector<float> LeftOf(const StereoSignal& signal, std::size_t from, std::size_t frames)
{
    return ExtractChannel(Slice(signal, from, frames), kLeft);
}

TEST(RingModulatorAlgorithmTest, RowChildrenAndDefaults)
{
    const EffectAlgorithmRingModulator algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 65u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Ring Modulator");
    EXPECT_EQ(algorithm.GetCategory(), nullptr);
    EXPECT_EQ(algorithm.GetFixedCost(), 19100u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_TRUE(algorithm.ClearsDspArea());
    EXPECT_TRUE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectRingModulator>();
    // The comparison includes the order of the children, so inserting or moving one fails here.
    // The nested LFO's own parameters are reached with a path such as "LFO|Shape".
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Pre LPF", "OSC Mode",
                                                             "Fixed Frequency", "Note Offset", "LFO Depth", "LFO"}));
    // These are raw integer steps: 12000 is 1200.0 Hz in tenths of a hertz, 1200 is twelve
    // semitones in cents, and the LFO's 500 is 0.5 Hz in thousandths.
    EXPECT_EQ(rig->GetParameter("Wet/Dry"), 100);
    EXPECT_EQ(rig->GetParameter("Pre LPF"), 70);
    EXPECT_EQ(rig->GetParameter("OSC Mode"), 1);
    EXPECT_EQ(rig->GetParameter("Fixed Frequency"), 12000);
    EXPECT_EQ(rig->GetParameter("Note Offset"), 1200);
    EXPECT_EQ(rig->GetParameter("LFO Depth"), 0);
    EXPECT_EQ(rig->GetParameter("LFO|Waveform"), 0);
    EXPECT_EQ(rig->GetParameter("LFO|Shape"), 0);
    EXPECT_EQ(rig->GetParameter("LFO|Frequency"), 500);
    EXPECT_FALSE(effect.GetOscMode().GetParameterDescriptor()->CanModulate());
    for (IntParameter* p : {&effect.GetPreLpf(), &effect.GetFixedFrequency(), &effect.GetNoteOffset(),
                            &effect.GetLfoDepth()})
        EXPECT_TRUE(p->GetParameterDescriptor()->CanModulate()) << p->GetName();
    // The descriptors carry longer names than the children, so "OSC Mode" finds the parameter in
    // the rig while its descriptor says "Ring Modulator Mode".
    EXPECT_STREQ(effect.GetOscMode().GetParameterDescriptor()->GetName(), "Ring Modulator Mode");
    EXPECT_STREQ(effect.GetFixedFrequency().GetParameterDescriptor()->GetName(), "Ring Modulator Fixed Frequency");
    EXPECT_STREQ(effect.GetNoteOffset().GetParameterDescriptor()->GetName(), "Ring Modulator Note Offset");
    EXPECT_EQ(effect.GetOscMode().GetValueAsText(ParameterValue(std::int32_t{0})), "Note (Key Follow)");
    EXPECT_EQ(effect.GetNoteOffset().GetValueAsText(ParameterValue(std::int32_t{1200})), "+12.00");
    // The last digit of the raw value is the tenth, so 12345 shows as 1234.5 with nothing rounded.
    EXPECT_EQ(effect.GetFixedFrequency().GetValueAsText(ParameterValue(std::int32_t{12345})), "1234.5");
}

TEST(RingModulatorAlgorithmTest, OscModeEnablesFixedFrequencyOrNoteOffset)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectRingModulator>();
    EXPECT_TRUE(effect.GetFixedFrequency().IsEnabled());
    EXPECT_FALSE(effect.GetNoteOffset().IsEnabled());
    // Mode 0 takes the pitch from the note and mode 1 from the fixed frequency. Switching there
    // and back shows that the enabled states follow every change, not just the first.
    rig->SetParameter("OSC Mode", std::int32_t{0});
    EXPECT_FALSE(effect.GetFixedFrequency().IsEnabled());
    EXPECT_TRUE(effect.GetNoteOffset().IsEnabled());
    rig->SetParameter("OSC Mode", std::int32_t{1});
    EXPECT_TRUE(effect.GetFixedFrequency().IsEnabled());
    EXPECT_FALSE(effect.GetNoteOffset().IsEnabled());
}

TEST(RingModulatorBlockTest, CarrierFromFixedFrequencyOrTheVoiceVectorsNote)
{
    struct Case {
        int mode;
        int fixedTenths;
        int offsetCents;
        int note;  // -1: no voice vector
        float hertz;
    };
    // Note mode gives 440 · 2^((note − 69 + cents / 100) / 12), capped at 12000 Hz. Note 57 is 220
    // Hz, and −1200 cents halve it to 110; note 127 raised by 49 semitones would be far above the
    // cap. Without a voice vector, +1200 cents give 880 Hz, as if note 69 were playing.
    const Case cases[] = {
        {1, 12000, 0, 60, 1200.0f},       {1, 0, 0, 60, 0.0f},          {1, 120000, 0, 60, 12000.0f},
        {0, 0, 0, 69, 440.0f},            {0, 0, 1200, 69, 880.0f},     {0, 0, -1200, 57, 110.0f},
        {0, 0, 4900, 127, 12000.0f},      {0, 0, 50, 69, 452.892984f}, {0, 0, 1200, -1, 880.0f},
        {0, 0, 0, 60, 261.625565f},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("OSC Mode", std::int32_t{c.mode});
        rig->SetParameter("Fixed Frequency", std::int32_t{c.fixedTenths});
        rig->SetParameter("Note Offset", std::int32_t{c.offsetCents});
        // The case without a vector still builds one for note 60 but hands the rig a null pointer.
        // Had note 60 been used, the result would be about 523 Hz instead of 880.
        const NoteVector voices(c.note < 0 ? 60 : c.note);
        ASSERT_NE(voices.Get(), nullptr);
        ASSERT_EQ(voices.Get()->GetNote(0), c.note < 0 ? 60 : c.note);
        rig->SetVoices(c.note < 0 ? nullptr : voices.Get());
        // Rendering makes the rig compute the block from the parameters just set; the block is
        // read only after that.
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<RingModulatorAudioRateParams>();
        // The tolerance is relative, about 0.0024 Hz at 1200 Hz, and it shrinks to an exact match
        // for the 0 Hz case.
        EXPECT_NEAR(params.oscillatorFrequency, c.hertz, c.hertz * 2e-6f) << c.mode << " " << c.note;
    }
}

TEST(RingModulatorBlockTest, PreLpfAndLfoDepthScales)
{
    struct Case {
        int preLpf;
        int depth;
        float coefficient;
        float depthHertz;
    };
    // Depth is linear, 50 giving half of the value for 100. The coefficient is percent / 100 but
    // stops at 1 − 1/32768 for 100 %, because at exactly 1 the one-pole filter would hold its
    // state and take in no input.
    const Case cases[] = {{0, 0, 0.0f, 0.0f}, {70, 50, 0.7f, 239.868164f}, {100, 100, 0.999969482f, 479.736328f}};
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Pre LPF", std::int32_t{c.preLpf});
        rig->SetParameter("LFO Depth", std::int32_t{c.depth});
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<RingModulatorAudioRateParams>();
        EXPECT_FLOAT_EQ(params.preLpfCoefficient, c.coefficient);
        EXPECT_FLOAT_EQ(params.lfoDepth, c.depthHertz);
    }
}

// Fixed mode through the slot: a sine becomes the two sidebands at the
// carrier plus and minus its frequency, the carrier's third harmonic gives
// the weaker pair of a parabolic wave, and "Pre LPF" scales them by the
// one-pole low-pass's gain at the input frequency.
TEST(RingModulatorTest, FixedModeGivesSidebandsOfTheCarrier)
{
    for (int preLpf : {0, 50, 90}) {
        auto rig = MakeRig();
        rig->SetParameter("Fixed Frequency", std::int32_t{10000});
        rig->SetParameter("Pre LPF", std::int32_t{preLpf});
        const double level = 0.5;
        // Two seconds are rendered and the second one is measured. In a window of exactly one
        // second every whole-hertz tone completes whole cycles, so the tones do not leak into each
        // other's readings.
        const StereoSignal out = rig->Render(Sine(48000 * 2, 300.0, static_cast<float>(level)));
        const std::vector<float> left = LeftOf(out, 48000, 48000);
        const double k = preLpf / 100.0;
        const double w = 2.0 * M_PI * 300.0 / 48000.0;
        // Gain of y = (1 − k)x + k·y[n−1] at the angle w. For k = 0.9 and 300 Hz it is about
        // 0.937; for k = 0 it is 1.
        const double lowPass = (1.0 - k) / std::sqrt(1.0 - 2.0 * k * std::cos(w) + k * k);
        // A product of two sines splits into two tones of half the product's amplitude. With k = 0
        // that is 0.5 · 1.032 / 2, about 0.258.
        const double side = level * lowPass * kFundamental / 2.0;
        EXPECT_NEAR(SineAmplitudeAt(left, 700.0), side, side * 0.01) << preLpf;
        EXPECT_NEAR(SineAmplitudeAt(left, 1300.0), side, side * 0.01) << preLpf;
        // The third harmonic at 3000 Hz has 1/27 of the fundamental's amplitude, so its pair lies
        // at 3000 ± 300 Hz. The tolerance of 0.002 · side is about 5 % of this small level.
        EXPECT_NEAR(SineAmplitudeAt(left, 2700.0), side / 27.0, side * 0.002) << preLpf;
        EXPECT_NEAR(SineAmplitudeAt(left, 3300.0), side / 27.0, side * 0.002) << preLpf;
        // Neither the input at 300 Hz nor the carrier at 1000 Hz may come through by itself, which
        // separates a ring modulator from an amplitude modulator.
        EXPECT_LT(SineAmplitudeAt(left, 300.0), side * 1e-3) << preLpf;
        EXPECT_LT(SineAmplitudeAt(left, 1000.0), side * 1e-3) << preLpf;
        EXPECT_NEAR(SineAmplitudeAt(ExtractChannel(Slice(out, 48000, 48000), kRight), 700.0), side, side * 0.01);
    }
}

// Note mode: the block computed for a voice vector's note (shifted by "Note
// Offset", capped at 12000 Hz) gives the sidebands of that carrier.
TEST(RingModulatorTest, NoteModeSidebandsFollowTheNoteAndOffset)
{
    struct Case {
        int note;
        int offset;
        double carrier;
    };
    const Case cases[] = {{57, 0, 220.0}, {69, 1200, 880.0}, {45, 2400, 440.0}, {127, 4900, 12000.0}};
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("OSC Mode", std::int32_t{0});
        // At 0 the low-pass passes the input unchanged, so the expected sideband level below needs
        // no filter factor.
        rig->SetParameter("Pre LPF", std::int32_t{0});
        rig->SetParameter("Note Offset", std::int32_t{c.offset});
        const NoteVector voices(c.note);
        ASSERT_EQ(voices.Get()->GetNote(0), c.note);
        rig->SetVoices(voices.Get());
        const StereoSignal out = rig->Render(Sine(48000 * 2, 1000.0, 0.5f));
        const std::vector<float> left = LeftOf(out, 48000, 48000);
        // At 12000 Hz the carrier has four samples a cycle, which fold its
        // harmonics onto the fundamental.
        const double side = 0.5 * kFundamental / 2.0;
        // With samples on the wave's zeros and peaks, the folded harmonics sum to 1 − 1/27 + 1/125
        // − …, about 0.969 of the fundamental alone. That is a 3 % drop, more than the 2 % allowed
        // for the lower carriers.
        const double tolerance = c.carrier < 12000.0 ? side * 0.02 : side * 0.04;
        EXPECT_NEAR(SineAmplitudeAt(left, c.carrier + 1000.0), side, tolerance) << c.note;
        // A carrier below the 1000 Hz input gives a negative difference, which sounds at its
        // absolute value: 220 − 1000 is heard at 780 Hz.
        EXPECT_NEAR(SineAmplitudeAt(left, std::fabs(c.carrier - 1000.0)), side, tolerance) << c.note;
    }
}

// The LFO adds depth × its shaped value: with the LFO held at a phase the
// carrier runs at the base frequency plus that much (measured from a DC
// input, which the ring product turns into the carrier itself).
TEST(RingModulatorDspTest, LfoRaisesTheCarrierByItsShapedDepth)
{
    struct Case {
        std::uint32_t phase;
        int waveform;
        float shape;
        double expected;
    };
    const double depth = 479.736328;
    // The expected values fit v(1 − shape · (1 − v)), where v is the waveform's value from 0 to 1.
    // At v = 0.5, shape 1 gives 0.25 and shape −1 gives 0.5 · 1.5 = 0.75. The sine cases fit 0.5 −
    // 0.5 sin, so it falls first.
    const Case cases[] = {
        {0u, 0, 0.0f, 200.0},                         // triangle at 0
        {0x80000000u, 0, 0.0f, 200.0 + depth},       // triangle at its top
        {0x40000000u, 0, 0.0f, 200.0 + depth / 2},   // halfway
        {0x40000000u, 0, 1.0f, 200.0 + depth / 4},   // shaped v(1 - (1 - v))
        {0x40000000u, 0, -1.0f, 200.0 + depth * 0.75},
        {0u, 1, 0.0f, 200.0 + depth / 2},            // sine is 0.5 at phase 0
        {0x40000000u, 1, 0.0f, 200.0},               // sine's bottom at a quarter
        {0x80000000u, 2, 0.0f, 200.0 + depth},       // waveform 2 counts as a triangle
    };
    for (const Case& c : cases) {
        auto runner = std::make_unique<Runner>();
        auto& params = runner->GetParams();
        params.wetGain = 1.0f;
        params.oscillatorFrequency = 200.0f;
        params.lfoDepth = static_cast<float>(depth);
        params.lfo.waveform = static_cast<std::uint8_t>(c.waveform);
        params.lfo.shape = c.shape;
        runner->Start();
        // The phase is DSP state and not part of the block, so it is written after Start and
        // before the first frame is processed.
        runner->GetDsp().lfoPhase = c.phase;
        const StereoSignal out = runner->Process(Dc(48000, 0.5f));
        // The first 0.1 s is dropped and the remaining 0.9 s measured, which keeps any start-up
        // transient out of the estimate.
        EXPECT_NEAR(EstimateSineFrequency(LeftOf(out, 4800, 43200)), c.expected, 0.05) << c.phase << " " << c.shape;
    }
}

// Through the slot, "LFO Depth" 100 % with the 0.5 Hz triangle sweeps the
// carrier from the fixed frequency up to 479.7 Hz above it and back.
TEST(RingModulatorTest, LfoSweepsTheCarrierOverItsCycle)
{
    auto rig = MakeRig();
    rig->SetParameter("Fixed Frequency", std::int32_t{2000});
    rig->SetParameter("LFO Depth", std::int32_t{100});
    rig->SetParameter("Pre LPF", std::int32_t{0});
    rig->WaitUntilSettled(Dc(64, 0.5f), 8);
    // Four seconds hold two full cycles of the 0.5 Hz LFO, so both the bottom and the top of the
    // sweep are passed.
    const StereoSignal out = rig->Render(Dc(48000 * 4, 0.5f));
    // The carrier's frequency over short windows (its zero crossings).
    const std::vector<float> left = ExtractChannel(out, kLeft);
    double lowest = 1e9;
    double highest = 0.0;
    // Windows are 25 ms long and overlap by half; at 200 Hz one holds five carrier cycles. The
    // sweep moves about 12 Hz within a window, so the extremes read a few hertz inside the true
    // ones, hence the tolerance of 8 Hz.
    for (std::size_t from = 0; from + 1200 <= left.size(); from += 600) {
        const double hz = EstimateSineFrequency(std::vector<float>(left.begin() + from, left.begin() + from + 1200));
        lowest = std::min(lowest, hz);
        highest = std::max(highest, hz);
    }
    EXPECT_NEAR(lowest, 200.0, 8.0);
    EXPECT_NEAR(highest, 200.0 + 479.736328, 8.0);
}

// At carrier frequency 0 the output fades from the ring product (here 0:
// the carrier phase stands at 0) to the low-passed input by 1/256 per frame.
TEST(RingModulatorDspTest, ZeroFrequencyFadesToTheLowPassedInput)
{
    const float k = 0.7f;
    auto runner = MakeWetRunner(0.0f, k);
    const StereoSignal input = WhiteNoise(4096, 0.5f, 3);
    const StereoSignal out = runner->Process(input);
    double fade = 0.0;
    float lowPass = 0.0f;
    for (std::size_t n = 0; n < FrameCount(input); ++n) {
        // The same one-pole filter as in the DSP, written as input plus k times the distance to
        // the old state. `lowPass` is kept for the second loop because the runner's filter state
        // also carries over between Process calls.
        lowPass = input[2 * n] + k * (lowPass - input[2 * n]);
        // The fade advances before it is used, so the first frame already has 1/256 of the
        // low-passed input. After n frames it is 1 − (255/256)^n.
        fade += (1.0 - fade) / 256.0;
        ASSERT_NEAR(out[2 * n], static_cast<float>(fade) * lowPass, 1e-6f) << n;
    }
    // Settled, it stays the low-passed input.
    const StereoSignal later = runner->Process(input);
    for (std::size_t n = 0; n < FrameCount(input); ++n) {
        lowPass = input[2 * n] + k * (lowPass - input[2 * n]);
        ASSERT_NEAR(later[2 * n], lowPass, 1e-6f) << n;
    }
    // After the first 4096 frames the fade is about 1e-7 short of 1, and after 8192 about 1e-14,
    // well within this limit.
    EXPECT_NEAR(runner->GetDsp().zeroFrequencyFade, 1.0, 1e-12);
}

TEST(RingModulatorDspTest, ResetJumpsTheLfoDepthOnly)
{
    auto runner = MakeWetRunner(300.0f);
    runner->GetParams().lfoDepth = 100.0f;
    runner->Process(Silence(64));
    // An arbitrary marker: Reset has to leave it alone, so the carrier continues from where it
    // was, while the smoothed depth goes straight to its target of 100.
    runner->GetDsp().carrierPhase = 1234;
    runner->Reset();
    EXPECT_EQ(runner->GetDsp().smoothedLfoDepth, 100.0);
    EXPECT_EQ(runner->GetDsp().carrierPhase, 1234);
}

TEST(RingModulatorTest, WetDryFollowsTheCurvedLaw)
{
    ExpectWetDryLaw(MakeRig, ComputeCurvedWetDryGains, WhiteNoise(48000 / 2, 0.25f, 7));
}

TEST(RingModulatorTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig, {.schedule = kSwitchingAfterSettling});
}

TEST(RingModulatorTest, NoiseAtExtremeSettingsStaysFinite)
{
    // Puts the base carrier at its 12000 Hz cap with the full LFO depth added, the LFO at 10 Hz
    // and the low-pass coefficient at its largest. The second call covers note mode with the
    // largest offset and the low-pass open.
    ExpectNoiseStaysFinite(MakeRig, [](EffectRig& rig) {
        rig.SetParameter("Fixed Frequency", std::int32_t{120000});
        rig.SetParameter("LFO Depth", std::int32_t{100});
        rig.SetParameter("Pre LPF", std::int32_t{100});
        rig.SetParameter("LFO|Frequency", std::int32_t{10000});
    }, FlushToZero::Throughout);
    ExpectNoiseStaysFinite(MakeRig, [](EffectRig& rig) {
        rig.SetParameter("OSC Mode", std::int32_t{0});
        rig.SetParameter("Note Offset", std::int32_t{4900});
        rig.SetParameter("Pre LPF", std::int32_t{0});
    }, FlushToZero::Throughout);
}

TEST(RingModulatorTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    // The default depth is 0, so it is raised to have the LFO really move the carrier during the
    // allocation check.
    rig->SetParameter("LFO Depth", std::int32_t{60});
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(RingModulatorStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        int preLpf;
        int mode;
        int fixed;
        int offset;
        int depth;
    };
    // Absent fields recall as 0, not as the defaults: the message with only osc_mode 7 leaves "Pre
    // LPF" at 0 instead of 70. Numbers out of range are clamped, 20000 Hz to 120000 tenths, but an
    // unknown mode becomes 0 and not the nearest mode. The frequency is rounded to a tenth,
    // 1234.56 to 12346, while a depth of 12.5 gives 12.
    const Case cases[] = {
        {"", 0, 0, 0, 0, 0},
        {"osc_mode { value: 1 } fixed_freq_hz { value: 1234.56 }", 0, 1, 12346, 0, 0},
        {"osc_mode { value: 7 }", 0, 0, 0, 0, 0},
        {"osc_mode { value: -1 }", 0, 0, 0, 0, 0},
        {"pre_lpf { value: 150 } lfo_depth_percent { value: 12.5 }", 100, 0, 0, 0, 12},
        {"note_offset { value: -5000 } fixed_freq_hz { value: 20000 }", 0, 0, 120000, -4900, 0},
        {"pre_lpf { value: 70 } osc_mode { value: 1 } fixed_freq_hz { value: 1200 } note_offset { value: 1200 } "
         "lfo_depth_percent { value: 33 }",
         70, 1, 12000, 1200, 33},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::RingModulatorEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        auto rig = MakeRig();
        rig->GetEffectAs<EffectRingModulator>().Recall(message);
        EXPECT_EQ(rig->GetParameter("Pre LPF"), c.preLpf) << c.text;
        EXPECT_EQ(rig->GetParameter("OSC Mode"), c.mode) << c.text;
        EXPECT_EQ(rig->GetParameter("Fixed Frequency"), c.fixed) << c.text;
        EXPECT_EQ(rig->GetParameter("Note Offset"), c.offset) << c.text;
        EXPECT_EQ(rig->GetParameter("LFO Depth"), c.depth) << c.text;
        auto& effect = rig->GetEffectAs<EffectRingModulator>();
        // A new rig starts in mode 1, so the cases that recall mode 0 show that Recall also
        // updates which of the two parameters is enabled.
        EXPECT_EQ(effect.GetFixedFrequency().IsEnabled(), c.mode == 1) << c.text;
        EXPECT_EQ(effect.GetNoteOffset().IsEnabled(), c.mode == 0) << c.text;
    }
}

TEST(RingModulatorStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    rig->SetParameter("Fixed Frequency", std::int32_t{12345});
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.RingModulatorEffect",
                                                 "Effects/RingModulator/RingModulatorEffect.proto");
    // The strings include line breaks and indentation, so they tie each value to its own field.
    // The frequency is stored in hertz, 1234.5 for the raw 12345.
    for (const char* field : {"common {", "enable {", "wet_dry_signed_percent {\n    value: 100",
                              "pre_lpf {\n  value: 70", "osc_mode {\n  value: 1", "fixed_freq_hz {\n  value: 1234.5",
                              "note_offset {\n  value: 1200",
                              "lfo_depth_percent {", "effect_own_lfo {", "lfo_base_params {", "lfo_waveform {",
                              "lfo_shape_percent {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    // A decoding failure is reported inside the returned text, so the text is searched for it.
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;

    // The second rig starts at the default 12000, so reading 12345 proves that the value came from
    // the bytes and survived the conversion to hertz and back.
    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Fixed Frequency"), 12345);
}

} // namespace
} // namespace Quorvane
