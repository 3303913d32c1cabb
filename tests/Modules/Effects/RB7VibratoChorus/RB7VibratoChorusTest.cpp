/*
 * Tests a vibrato/chorus effect from its knobs to its sound and its stored message. Block tests
 * render one block and read the computed rate, depth and two gains: one for the scanner signal,
 * one for the dry input. Sound tests render sines and check the same numbers by ear-level results
 * such as sweep rate and channel equality. Mode decides whether the preset or the custom knobs
 * feed those params, and several tests make sure that the idle group has no influence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Modules/Effects/EPChorus/EffectAlgorithmEPChorus.h"
#include "Modules/Effects/RB7VibratoChorus/EffectAlgorithmRB7VibratoChorus.h"
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorus.pb.h"
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorusDescriptors.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;

using Params = RB7VibratoChorusEffectAudioRateParams;

std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmRB7VibratoChorus, EffectAlgorithmEPChorus>();
}

// The reference points at params held by the rig: it must not outlive the rig, and rendering
// another block changes what it shows.
const Params& ComputeOneBlock(EffectRig& rig)
{
    rig.RenderSilence(1);
    return rig.GetComputedParamsAs<Params>();
}

// The output of a sine through a setting, fully wet, after the start.
std::vector<float> RenderSine(const std::vector<std::tuple<const char*, int>>& settings, double hz, int seconds = 4)
{
    auto rig = MakeRig();
    for (const auto& [name, value] : settings)
        EXPECT_TRUE(rig->SetParameter(name, std::int32_t{value})) << name;
    // One second more than asked for is rendered and the first second is cut away, so the start-up
    // of the effect does not enter the measurements.
    const StereoSignal out = rig->Render(Sine(48000 * (seconds + 1), hz, 0.3f));
    return ExtractChannel(Slice(out, 48000, 48000 * seconds), kLeft);
}

TEST(RB7VibratoChorusAlgorithmTest, RowChildrenAndDescriptors)
{
    const EffectAlgorithmRB7VibratoChorus algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 15u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "RB-7 Vibrato/Chorus");
    EXPECT_EQ(algorithm.GetCategory(), nullptr);
    EXPECT_EQ(algorithm.GetFixedCost(), 21600u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectRB7VibratoChorus>();
    EXPECT_EQ(ChildNames(static_cast<EffectBase&>(effect)),
              (std::vector<std::string>{"Enable", "Wet/Dry", "Trim", "Mode", "Preset", "Custom Mix", "Custom Depth",
                                        "Custom Speed"}));
    const std::tuple<const char*, int> defaults[] = {{"Wet/Dry", 100},      {"Trim", 100},       {"Mode", 0},
                                                     {"Preset", 5},         {"Custom Mix", 100}, {"Custom Depth", 84},
                                                     {"Custom Speed", 6910}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
    for (IntParameter* parameter : {&effect.GetTrim(), &effect.GetMode(), &effect.GetPreset(), &effect.GetCustomMix(),
                                    &effect.GetCustomDepth(), &effect.GetCustomSpeed()})
        EXPECT_TRUE(parameter->GetParameterDescriptor()->CanModulate()) << parameter->GetName();
    EXPECT_STREQ(effect.GetStorageTypeName(), "RB7VibratoChorus");

    const RB7VibratoChorusDescriptors& own = GetRB7VibratoChorusDescriptors();
    EXPECT_STREQ(own.mode.GetName(), "RB-7 Vibrato Chorus Mode");
    EXPECT_STREQ(own.preset.GetName(), "RB-7 Vibrato Chorus Preset");
    EXPECT_STREQ(own.customMix.GetName(), "RB-7 Vibrato Custom Mix");
    EXPECT_EQ(own.mode.ConvertValueToText(ParameterValue(std::int32_t{1})), "Custom");
    EXPECT_EQ(own.preset.ConvertValueToText(ParameterValue(std::int32_t{4})), "V3");
    // The value is the chorus share, and the text shows the remainder as V, so 30 reads V70:C30.
    // Typing V70 therefore gives 100 - 70 = 30, the same value as C30.
    EXPECT_EQ(own.customMix.ConvertValueToText(ParameterValue(std::int32_t{100})), "V0:C100");
    EXPECT_EQ(own.customMix.ConvertValueToText(ParameterValue(std::int32_t{30})), "V70:C30");
    EXPECT_EQ(own.customMix.ConvertTextToValue("C30").GetAsInt(), 30);
    EXPECT_EQ(own.customMix.ConvertTextToValue("V70").GetAsInt(), 30);
}

TEST(RB7VibratoChorusTest, AvailabilityFollowsMode)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectRB7VibratoChorus>();
    // Trim and Mode stay enabled in both modes. The other four swap as soon as Mode is set, with
    // no block rendered in between.
    const auto expectAvailability = [&](bool custom) {
        EXPECT_EQ(effect.GetPreset().IsEnabled(), !custom);
        EXPECT_EQ(effect.GetCustomMix().IsEnabled(), custom);
        EXPECT_EQ(effect.GetCustomDepth().IsEnabled(), custom);
        EXPECT_EQ(effect.GetCustomSpeed().IsEnabled(), custom);
        EXPECT_TRUE(effect.GetTrim().IsEnabled());
        EXPECT_TRUE(effect.GetMode().IsEnabled());
    };
    expectAvailability(false);
    rig->SetParameter("Mode", std::int32_t{1});
    expectAvailability(true);
    rig->SetParameter("Mode", std::int32_t{0});
    expectAvailability(false);
    // The switch changes no stored value.
    EXPECT_EQ(rig->GetParameter("Preset"), 5);
    EXPECT_EQ(rig->GetParameter("Custom Depth"), 84);
}

TEST(RB7VibratoChorusBlockTest, PresetRecords)
{
    struct Case {
        int preset;
        float mix;
        float depth;
    };
    // Even presets are vibrato (mix 0) and odd ones chorus (mix 1). Each pair is 1.12 deeper than
    // the one before: preset 4 has (4 / 2 + 1) × 1.12 = 3.36.
    const Case cases[] = {{0, 0.0f, 1.12f}, {1, 1.0f, 1.12f}, {2, 0.0f, 2.24f},
                          {3, 1.0f, 2.24f}, {4, 0.0f, 3.36f}, {5, 1.0f, 3.36f}};
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Preset", std::int32_t{c.preset});
        rig->SetParameter("Trim", std::int32_t{80});
        const Params& params = ComputeOneBlock(*rig);
        // The rate is a phase step per frame, with 2^32 as one full turn: 618296 × 48000 / 2^32 is
        // about 6.91 Hz, the same speed as the Custom Speed default of 6910.
        EXPECT_EQ(params.rate, 618296u) << c.preset;
        EXPECT_FLOAT_EQ(params.depth, c.depth) << c.preset;
        // Trim 80 makes 0.8 × 1.25 = 1, so the bare mix gains can be read off: scanGain 1 and
        // dryGain 0 for vibrato, 0.775390625 and 1 for chorus.
        EXPECT_FLOAT_EQ(params.scanGain, (1.0f - 0.224609375f * c.mix) * 0.8f * 1.25f) << c.preset;
        EXPECT_FLOAT_EQ(params.RB7VibratoChorusAudioRateParams::dryGain, c.mix * 0.8f * 1.25f) << c.preset;
    }
}

TEST(RB7VibratoChorusBlockTest, CustomReproducesC3AndV3AndReachesDepthFour)
{
    // The numbers are copied into a tuple because the rig, and the params inside it, are gone once
    // the lambda returns. The calls below set the idle mode's knobs to 0, so a preset that picked
    // up the custom mix or depth would differ.
    const auto record = [](int mode, int preset, int mix, int depth) {
        auto rig = MakeRig();
        rig->SetParameter("Mode", std::int32_t{mode});
        rig->SetParameter("Preset", std::int32_t{preset});
        rig->SetParameter("Custom Mix", std::int32_t{mix});
        rig->SetParameter("Custom Depth", std::int32_t{depth});
        const Params& params = ComputeOneBlock(*rig);
        return std::tuple{params.rate, params.depth, params.scanGain, params.RB7VibratoChorusAudioRateParams::dryGain};
    };
    for (auto [preset, mix] : {std::tuple{5, 100}, {4, 0}}) {
        const auto expected = record(0, preset, 0, 0);
        // Custom depth is 4 × percent / 100, so 84 gives the 3.36 of presets 4 and 5, and 100
        // gives 4. Custom Speed keeps its default of 6910, which is why the rates can match
        // exactly.
        const auto custom = record(1, 0, mix, 84);
        EXPECT_EQ(std::get<0>(custom), std::get<0>(expected)) << preset;
        EXPECT_FLOAT_EQ(std::get<1>(custom), std::get<1>(expected)) << preset;
        EXPECT_FLOAT_EQ(std::get<2>(custom), std::get<2>(expected)) << preset;
        EXPECT_FLOAT_EQ(std::get<3>(custom), std::get<3>(expected)) << preset;
    }
    EXPECT_EQ(std::get<1>(record(1, 0, 100, 100)), 4.0f);

    // Depth 4 reads the repeated last row and stays inside the table.
    const std::vector<float> out = RenderSine({{"Mode", 1}, {"Custom Depth", 100}, {"Custom Speed", 20000}}, 1000.0, 2);
    EXPECT_TRUE(AllFinite(out));
    EXPECT_GT(Rms(out), 0.05);
}

TEST(RB7VibratoChorusBlockTest, ModulatedModeAndRecalledDefaultsWithoutModulations)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectRB7VibratoChorus>();
    SoundingVoiceVector voices;
    rig->SetVoices(&voices);
    // The stored Mode is 0, so 0.6 rounds to Custom and the later 0.4 rounds back to Preset. There
    // the rate is the preset's again, although the speed modulation is still attached.
    auto* mode = new FixedModulation(0.6f);
    effect.GetMode().AddChildObject(mode);
    effect.GetCustomMix().AddChildObject(new FixedModulation(-0.5f));
    effect.GetCustomSpeed().AddChildObject(new FixedModulation(0.05f));
    const Params& params = ComputeOneBlock(*rig);
    // Mode rounds to Custom: mix 50 %, speed 6910 + 1000 thousandths.
    EXPECT_FLOAT_EQ(params.RB7VibratoChorusAudioRateParams::dryGain, 0.5f * 1.25f);
    // The factor is 2^32 / 48000 / 1000, the phase step for a thousandth of a hertz, so the target
    // is about 707775. The margin of 2 leaves room for rounding.
    EXPECT_NEAR(static_cast<double>(params.rate), 7910 * 89.478485, 2.0);
    mode->value = 0.4f;
    ComputeOneBlock(*rig);
    // params still refers to the rig's own storage, so it now shows the second block.
    EXPECT_EQ(params.rate, RB7VibratoChorus::kPresetRate);

    // An empty message resets the custom settings and drops their
    // modulations.
    effect.Recall(ZarnProtocolMessage::RB7VibratoChorus());
    EXPECT_EQ(effect.GetCustomMix().GetNumChildren(), 0);
    EXPECT_EQ(effect.GetCustomSpeed().GetNumChildren(), 0);
    EXPECT_EQ(rig->GetParameter("Custom Mix"), 100);
    EXPECT_EQ(rig->GetParameter("Custom Speed"), 6910);
}

TEST(RB7VibratoChorusTest, ScannerModulatesASineAtThePresetRate)
{
    // Preset 4 has a dry gain of 0, so no steady 1000 Hz tone is mixed in to blur the measured
    // sweep. Its depth is 3.36 against 1.12 for preset 0, which is compared below.
    const std::vector<float> vibrato = RenderSine({{"Preset", 4}}, 1000.0);
    const Modulation frequency = EstimateFrequencyModulation(vibrato, 1.0, 20.0);
    EXPECT_NEAR(frequency.rateHz, 6.91, 0.1);
    EXPECT_GT(frequency.depth, 1.0);
    // The shallower preset sweeps less.
    EXPECT_LT(EstimateFrequencyModulation(RenderSine({{"Preset", 0}}, 1000.0), 1.0, 20.0).depth, frequency.depth);
}

TEST(RB7VibratoChorusTest, ChorusIsTheLoweredVibratoPlusTheDryInput)
{
    // The scanner is linear in its input and its sweep runs on time alone:
    // C3 gives 0.775390625 × (what V3 gives) + the trimmed input (× 1.25).
    const std::vector<float> vibrato = RenderSine({{"Preset", 4}}, 1000.0, 2);
    const std::vector<float> chorus = RenderSine({{"Preset", 5}}, 1000.0, 2);
    const std::vector<float> input = ExtractChannel(Slice(Sine(48000 * 3, 1000.0, 0.3f), 48000, 48000 * 2), kLeft);
    float largest = 0.0f;
    // Both renders and the input are cut at the same frame, so they can be compared sample by
    // sample, provided that each fresh rig starts its sweep at the same phase. Preset 5 has the
    // gains 0.775390625 × 1.25 and 1.25, preset 4 has 1.25 and 0. A delay in the dry path would
    // break the sum.
    for (std::size_t i = 0; i < input.size(); ++i)
        largest = std::max(largest, std::fabs(chorus[i] - 0.775390625f * vibrato[i] - 1.25f * input[i]));
    EXPECT_LT(largest, 1e-5f);
    EXPECT_GT(Rms(vibrato), 0.1);
}

TEST(RB7VibratoChorusTest, TrimZeroSilencesTheWetPath)
{
    auto rig = MakeRig();
    rig->SetParameter("Trim", std::int32_t{0});
    const StereoSignal input = Sine(48000, 440.0, 0.5f);
    // Trim is a factor of both the scanner gain and the dry gain, so 0 removes both. The change
    // has to settle first; only then can the peak be exactly 0.
    rig->WaitUntilSettled(input, 8);
    EXPECT_EQ(Peak(rig->Render(input)), 0.0f);
}

TEST(RB7VibratoChorusTest, BothOutputsCarryTheSameScannerSignal)
{
    auto rig = MakeRig();
    // With different tones left and right, equal outputs mean that one shared signal feeds both
    // sides. Separate paths would leave 440 Hz on one side and 660 Hz on the other. The level
    // check below rules out two silent channels.
    const StereoSignal out = rig->Render(StereoSine(48000, 440.0, 660.0, 0.3f));
    const StereoSignal tail = Slice(out, 24000, 24000);
    // Fully wet each channel is its input moved all the way to the scanner
    // signal (in + 1 × (s - in), exact but for rounding).
    EXPECT_LT(MaxAbsDifference(ExtractChannel(tail, kLeft), ExtractChannel(tail, kRight)), 1e-6f);
    EXPECT_GT(Rms(tail, kLeft), 0.05);
}

TEST(RB7VibratoChorusTest, WetDryFollowsTheLinearLaw)
{
    ExpectWetDryLaw(MakeRig, {.middle = 50, .wetAtMiddle = 0.5f, .dryAtMiddle = 0.5f});
}

TEST(RB7VibratoChorusTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(RB7VibratoChorusTest, AnotherDelayEffectInTheSlotNeverReplaysAnything)
{
    ExpectNoReplayAfterSwitch(MakeRig);
}

TEST(RB7VibratoChorusTest, NoiseAtExtremeSettingsStaysFinite)
{
    // Two corners at depth 4: pure vibrato at 0.02 Hz, and full chorus at 20 Hz.
    for (auto [mix, speed] : {std::tuple{0, 20}, {100, 20000}}) {
        ExpectNoiseStaysFinite(MakeRig, [=](EffectRig& rig) {
            rig.SetParameter("Mode", std::int32_t{1});
            rig.SetParameter("Custom Mix", std::int32_t{mix});
            rig.SetParameter("Custom Depth", std::int32_t{100});
            rig.SetParameter("Custom Speed", std::int32_t{speed});
            rig.SetParameter("Trim", std::int32_t{100});
        });
    }
}

TEST(RB7VibratoChorusTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(RB7VibratoChorusStorageTest, RecallCases)
{
    // Halves round to the even number: 30.5 gives 30 and 31.5 gives 32. Speed is stored in hertz
    // but held in thousandths, so 0.5 gives 500, and 99 is limited to 20000. Trim 140 is limited
    // to 100. Without effect_common both Enable and Wet/Dry read 0, and lower_enable and
    // upper_enable do not turn Enable on.
    struct Case {
        const char* text;
        int trim, mode, preset, mix, depth, speed, enable, wetDry;
    };
    // An absent Trim reads 0 % (silencing the effect), absent custom fields
    // their defaults; numbers outside the tables read as the first entry.
    const Case cases[] = {
        {"", 0, 0, 0, 100, 84, 6910, 0, 0},
        {"effect_common { enable { value: true } wet_dry_signed_percent { value: 70 } } trim_percent { value: 55 } "
         "mode { value: 1 } preset { value: 3 } custom_mix_percent { value: 30 } custom_depth_percent { value: 12 }",
         55, 1, 3, 30, 12, 6910, 1, 70},
        {"mode { value: 7 } preset { value: 9 } custom_speed_hz { value: 0.5 }", 0, 0, 0, 100, 84, 500, 0, 0},
        {"preset { value: -1 } custom_mix_percent { value: 30.5 } custom_depth_percent { value: 31.5 }", 0, 0, 0, 30,
         32, 6910, 0, 0},
        {"lower_enable { value: true } upper_enable { value: true } trim_percent { value: 100 }", 100, 0, 0, 100, 84,
         6910, 0, 0},
        {"custom_speed_hz { value: 99 } trim_percent { value: 140 }", 100, 0, 0, 100, 84, 20000, 0, 0},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::RB7VibratoChorus message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        auto rig = MakeRig();
        // Both are moved off their defaults of 100 and 6910, so a Recall that merely skipped
        // absent fields would leave 5 and 1000 and fail.
        rig->SetParameter("Custom Mix", std::int32_t{5});
        rig->SetParameter("Custom Speed", std::int32_t{1000});
        rig->GetEffectAs<EffectRB7VibratoChorus>().Recall(message);
        const std::tuple<const char*, int> expected[] = {
            {"Trim", c.trim},          {"Mode", c.mode},          {"Preset", c.preset}, {"Custom Mix", c.mix},
            {"Custom Depth", c.depth}, {"Custom Speed", c.speed}, {"Enable", c.enable}, {"Wet/Dry", c.wetDry}};
        for (const auto& [name, value] : expected)
            EXPECT_EQ(rig->GetParameter(name), value) << name << " of " << c.text;
    }
}

TEST(RB7VibratoChorusStorageTest, WrittenMessageDecodesWithEveryFieldButTheSwitches)
{
    auto rig = MakeRig();
    rig->SetParameter("Custom Mix", std::int32_t{30});
    rig->SetParameter("Preset", std::int32_t{2});
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.RB7VibratoChorus",
                                                 "SubRate/Components/RB7VibratoChorus/RB7VibratoChorus.proto");
    // Mode is 0, which protobuf's text form leaves out, so just the opening of its message is
    // looked for. Enable and Wet/Dry are indented one level deeper because they sit inside
    // effect_common.
    for (const char* field :
         {"trim_percent {\n  value: 100", "mode {\n", "preset {\n  value: 2", "custom_mix_percent {\n  value: 30",
          "custom_depth_percent {\n  value: 84", "custom_speed_hz {\n  value: 6.91", "effect_common {",
          "enable {\n    value: true", "wet_dry_signed_percent {\n    value: 100"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    // The message type has these two switches, as the recall cases show, but writing leaves them
    // out.
    EXPECT_EQ(text.find("lower_enable"), std::string::npos) << text;
    EXPECT_EQ(text.find("upper_enable"), std::string::npos) << text;
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;

    // A fresh rig has 100 and 5 here, so 30 and 2 must come from the bytes.
    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Custom Mix"), 30);
    EXPECT_EQ(other->GetParameter("Preset"), 2);
}

} // namespace
} // namespace Quorvane
