/*
 * Tests the flanger from its parameters through the sweep of its delay tap to its stored message.
 * Runner tests set the audio-rate parameters directly and look at the tap delay or at an impulse
 * response, while rig tests go through the user-facing parameters and render a block before
 * reading what was computed. The tap lies between 25 and 769 samples, and the expected delays come
 * from that span of 744. A fixture with a settable modulation source drives the LFO reset, which
 * passes from the block computation to the DSP as a growing count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/VintageFlanger/VintageFlangerEffect.pb.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Modules/Effects/EPChorus/EffectAlgorithmEPChorus.h"
#include "Modules/Effects/EffectDescriptorCatalogue.h"
#include "Modules/Effects/VintageFlanger/EffectAlgorithmVintageFlanger.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;

// The unit has no descriptors of its own, so nothing else links the
// builder of the effect descriptors into this program.
const bool kDescriptorsBuilt = (EffectDescriptorCatalogue::Build(), true);

using Runner = EffectDspRunner<EffectAlgorithmVintageFlanger, VintageFlangerAudioRateParams, VintageFlangerEffectDsp>;

// Each call gives a rig in its default state. The shared checks for mixing, switching, replay and
// noise take this function itself as their argument.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmVintageFlanger, EffectAlgorithmEPChorus>();
}

// A source whose value the test sets, answered at id 447 by its context.
class SettableSource : public ModulationSource {
public:
    SettableSource() : ModulationSource("Settable") {}
    // The source data and the index are ignored, so a change of the field is seen by the next
    // computation whatever voice it runs for.
    Float4 GetValue(const ModulationSourceData&, int) const override { return Float4(value); }
    bool IsAvailable(const ModulationSourceData&) const override { return true; }
    float value = 0.0f;
};

// Resolves a single id to the source it holds as a member and answers null for other ids,
// including 0, the "off" choice. The returned pointer leads into this object, so the context must
// outlive whatever selects from it.
class SettableContext : public ModulationContext {
public:
    SettableContext() : ModulationContext(nullptr, "Flanger Test Sources", "Flanger Test Targets") {}
    ModulationSource* FindModulationSource(int id) const override
    {
        // The lookup is const but has to return a mutable source, hence the cast.
        return id == 447 ? const_cast<SettableSource*>(&source) : nullptr;
    }
    SettableSource source;
};

// A DSP run directly, fully wet, with the sweep parked by its settings.
std::unique_ptr<Runner> MakeWetRunner(float depthComplement, float manualPosition, float resonanceGain,
                                      std::int32_t rate = 0)
{
    auto runner = std::make_unique<Runner>();
    VintageFlangerAudioRateParams& params = runner->GetParams();
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
    // A complement of 1 is depth 0, which leaves the tap to the manual position alone; 0 gives the
    // sweep its full width.
    params.depthComplement = depthComplement;
    params.manualPosition = manualPosition;
    params.resonanceGain = resonanceGain;
    // The rate is added to a 32-bit phase once per sample, so the default of 0 freezes the LFO.
    params.rate = rate;
    // The parameters are in place before the start, so the tap begins at its parked delay and does
    // not glide there. The tests that read the tap right away depend on this order.
    runner->Start();
    return runner;
}

// Pins the identity, cost, child order and defaults that the rest of the program sees.
TEST(VintageFlangerAlgorithmTest, RowChildrenAndDefaults)
{
    const EffectAlgorithmVintageFlanger algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 83u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Vintage Flanger");
    EXPECT_STREQ(algorithm.GetCategory(), "Flanger");
    EXPECT_EQ(algorithm.GetFixedCost(), 22800u);
    // The line must hold the longest tap of 769 samples, and 1024 words leave room for it.
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 1024u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectVintageFlanger>();
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Speed", "Depth", "Resonance",
                                                            "Manual", "LFO Reset Trigger", "LFO Reset Phase"}));
    EXPECT_EQ(ChildNames(effect.GetResetTrigger()), (std::vector<std::string>{"Trigger Source", "Trigger Threshold"}));
    const std::tuple<const char*, int> defaults[] = {
        {"Enable", 1},   {"Wet/Dry", 57},  {"Speed", 140},
        {"Depth", 71},   {"Resonance", 35}, {"Manual", 75},
        {"LFO Reset Phase", 0}, {"LFO Reset Trigger|Trigger Source", 0}, {"LFO Reset Trigger|Trigger Threshold", 50},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
    for (IntParameter* modulatable : {&effect.GetSpeed(), &effect.GetDepth(), &effect.GetResonance(),
                                      &effect.GetManual(), &effect.GetResetPhase()})
        EXPECT_TRUE(modulatable->GetParameterDescriptor()->CanModulate()) << modulatable->GetName();
    EXPECT_EQ(effect.GetWetDryParameter().GetParameterDescriptor()->GetMinimumInt(), 0);
    EXPECT_STREQ(effect.GetStorageTypeName(), "VintageFlangerEffect");
}

TEST(VintageFlangerBlockTest, RateSweepAndResetPhaseFromTheParameters)
{
    struct Case {
        int speed;
        int depth;
        int resonance;
        int manual;
        int phase;
        std::int32_t rate;
        std::uint32_t resetPhase;
    };
    const Case cases[] = {
        {140, 71, 35, 75, 0, 12526, 0u},
        {100, 0, 0, 100, 90, 8947, 0x40000000u},
        {10000, 100, 100, 0, 180, 894784, 0x80000000u},
        {1000, 50, 50, 50, -180, 89478, 0x80000000u},
        {5000, 25, 75, 25, -90, 447392, 0xc0000000u},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Speed", std::int32_t{c.speed});
        rig->SetParameter("Depth", std::int32_t{c.depth});
        rig->SetParameter("Resonance", std::int32_t{c.resonance});
        rig->SetParameter("Manual", std::int32_t{c.manual});
        rig->SetParameter("LFO Reset Phase", std::int32_t{c.phase});
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<VintageFlangerAudioRateParams>();
        EXPECT_EQ(params.rate, c.rate) << c.speed;
        EXPECT_FLOAT_EQ(params.depthComplement, 1.0f - c.depth / 100.0f) << c.depth;
        // The inverted square rises quickly at first: resonance 35 gives 1 - 0.65² = 0.5775, and
        // 100 gives exactly 1.
        const float r = 1.0f - c.resonance / 100.0f;
        EXPECT_FLOAT_EQ(params.resonanceGain, 1.0f - r * r) << c.resonance;
        // The manual position runs against the knob and is squared: 100 gives 0 for the shortest
        // tap, 75 gives 0.0625 and 0 gives 1.
        const float m = 1.0f - c.manual / 100.0f;
        EXPECT_FLOAT_EQ(params.manualPosition, m * m) << c.manual;
        EXPECT_EQ(params.resetPhase, c.resetPhase) << c.phase;
        // No trigger source is selected, so changing the reset phase alone must not count as a
        // reset.
        EXPECT_EQ(params.resetCount, 0u);
    }
}

TEST(VintageFlangerDspTest, DepthZeroHoldsTheTapAtTheManualPosition)
{
    struct Case {
        float manualPosition;  // (1 - Manual)²
        std::size_t delay;
    };
    // The delay is 25 + 744 * position, so 0.25 lands on 25 + 186 = 211 samples.
    for (const Case& c : {Case{0.0f, 25}, Case{1.0f, 769}, Case{0.25f, 211}}) {
        // The LFO runs at its top speed here, which shows that at depth 0 it has no hold on the
        // tap.
        auto runner = MakeWetRunner(1.0f, c.manualPosition, 0.0f, 894784);
        EXPECT_FLOAT_EQ(runner->GetDsp().GetTapDelay(), float(c.delay));
        const StereoSignal out = runner->Process(Impulse(2048, 10, 0.01f));
        const ImpulseArrival arrival = FindImpulseArrival(out, kLeft, 1e-9f);
        ASSERT_TRUE(arrival.found);
        EXPECT_EQ(arrival.frame, 10u + c.delay) << c.manualPosition;
        // The output before the arrival must be exactly zero. The dry gain is 0, so anything found
        // earlier would come from the wrong place in the line.
        EXPECT_EQ(Peak(Slice(out, 0, 10 + c.delay)), 0.0f);
    }
    // Through the effect: Manual 100 gives the shortest tap, 0 the longest.
    for (auto [manual, delay] : {std::tuple{100, 25.0f}, {0, 769.0f}}) {
        auto rig = MakeRig();
        rig->SetParameter("Depth", std::int32_t{0});
        rig->SetParameter("Manual", std::int32_t{manual});
        rig->WaitUntilSettled({}, 4);
        // The tap glides to a new position at a limited speed, so it gets another 100 blocks to
        // arrive before an exact delay is expected.
        rig->RenderSilence(100);
        EXPECT_FLOAT_EQ(rig->GetDspAs<VintageFlangerEffectDsp>()->GetTapDelay(), delay) << manual;
    }
}

// At full depth the sweep covers the whole range and the manual position loses its influence,
// hence the run with both of its ends. The slow and the fast speed show the two faces of the slew
// limit.
TEST(VintageFlangerDspTest, DepthFullSweepsBetween25And769SamplesWhateverManual)
{
    for (float manualPosition : {0.0f, 1.0f}) {
        for (int millihertz : {100, 10000}) {
            // 89.478485 turns millihertz into phase steps per sample, and the cast cuts the
            // fraction off as the effect does.
            auto runner = MakeWetRunner(0.0f, manualPosition, 0.35f, static_cast<std::int32_t>(millihertz * 89.478485f));
            // The buffers hold two values per frame, one for each channel.
            std::vector<float> in(kEffectBlockFrames * 2, 0.0f);
            std::vector<float> out(kEffectBlockFrames * 2);
            double lowest = 1e9;
            double highest = -1e9;
            // The run lasts 25 seconds, which is two and a half cycles at the slow speed of 0.1
            // Hz, so both ends of the sweep are passed.
            const int blocks = 48000 * 25 / 64;
            for (int block = 0; block < blocks; ++block) {
                runner->ProcessBlock(in.data(), out.data());
                // The fast sweep is measured once it has left its start.
                if (millihertz == 10000 && block < 48000 * 2 / 64)
                    continue;
                // The tap is read once per block. At the slow speed it moves little within 64
                // frames, so the extremes are not missed by much.
                const double d = runner->GetDsp().GetTapDelay();
                lowest = std::min(lowest, d);
                highest = std::max(highest, d);
            }
            // These bounds hold at both speeds. Reading outside them would mean a tap nearer than
            // the shortest delay or beyond the longest.
            EXPECT_GE(lowest, 25.0) << millihertz;
            EXPECT_LE(highest, 769.0) << millihertz;
            if (millihertz == 100) {
                // Slow enough for the slewed sweep to come close to both ends.
                EXPECT_LT(lowest, 26.0) << manualPosition;
                EXPECT_GT(highest, 700.0) << manualPosition;
            } else {
                // Fast: the slew keeps the tap moving only gently around the
                // sweep's mean, 25 + 744 / 4 samples.
                EXPECT_LT(highest - lowest, 60.0) << manualPosition;
                // The expected middle is 211 samples, the same tap that "Manual" 50 gives at depth
                // 0, because the square of one half is a quarter.
                EXPECT_NEAR((highest + lowest) / 2.0, 25.0 + 744.0 / 4.0, 10.0) << manualPosition;
            }
        }
    }
}

// The ripple (max - min, dB) of the fully wet response over 500 .. 4000 Hz
// with the tap parked at 97 samples.
double CombRippleDb(float resonanceGain)
{
    // The position 72 / 744 places the tap at 25 + 72 = 97 samples. Feedback around such a delay
    // sets peaks roughly 48000 / 97 = 495 Hz apart, so the measured band holds several of them.
    auto runner = MakeWetRunner(1.0f, 72.0f / 744.0f, resonanceGain);
    // The small impulse keeps the signal far below the output's bound of one, so the response
    // stays practically linear. The scaling by 1000 afterwards brings it back to that of a unit
    // impulse.
    const StereoSignal out = runner->Process(Impulse(32768, 0, 0.001f));
    std::vector<float> response = ExtractChannel(out, kLeft);
    for (float& sample : response)
        sample *= 1000.0f;
    const BandResponse band = BandResponseDb(response, 500.0, 4000.0, 400);
    return band.maxDb - band.minDb;
}

TEST(VintageFlangerDspTest, ResonanceShapesCombPeaksNoneAtZero)
{
    // A fully wet signal without feedback is just a delayed copy with a nearly flat magnitude, so
    // the ripple stays small. The second gain, 1 - 0.65², is what the default resonance of 35
    // produces.
    const double none = CombRippleDb(0.0f);
    const double some = CombRippleDb(1.0f - 0.65f * 0.65f);
    const double full = CombRippleDb(1.0f);
    EXPECT_LT(none, 1.5);
    EXPECT_GT(some, none + 3.0);
    EXPECT_GT(full, some + 6.0);
}

TEST(VintageFlangerDspTest, WetSignalStaysWithinOneAndIsTheSameOnBothChannels)
{
    auto runner = MakeWetRunner(0.0f, 0.0f, 1.0f, 894784);
    // Noise at 50000 times full scale tests the bound with full resonance. The sine that follows
    // has 300 Hz on one channel and 700 Hz on the other, so equal outputs prove that a single wet
    // signal feeds both sides.
    const StereoSignal input = Concatenate(WhiteNoise(48000, 50000.0f, 3), StereoSine(48000, 300.0, 700.0, 4.0f));
    const StereoSignal out = runner->Process(input);
    EXPECT_TRUE(AllFinite(out));
    EXPECT_LE(Peak(out), 1.0f);
    // The lower bound rules out that the output meets the limit merely by collapsing to silence.
    EXPECT_GT(Peak(out), 0.9f);
    EXPECT_EQ(ExtractChannel(out, kLeft), ExtractChannel(out, kRight));
}

// After a start, the tap reaches back to places in the line that have not been written yet, and
// whatever lies there must not be heard.
TEST(VintageFlangerDspTest, UnwrittenMemoryIsSilentAfterStart)
{
    // One fill would pass on not-a-number values, which survive even a gain of zero, and the other
    // would be heard as a loud burst.
    for (std::uint32_t word : {kQuietNanWord, kLoudWord}) {
        Runner runner;
        runner.FillDelayMemory(word);
        runner.GetParams().wetGain = 1.0f;
        runner.GetParams().dryGain = 0.0f;
        // Position 1 with depth 0 parks the tap at 769 samples, the deepest reach into the
        // unwritten memory.
        runner.GetParams().manualPosition = 1.0f;
        runner.GetParams().depthComplement = 1.0f;
        runner.Start();
        // 4096 frames go four times around the 1024-word line, so a stale word in any place would
        // come up.
        const StereoSignal out = runner.Process(Silence(4096));
        EXPECT_EQ(Peak(out), 0.0f);
        EXPECT_TRUE(AllFinite(out));
    }
}

// The rig's flanger with its trigger on a settable source (threshold 50 %):
// each rise of the source through 0.5 counts one reset in the block, which
// the DSP takes at that block's start.
class VintageFlangerTriggerTest : public testing::Test {
protected:
    void SetUp() override
    {
        rig = MakeRig();
        rig->SetVoices(&voices);
        EffectVintageFlanger& effect = rig->GetEffectAs<EffectVintageFlanger>();
        // The context is set before the id is chosen below, since 447 can be resolved just through
        // this context.
        effect.GetResetTrigger().GetSource().SetSelectorContext(&context);
        // A failure stops the setup here, because without the source the tests that expect no
        // reset would pass for the wrong reason.
        ASSERT_TRUE(rig->SetParameter("LFO Reset Trigger|Trigger Source", std::int32_t{447}));
        // A speed of 1000 is 1 Hz and gives a known step of 89478, from which the tests work out
        // exact phases.
        rig->SetParameter("Speed", std::int32_t{1000});
        rig->WaitUntilSettled({}, 2);
    }
    // One block whose computation sees the source at `value` (the rig hands
    // it the voice vector, as the sub-rate pass of a sounding performance).
    void RenderBlockWithSource(float value)
    {
        // The value has to be in place before rendering, as the block's computation is what looks
        // for a rise.
        context.source.value = value;
        rig->RenderSilence(1);
    }
    std::uint32_t Phase() { return rig->GetDspAs<VintageFlangerEffectDsp>()->GetPhase(); }
    std::uint32_t Count() { return rig->GetComputedParamsAs<VintageFlangerAudioRateParams>().resetCount; }

    // Members are destroyed in reverse order, so the rig goes first while the voices and the
    // context it points to still exist.
    SettableContext context;
    SoundingVoiceVector voices;
    std::unique_ptr<EffectRig> rig;
};

TEST_F(VintageFlangerTriggerTest, EachTriggerRestartsTheLfoAtTheResetPhaseAtTheNextBlock)
{
    // The product is cut to a whole number like the effect's own rate. Even one step of difference
    // would add up over 64 samples and break the exact comparison of phases.
    const std::uint32_t rate = static_cast<std::uint32_t>(1000 * 89.478485f);
    for (auto [degrees, phase] : {std::tuple{90, 0x40000000u}, {180, 0x80000000u}, {-180, 0x80000000u},
                                  {-45, 0xe0000000u}}) {
        rig->SetParameter("LFO Reset Phase", std::int32_t{degrees});
        // The previous round left the source high. It must be seen low for a block before the next
        // step to 1 counts as a rise.
        RenderBlockWithSource(0.0f);
        const std::uint32_t before = Count();
        RenderBlockWithSource(1.0f);
        // The count is compared with its value before the rise, since it keeps growing over the
        // rounds and is not set back.
        EXPECT_EQ(Count(), before + 1) << degrees;
        // The block that carried the new count started from the reset phase.
        EXPECT_EQ(Phase(), phase + 64u * rate) << degrees;
        // The source staying high fires nothing more: the LFO runs on.
        RenderBlockWithSource(1.0f);
        EXPECT_EQ(Count(), before + 1) << degrees;
        // Two blocks after the reset the phase has moved on by 128 steps. A second reset would
        // have returned it to 64.
        EXPECT_EQ(Phase(), phase + 128u * rate) << degrees;
    }
}

TEST_F(VintageFlangerTriggerTest, AFallingSourceOrTheOffSourceNeverResets)
{
    // Makes one rise first, so the count and phase noted next come from a trigger that is known to
    // work.
    RenderBlockWithSource(1.0f);
    const std::uint32_t count = Count();
    const std::uint32_t phase = Phase();
    RenderBlockWithSource(0.0f);
    // A rise to 0.4 stays under the threshold of 0.5 and must not count, although the source moves
    // upwards.
    RenderBlockWithSource(0.4f);
    EXPECT_EQ(Count(), count);
    EXPECT_EQ(Phase(), phase + 128u * static_cast<std::uint32_t>(1000 * 89.478485f));
    // With the source set to 0 even a full step from 0 to 1 passes unnoticed.
    rig->SetParameter("LFO Reset Trigger|Trigger Source", std::int32_t{0});
    RenderBlockWithSource(0.0f);
    RenderBlockWithSource(1.0f);
    EXPECT_EQ(Count(), count);
}

// The mix is not a plain crossfade: both gains are 0.75 at 50 %, so the middle is louder than with
// two halves. The check by hand covers this corner and both ends.
TEST(VintageFlangerTest, WetDryFollowsThePiecewiseLaw)
{
    ExpectWetDryLaw(MakeRig, {.middle = 50, .wetAtMiddle = 0.75f, .dryAtMiddle = 0.75f});
    auto rig = MakeRig();
    for (auto [percent, wet, dry] : {std::tuple{0, 0.0f, 1.0f}, {50, 0.75f, 0.75f}, {100, 1.0f, 0.0f}}) {
        rig->SetParameter("Wet/Dry", std::int32_t{percent});
        rig->RenderSilence(1);
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->wetGain, wet) << percent;
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->dryGain, dry) << percent;
    }
}

TEST(VintageFlangerTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

// The flanger does not clear its delay memory on taking the slot, so old content of the line must
// be kept from the output in another way.
TEST(VintageFlangerTest, AnotherDelayEffectInTheSlotNeverReplaysTheLine)
{
    ExpectNoReplayAfterSwitch(MakeRig);
}

TEST(VintageFlangerTest, NoiseAtExtremeSettingsStaysFinite)
{
    // The two rounds take opposite corners: the fastest sweep at depth 0 with the longest tap, and
    // the slowest at full depth. Resonance 100 sets the feedback gain to 1 in both.
    for (int extreme : {0, 1}) {
        ExpectNoiseStaysFinite(MakeRig, [extreme](EffectRig& rig) {
            rig.SetParameter("Wet/Dry", std::int32_t{100});
            rig.SetParameter("Speed", std::int32_t{extreme == 0 ? 10000 : 100});
            rig.SetParameter("Depth", std::int32_t{100 * extreme});
            rig.SetParameter("Resonance", std::int32_t{100});
            rig.SetParameter("Manual", std::int32_t{100 * extreme});
            rig.SetParameter("LFO Reset Phase", std::int32_t{extreme == 0 ? 180 : -180});
        });
    }
}

TEST(VintageFlangerTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    ExpectRenderingAllocatesNothing(*rig);
}

// Reads each message from serialized bytes. Values halfway between two steps go to the even one:
// 0.1405 Hz is 140.5 and becomes 140, 0.1415 Hz becomes 142, and 35.5 becomes 36. An empty message
// even switches the effect off, although "Enable" defaults to 1.
TEST(VintageFlangerStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        const char* parameter;
        int expected;
    };
    // An absent parameter reads from a stored 0.0, clipped into its range.
    const Case cases[] = {
        {"", "Enable", 0},
        {"", "Wet/Dry", 0},
        {"", "Speed", 100},
        {"", "Depth", 0},
        {"", "Resonance", 0},
        {"", "Manual", 0},
        {"", "LFO Reset Phase", 0},
        {"", "LFO Reset Trigger|Trigger Threshold", 0},
        {"", "LFO Reset Trigger|Trigger Source", 0},
        {"speed_hz { value: 0.1405 }", "Speed", 140},
        {"speed_hz { value: 0.1415 }", "Speed", 142},
        {"speed_hz { value: 12 }", "Speed", 10000},
        {"depth_percent { value: 70.5 }", "Depth", 70},
        {"resonance { value: 35.5 }", "Resonance", 36},
        {"manual { value: 101 }", "Manual", 100},
        {"lfo_reset_phase_degrees { value: -200 }", "LFO Reset Phase", -180},
        {"lfo_reset_phase_degrees { value: 44.5 }", "LFO Reset Phase", 44},
        {"lfo_reset_trigger { threshold_signed_percent { value: -30 } }", "LFO Reset Trigger|Trigger Threshold", -30},
        {"common { wet_dry_signed_percent { value: 57 } }", "Wet/Dry", 57},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::VintageFlangerEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        auto rig = MakeRig();
        ASSERT_TRUE(rig->GetEffect().ReadFromBuffer(message.SerializeAsString())) << c.text;
        EXPECT_EQ(rig->GetParameter(c.parameter), c.expected) << c.text << " -> " << c.parameter;
    }
}

// The note-on switch of the shared trigger message has no counterpart in this effect, so it is
// dropped when the sound is stored again.
TEST(VintageFlangerStorageTest, TriggerComesBackWithoutItsAtNoteOnSwitch)
{
    ZarnProtocolMessage::VintageFlangerEffect message;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
        "lfo_reset_trigger { trigger_at_note_on { value: true } threshold_signed_percent { value: 20 } }", &message));
    auto rig = MakeRig();
    ASSERT_TRUE(rig->GetEffect().ReadFromBuffer(message.SerializeAsString()));
    ZarnProtocolMessage::VintageFlangerEffect written;
    rig->GetEffectAs<EffectVintageFlanger>().Store(written);
    ASSERT_TRUE(written.has_lfo_reset_trigger());
    EXPECT_FALSE(written.lfo_reset_trigger().has_trigger_at_note_on());
    // The threshold next to the switch survives, which shows that the trigger was read and not
    // skipped as a whole.
    EXPECT_EQ(written.lfo_reset_trigger().threshold_signed_percent().value(), 20.0f);
}

// Checks the stored units of a default flanger, such as the speed in hertz (140 becomes 0.14), and
// then reads the bytes back.
TEST(VintageFlangerStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.VintageFlangerEffect",
                                                 "Effects/VintageFlanger/VintageFlangerEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    for (const char* field :
         {"common {", "enable {\n    value: true", "wet_dry_signed_percent {\n    value: 57",
          "speed_hz {\n  value: 0.14", "depth_percent {\n  value: 71", "resonance {\n  value: 35",
          "manual {\n  value: 75", "lfo_reset_trigger {", "source {", "threshold_signed_percent {\n    value: 50",
          "lfo_reset_phase_degrees {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_EQ(text.find("trigger_at_note_on"), std::string::npos) << text;

    auto other = MakeRig();
    // Moves "Manual" away from its default, so the 75 found afterwards must come from the bytes.
    other->SetParameter("Manual", std::int32_t{3});
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Manual"), 75);
}

} // namespace
} // namespace Quorvane
