/*
 * Exercises the Umbrel reverb from its parameters down to its sound, and from its stored message
 * back to its parameters. Most tests build a rig with MakeRig or MakeWetRig, set parameters as
 * whole numbers and then look at either the coefficients computed for the DSP or the rendered
 * signal. Coefficients are brought up to date by rendering, so a block has to run between a
 * parameter change and reading them. Size, Reverb Time and Reverb Time Seconds are coupled:
 * writing one may change others, which makes the order of the settings matter. The storage tests
 * fill protobuf messages, recall them into a fresh effect and compare the values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/Umbrel/UmbrelEffect.pb.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"
#include "Modules/Effects/EarlyReflections/EffectAlgorithmEarlyReflections.h"
#include "Modules/Effects/Umbrel/EffectAlgorithmUmbrel.h"
#include "Modules/Effects/Umbrel/UmbrelDescriptors.h"
#include "Modules/Effects/Umbrel/UmbrelReverbTimeTable.h"
#include "SubRate/Components/EQ/FilterCoefficients.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"

namespace Quorvane {
namespace {

using namespace Testing;
using Msg = ZarnProtocolMessage::UmbrelEffect;

// Umbrel comes first and is the effect the rig starts with; Early Reflections is the second one to
// switch to. The shared checks further down take this function itself and so can build as many
// fresh rigs as they need.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmUmbrel, EffectAlgorithmEarlyReflections>();
}

using Settings = std::vector<std::tuple<const char*, int>>;

// Returns a rig that has settled at fully wet, since the default of 20 percent would mix the dry
// input into what is measured. The settings are applied in the given order, and a name that cannot
// be set fails the test instead of being skipped.
std::unique_ptr<EffectRig> MakeWetRig(const Settings& settings)
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    for (const auto& [name, value] : settings)
        EXPECT_TRUE(rig->SetParameter(name, std::int32_t{value})) << name;
    rig->WaitUntilSettled({}, 40);
    return rig;
}

TEST(UmbrelAlgorithmTest, RowChildrenAndDefaults)
{
    const EffectAlgorithmUmbrel algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 52u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Umbrel");
    EXPECT_STREQ(algorithm.GetCategory(), "Reverb");
    EXPECT_EQ(algorithm.GetFixedCost(), 99200u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0x1c000u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    const EffectAlgorithmBase::UuidBytes uuid = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0, 0x08, 0, 0, 52, 0, 0, 0};
    EXPECT_EQ(algorithm.GetUuid(), uuid);

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectUmbrel>();
    EXPECT_EQ(ChildNames(effect),
              (std::vector<std::string>{"Enable", "Wet/Dry", "Input Trim", "Pre EQ 1", "Pre EQ 2", "Rolloff",
                                        "Pre Delay", "Input Diffusion 1", "Input Diffusion 2", "Size",
                                        "Reverb Time", "Diffusion", "Damping", "Bass Crossover", "Bass Gain",
                                        "LFO Frequency", "LFO Depth", "Reverb Time Seconds"}));
    EXPECT_EQ(ChildNames(effect.GetPreEq1()), (std::vector<std::string>{"Enable", "Frequency", "Q", "Gain"}));
    // Units differ by parameter: Q counts tenths, so 10 is a Q of 1; gains and the trim count
    // tenths of a decibel, the LFO frequency thousandths of a hertz, the pre-delay and the reverb
    // time milliseconds. The 2000 ms in the last entry agree with what Size 100 and Reverb Time 50
    // give in the coupling test.
    const Settings defaults = {
        {"Enable", 1},          {"Wet/Dry", 20},          {"Input Trim", 0},          {"Pre EQ 1|Enable", 1},
        {"Pre EQ 1|Frequency", 200}, {"Pre EQ 1|Q", 10},  {"Pre EQ 1|Gain", 0},       {"Pre EQ 2|Enable", 1},
        {"Pre EQ 2|Frequency", 12000}, {"Pre EQ 2|Q", 10}, {"Pre EQ 2|Gain", 0},      {"Rolloff", 30},
        {"Pre Delay", 0},       {"Input Diffusion 1", 90}, {"Input Diffusion 2", 78}, {"Size", 100},
        {"Reverb Time", 50},    {"Diffusion", 88},        {"Damping", 30},            {"Bass Crossover", 320},
        {"Bass Gain", 0},       {"LFO Frequency", 1000},  {"LFO Depth", 60},          {"Reverb Time Seconds", 2000},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
    // The seconds are tied to the two percent parameters and cannot be modulated, unlike the
    // parameters listed next.
    EXPECT_FALSE(effect.GetReverbTimeSeconds().GetParameterDescriptor()->CanModulate());
    for (IntParameter* p : {&effect.GetInputTrim(), &effect.GetRolloff(), &effect.GetPreDelay(), &effect.GetSize(),
                            &effect.GetReverbTime(), &effect.GetBassCrossover(), &effect.GetLfoFrequency()})
        EXPECT_TRUE(p->GetParameterDescriptor()->CanModulate()) << p->GetName();
    EXPECT_EQ(effect.GetInputTrim().GetParameterDescriptor()->GetMinimumInt(), -850);
    EXPECT_EQ(effect.GetPreDelay().GetParameterDescriptor()->GetMaximumInt(), 1360);
    EXPECT_EQ(effect.GetSize().GetParameterDescriptor()->GetMinimumInt(), 5);
    EXPECT_EQ(effect.GetBassGain().GetParameterDescriptor()->GetMinimumInt(), -120);
    EXPECT_EQ(effect.GetBassGain().GetParameterDescriptor()->GetMaximumInt(), 60);
    EXPECT_STREQ(effect.GetStorageTypeName(), "UmbrelEffect");
}

// The crossover ranges over 20 .. 1500 Hz; its control taper is built from
// 20 and 24000 Hz.
TEST(UmbrelDescriptorTest, BassCrossOverStopsAt1500HzOnTheWideTaper)
{
    const auto& descriptor = GetUmbrelDescriptors().bassCrossOver;
    EXPECT_STREQ(descriptor.GetName(), "Umbrel Bass Cross Over");
    EXPECT_EQ(descriptor.GetMinimumInt(), 20);
    EXPECT_EQ(descriptor.GetMaximumInt(), 1500);
    // The reference spans the full range up to 24000 Hz. Equal control positions at the same
    // frequency show that 1500 Hz does not sit at the end of the taper but where it would on the
    // wide one.
    const LinearFrequencyParameterDescriptor<1> wide("wide", true, 20.0f, 24000.0f);
    for (int hz : {20, 121, 320, 709, 1500}) {
        EXPECT_NEAR(descriptor.GetControlTaper()->ConvertValueToControlPosition(ParameterValue(std::int32_t{hz})),
                    wide.GetControlTaper()->ConvertValueToControlPosition(ParameterValue(std::int32_t{hz})), 1e-6)
            << hz;
    }
    auto rig = MakeRig();
    // A value beyond the range is brought to the limit, not rejected.
    rig->SetParameter("Bass Crossover", std::int32_t{24000});
    EXPECT_EQ(rig->GetParameter("Bass Crossover"), 1500);
}

// Setting either percent recomputes the seconds from the table. The parameter ends at 10000 ms
// although the table itself goes further: for 100 and 100 it holds 40000, as the last line of the
// test shows.
TEST(UmbrelCouplingTest, SizeAndReverbTimeGiveTheSeconds)
{
    struct Case {
        int size;
        int reverbTime;
        int milliseconds;
    };
    const Case cases[] = {
        {100, 50, 2000}, {5, 100, 2400}, {60, 45, 1120}, {100, 100, 10000}, {40, 0, 200},
        {100, 0, 200},   {20, 95, 4600}, {70, 97, 10000}, {30, 10, 305},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Size", std::int32_t{c.size});
        rig->SetParameter("Reverb Time", std::int32_t{c.reverbTime});
        EXPECT_EQ(rig->GetParameter("Reverb Time Seconds"), c.milliseconds) << c.size << " " << c.reverbTime;
        // The percents are left as set.
        EXPECT_EQ(rig->GetParameter("Size"), c.size);
        EXPECT_EQ(rig->GetParameter("Reverb Time"), c.reverbTime);
    }
    EXPECT_EQ(UmbrelReverbTimeTable::MillisecondsFor(100, 100), 40000);
}

// The opposite direction: setting the seconds first moves Size to a step the table can look up,
// then picks the Reverb Time that belongs to it. Here 89 goes to 80, 25 and 5 both go to 20, and
// 50, halfway between two steps, goes up to 60.
TEST(UmbrelCouplingTest, SecondsSnapTheSizeAndSetTheReverbTime)
{
    struct Case {
        int size;
        int milliseconds;
        int snappedSize;
        int reverbTime;
    };
    const Case cases[] = {
        {100, 3000, 100, 64}, {60, 1000, 60, 42}, {25, 1000, 20, 75},  {100, 200, 100, 0},
        {20, 10000, 20, 100}, {5, 700, 20, 65},   {89, 4800, 80, 80},  {50, 1300, 60, 50},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Size", std::int32_t{c.size});
        rig->SetParameter("Reverb Time Seconds", std::int32_t{c.milliseconds});
        EXPECT_EQ(rig->GetParameter("Size"), c.snappedSize) << c.size << " " << c.milliseconds;
        EXPECT_EQ(rig->GetParameter("Reverb Time"), c.reverbTime) << c.size << " " << c.milliseconds;
        // The seconds keep the value set, not one recomputed from the
        // percents.
        EXPECT_EQ(rig->GetParameter("Reverb Time Seconds"), c.milliseconds) << c.size;
    }
    // The table answers 101, one past the highest percent, when a size cannot reach the wanted
    // time. The parameter then stays at 100, as in the case of size 20 with 10000 ms above.
    EXPECT_EQ(UmbrelReverbTimeTable::ReverbTimeFor(20, 10000), 101);
}

// The decay is Reverb Time x 0.98 + 0.01, so it never reaches 0 or 1. The second tank diffusion is
// that decay + 0.15, kept between 0.25 and 0.5: 20 percent gives 0.206 and 0.356, 0 percent would
// give 0.16 and is raised to 0.25, 100 percent is held at 0.5. The pre-delay turns into frames,
// 1360 ms x 48 = 65280.
TEST(UmbrelBlockTest, CoefficientsFromTheParameters)
{
    struct Case {
        Settings settings;
        float decay;
        float tankDiffusion2;
        std::uint32_t preDelay;
    };
    const Case cases[] = {
        {{{"Reverb Time", 0}}, 0.01f, 0.25f, 0},
        {{{"Reverb Time", 20}}, 0.196f + 0.01f, 0.196f + 0.16f, 0},
        {{{"Reverb Time", 100}, {"Pre Delay", 1000}}, 0.99f, 0.5f, 48000},
        {{{"Pre Delay", 1360}}, 0.5f * 0.98f + 0.01f, 0.5f, 65280},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        for (const auto& [name, value] : c.settings)
            rig->SetParameter(name, std::int32_t{value});
        rig->RenderSilence(1);
        const auto& p = rig->GetComputedParamsAs<UmbrelAudioRateParams>();
        EXPECT_NEAR(p.decay, c.decay, 1e-6f);
        EXPECT_NEAR(p.tankDiffusion2, c.tankDiffusion2, 1e-6f);
        EXPECT_EQ(p.preDelay, c.preDelay);
    }
    auto rig = MakeRig();
    rig->RenderSilence(1);
    const auto& p = rig->GetComputedParamsAs<UmbrelAudioRateParams>();
    // The expected values are written as products to show the scaling: a trim of 0 dB already
    // halves the input, and most percents are multiplied by a factor below one, so full settings
    // stay short of 1. The increment 89478 is 1 Hz as a 32-bit phase step, 2^32 / 48000 cut to a
    // whole number.
    EXPECT_FLOAT_EQ(p.inputGain, 0.5f);
    EXPECT_FLOAT_EQ(p.rolloff, 0.3f * 0.99f);
    EXPECT_FLOAT_EQ(p.inputDiffusion1, 0.9f * 0.8f);
    EXPECT_FLOAT_EQ(p.inputDiffusion2, 0.78f * 0.8f);
    EXPECT_FLOAT_EQ(p.tankDiffusion1, -0.8f * 0.88f);
    EXPECT_FLOAT_EQ(p.damping, 0.3f * 0.99f);
    EXPECT_EQ(p.lfoIncrement, 89478);
    EXPECT_FLOAT_EQ(p.lfoDepth, 0.6f);
    EXPECT_FLOAT_EQ(p.size, 1.0f);
    // 0 dB peaking sections pass the signal.
    for (const float* eq : {p.preEq1, p.preEq2}) {
        // The first three values are the feedforward and the last two the feedback coefficients,
        // the latter added in the recursion. The gain at DC is then the sum of the first three
        // over 1 - a1 - a2, and equal sides mean a gain of one.
        EXPECT_NEAR(eq[0] + eq[1] + eq[2], 1.0f - eq[3] - eq[4], 1e-5f);
    }
    // The shelf at the default crossover of 320 Hz with a gain of 1, computed by the same
    // functions. The comparison is exact, so the effect has to take the same route to these
    // numbers.
    const FirstOrderCoefficients shelf = AllpassShelfCoefficients(FirstOrderAllpassCoefficient(320.0f), true, 1.0f);
    EXPECT_EQ(p.bassShelf[0], shelf.b0);
    EXPECT_EQ(p.bassShelf[1], shelf.b1);
    EXPECT_EQ(p.bassShelf[2], shelf.a1);
}

// The first band has a gain of 12 dB but is switched off, so its coefficients must be exactly
// those of a pass-through. The second is on with -18 dB at its default 12000 Hz and Q of 1 and
// must match the peaking design.
TEST(UmbrelBlockTest, DisabledPreEqPassesAndTrimAtMinusInfinityIsSilent)
{
    auto rig = MakeRig();
    rig->SetParameter("Pre EQ 1|Gain", std::int32_t{120});
    rig->SetParameter("Pre EQ 1|Enable", std::int32_t{0});
    rig->SetParameter("Pre EQ 2|Gain", std::int32_t{-180});
    rig->SetParameter("Input Trim", std::int32_t{-850});
    rig->RenderSilence(1);
    const auto& p = rig->GetComputedParamsAs<UmbrelAudioRateParams>();
    EXPECT_EQ(std::vector<float>(p.preEq1, p.preEq1 + 5), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
    const SecondOrderCoefficients cut =
        PeakingBandCoefficients(PeakingBandPrewarp(12000.0f, 1.0f), std::pow(10.0f, -180.0f / 200.0f));
    EXPECT_NEAR(p.preEq2[0], cut.b0, 1e-6f);
    EXPECT_NEAR(p.preEq2[3], cut.a1, 1e-6f);
    // The lowest trim is minus infinity, so the gain has to be zero itself and not just a small
    // number.
    EXPECT_EQ(p.inputGain, 0.0f);
}

TEST(UmbrelBlockTest, BassGainIsLimitedSoThatDecayTimesGainStaysAtMost099)
{
    for (auto [reverbTime, bassGain] : {std::tuple{100, 60}, {100, 30}, {90, 60}, {50, 60}, {100, -120}}) {
        auto rig = MakeRig();
        rig->SetParameter("Reverb Time", std::int32_t{reverbTime});
        rig->SetParameter("Bass Gain", std::int32_t{bassGain});
        rig->RenderSilence(1);
        const auto& p = rig->GetComputedParamsAs<UmbrelAudioRateParams>();
        // The shelf's gain at DC.
        const float dcGain = (p.bassShelf[0] + p.bassShelf[1]) / (1.0f - p.bassShelf[2]);
        // At Reverb Time 100 the decay is 0.99 and the limit 1, so +6 dB, a factor of 1.995, is
        // cut to no boost at all. At 50 the decay is 0.5 and the limit 1.98, which trims the same
        // +6 dB only slightly. A cut of -12 dB is far below the limit and passes unchanged. Were
        // the product to reach 1, low frequencies would circulate without dying away.
        const float expected = std::min(std::pow(10.0f, bassGain / 200.0f), 0.99f / p.decay);
        EXPECT_NEAR(dcGain, expected, 1e-3f) << reverbTime << " " << bassGain;
        EXPECT_LE(p.decay * dcGain, 0.99f + 1e-5f);
    }
}

// Counts how often the costly frequency-dependent parts are computed. Gain changes reuse them; a
// new Q or crossover frequency causes one more computation in the section concerned and none in
// the other band.
TEST(UmbrelBlockTest, CoefficientCachesRecomputeOnlyOnChange)
{
    auto rig = MakeRig();
    rig->RenderSilence(4);
    auto& effect = rig->GetEffectAs<EffectUmbrel>();
    EXPECT_EQ(effect.GetCrossoverDesignCount(), 1);
    EXPECT_EQ(effect.GetPreEq1().GetPrewarpCount(), 1);
    rig->SetParameter("Pre EQ 1|Gain", std::int32_t{30});
    rig->SetParameter("Bass Gain", std::int32_t{30});
    rig->RenderSilence(2);
    EXPECT_EQ(effect.GetCrossoverDesignCount(), 1);
    EXPECT_EQ(effect.GetPreEq1().GetPrewarpCount(), 1);
    rig->SetParameter("Pre EQ 1|Q", std::int32_t{20});
    rig->SetParameter("Bass Crossover", std::int32_t{500});
    rig->RenderSilence(2);
    EXPECT_EQ(effect.GetCrossoverDesignCount(), 2);
    EXPECT_EQ(effect.GetPreEq1().GetPrewarpCount(), 2);
    EXPECT_EQ(effect.GetPreEq2().GetPrewarpCount(), 1);
}

// The earliest path to each output: the pre-delay, three frames through the
// diffuser chain, then the shortest delay-line-1 tap of the other channel's
// sum (429 for the left output, 569 for the right), scaled by the size.
TEST(UmbrelTest, FirstNonZeroOutputSampleWhereTheTapsPutIt)
{
    // The cases scale the taps with Size alone, shift them with Pre Delay alone, and finally do
    // both with the longest pre-delay.
    struct Case {
        int size;
        int preDelay;
    };
    for (const Case& c : {Case{100, 0}, Case{50, 0}, Case{5, 0}, Case{100, 100}, Case{30, 1360}}) {
        auto rig = MakeWetRig({{"Size", c.size}, {"Pre Delay", c.preDelay}});
        const std::size_t at = 128;
        // 70000 frames after the impulse cover the longest pre-delay of 65280 frames plus the tap
        // that follows it. The impulse is in the left channel only, yet both outputs have to
        // respond.
        const StereoSignal out = rig->Render(Impulse(at + 70000, at, 0.5f, Channels::Left));
        const float z = static_cast<float>(c.size) / 100.0f;
        // The factor is the single precision number just above 48, so cutting the product to a
        // whole number cannot end up one frame short. 100 ms give 4800 frames.
        const auto preDelay = static_cast<std::size_t>(static_cast<float>(c.preDelay) * 48.000004f);
        const std::tuple<int, float> expectations[] = {{kLeft, 429.0f}, {kRight, 569.0f}};
        for (const auto& [channel, tap] : expectations) {
            const ImpulseArrival arrival = FindImpulseArrival(out, channel, 1e-12f);
            ASSERT_TRUE(arrival.found) << c.size;
            // The scaled tap is cut to a whole frame. At size 50 the left tap is 214.5, so the
            // sound arrives at 128 + 0 + 3 + 214 = 345 and on the right at 128 + 3 + 284 = 415.
            EXPECT_EQ(arrival.frame, at + preDelay + 3 + static_cast<std::size_t>(z * tap))
                << c.size << " " << c.preDelay << " " << channel;
        }
    }
}

// Delay memory is not cleared when the effect starts, so whatever was there must be kept out of
// the sound. The memory is filled beforehand with a NaN, a loud value and a subnormal one in turn.
TEST(UmbrelTest, OldDelayMemoryIsNeverHeard)
{
    for (std::uint32_t word : {kQuietNanWord, kLoudWord, kDenormalWord}) {
        auto rig = MakeRig();
        rig->FillDelayMemory(word);
        rig->SetParameter("Pre Delay", std::int32_t{200});
        rig->WaitUntilSettled({}, 40);
        const std::size_t at = 64;
        const StereoSignal input = Concatenate(Silence(at), WhiteNoise(20000, 0.5f, 3));
        const StereoSignal out = rig->Render(input);
        const float dry = rig->GetComputedParams()->dryGain;
        // The first frame at which the reverb may sound: the start of the noise, 200 ms of
        // pre-delay as 9600 frames, three frames of diffusers and the shorter of the two taps at
        // full size. Before it the output may hold nothing but the input times the dry gain. A NaN
        // would fail the comparison as well, as it is near no number.
        const std::size_t firstTap = at + 9600 + 3 + 429;
        for (std::size_t i = 0; i < 2 * firstTap; ++i)
            ASSERT_NEAR(out[i], input[i] * dry, 1e-30f) << "sample " << i;
        // Three seconds are 144000 frames, more than the 0x1c000 = 114688 words of delay memory. A
        // leftover NaN read at any point would spread through the feedback and remain in the
        // output.
        EXPECT_TRUE(AllFinite(rig->Render(WhiteNoise(48000 * 3, 0.5f, 4))));
    }
}

// The energy decay curve (backward integration) of the left wet impulse
// response; the time it takes to fall from -5 dB to -25 dB, times 3 (T60).
double DecaySeconds(const Settings& settings)
{
    // Works on a copy and switches the modulation off last, so the delays hold still while the
    // decay is measured whatever the caller passed.
    Settings all = settings;
    all.push_back({"LFO Depth", 0});
    auto rig = MakeWetRig(all);
    const StereoSignal out = rig->Render(Impulse(48000 * 14, 64, 0.5f));
    const std::vector<float> left = ExtractChannel(out, kLeft);
    // Entry i is the energy from frame i to the end, summed backwards; the extra last entry is the
    // zero that starts the sum. The curve can only fall, so each level is crossed once and the
    // first frame below it is the right one.
    std::vector<double> energy(left.size() + 1, 0.0);
    for (std::size_t i = left.size(); i-- > 0;)
        energy[i] = energy[i + 1] + double(left[i]) * double(left[i]);
    // Finds when the remaining energy drops below the given level relative to the total. Energy is
    // a squared quantity, hence db / 10: -5 dB is 0.316 of the total. If the level is never
    // undercut, the length of the response is returned.
    const auto timeAt = [&](double db) {
        const double level = energy[0] * std::pow(10.0, db / 10.0);
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (energy[i] < level)
                return static_cast<double>(i) / 48000.0;
        }
        return static_cast<double>(left.size()) / 48000.0;
    };
    return 3.0 * (timeAt(-25.0) - timeAt(-5.0));
}

TEST(UmbrelTest, DecayTimeGrowsWithReverbTimeAndWithSize)
{
    double previous = 0.0;
    for (int reverbTime : {20, 50, 80}) {
        const double seconds = DecaySeconds({{"Reverb Time", reverbTime}});
        // Each step must lengthen the decay by more than 30 percent, not merely by measurement
        // noise. The first one is compared with zero and only has to be positive.
        EXPECT_GT(seconds, previous * 1.3) << reverbTime;
        previous = seconds;
    }
    previous = 0.0;
    for (int size : {20, 50, 100}) {
        const double seconds = DecaySeconds({{"Reverb Time", 70}, {"Size", size}});
        EXPECT_GT(seconds, previous * 1.3) << size;
        previous = seconds;
    }
}

TEST(UmbrelTest, TailDiesAwayAtTheLongestTimeWithTheLargestBassGain)
{
    // The settings that hold energy the longest: a decay of 0.99, no damping, and the bass boost
    // reaching up to 1500 Hz. With the boost limited to a gain of 1 the loop still loses a little
    // on each pass.
    auto rig = MakeWetRig({{"Reverb Time", 100}, {"Bass Gain", 60}, {"Damping", 0}, {"Bass Crossover", 1500}});
    const StereoSignal out = rig->Render(Concatenate(WhiteNoise(4800, 0.5f, 9), Silence(48000 * 40)));
    ASSERT_TRUE(AllFinite(out));
    const std::vector<float> left = ExtractChannel(out, kLeft);
    // Two-second windows even out the beating of the tail. The last one begins at second 38 and
    // ends at 40, just inside the 40.1 seconds rendered.
    const auto windowRms = [&](int fromSecond) {
        return Rms(std::vector<float>(left.begin() + 48000L * fromSecond, left.begin() + 48000L * (fromSecond + 2)));
    };
    double previous = windowRms(2);
    EXPECT_GT(previous, 1e-3);
    // The level has to fall by at least a tenth from one window to the next, so a tail that
    // settled into a steady tone or noise floor would be caught.
    for (int second : {10, 20, 30, 38}) {
        const double rms = windowRms(second);
        EXPECT_LT(rms, previous * 0.9) << second;
        previous = rms;
    }
}

TEST(UmbrelTest, EitherInputChannelReachesBothOutputs)
{
    // An impulse in one channel alone must be heard in both outputs, which shows that the two
    // halves of the reverb feed each other.
    for (Channels channels : {Channels::Left, Channels::Right}) {
        auto rig = MakeWetRig({});
        const StereoSignal out = rig->Render(Impulse(4096, 64, 0.5f, channels));
        EXPECT_GT(Peak(ExtractChannel(out, kLeft)), 1e-3f);
        EXPECT_GT(Peak(ExtractChannel(out, kRight)), 1e-3f);
    }
}

// The roll-off low-pass's coefficient is "Rolloff" × 0.99: at 0 it holds its
// last output, so a fresh reverb receives no input at all.
TEST(UmbrelTest, RolloffZeroLetsNoInputIntoTheReverb)
{
    auto rig = MakeWetRig({{"Rolloff", 0}});
    EXPECT_EQ(rig->GetComputedParamsAs<UmbrelAudioRateParams>().rolloff, 0.0f);
    // The peak is compared with exact zero. That also requires the dry gain to be exactly zero at
    // fully wet, since the noise itself is loud.
    EXPECT_EQ(Peak(rig->Render(WhiteNoise(48000, 0.5f, 5))), 0.0f);
    rig->SetParameter("Rolloff", std::int32_t{100});
    EXPECT_GT(Peak(rig->Render(WhiteNoise(48000, 0.5f, 5))), 1e-3f);
}

TEST(UmbrelTest, WetDryFollowsTheCurvedLaw)
{
    // In the middle both gains are 0.75 and not 0.5, so the mix does not dip when the wet and the
    // dry signal are unlike each other.
    ExpectWetDryLaw(MakeRig, WetDryLawCheck{.middle = 50, .wetAtMiddle = 0.75f, .dryAtMiddle = 0.75f});
}

TEST(UmbrelTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(UmbrelTest, AnotherDelayEffectInTheSlotNeverReplaysTheLine)
{
    // After a change to the other effect and back, sound left in the delay line from before must
    // not be played again.
    ExpectNoReplayAfterSwitch(MakeRig);
}

TEST(UmbrelTest, NoiseAtExtremeSettingsStaysFinite)
{
    // Two opposite corners. The first has full size, no damping, the widest bass boost and the
    // fastest, deepest modulation; the second has the smallest size, full damping and the slowest
    // modulation. Both drive the two input bands at +18 dB into the longest decay.
    for (int extreme : {0, 1}) {
        ExpectNoiseStaysFinite(MakeRig, [extreme](EffectRig& rig) {
            rig.SetParameter("Wet/Dry", std::int32_t{100});
            rig.SetParameter("Reverb Time", std::int32_t{100});
            rig.SetParameter("Bass Gain", std::int32_t{60});
            rig.SetParameter("Size", std::int32_t{extreme == 0 ? 100 : 5});
            rig.SetParameter("Damping", std::int32_t{extreme == 0 ? 0 : 100});
            rig.SetParameter("Diffusion", std::int32_t{100});
            rig.SetParameter("Rolloff", std::int32_t{100});
            rig.SetParameter("Bass Crossover", std::int32_t{extreme == 0 ? 1500 : 20});
            rig.SetParameter("LFO Depth", std::int32_t{100});
            rig.SetParameter("LFO Frequency", std::int32_t{extreme == 0 ? 20000 : 20});
            rig.SetParameter("Pre EQ 1|Gain", std::int32_t{180});
            rig.SetParameter("Pre EQ 1|Q", std::int32_t{extreme == 0 ? 100 : 5});
            rig.SetParameter("Pre EQ 2|Gain", std::int32_t{180});
            rig.SetParameter("Pre EQ 2|Frequency", std::int32_t{20000});
        });
    }
}

TEST(UmbrelTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(UmbrelStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        const char* parameter;
        int expected;
    };
    // A field absent from the message reads as zero and not as the default, and is then brought
    // into range: Size becomes 5 and the frequencies 20. Stored units are converted, so 0.25 s is
    // 250 and a Q of 2.5 is 25, and values out of range stop at the limit. The older LFO field
    // counts only while the new one is absent; once that is present, even empty, it wins and gives
    // 20.
    const Case cases[] = {
        {"", "Enable", 0},
        {"", "Wet/Dry", 0},
        {"", "Size", 5},
        {"", "Reverb Time", 0},
        {"", "Reverb Time Seconds", 200},
        {"", "LFO Frequency", 20},
        {"", "Bass Crossover", 20},
        {"", "Pre EQ 1|Enable", 0},
        {"", "Pre EQ 2|Frequency", 20},
        {"", "Pre EQ 2|Q", 5},
        {"size_percent { value: 60 } reverb_time_percent { value: 45 }", "Reverb Time Seconds", 1120},
        {"bass_crossover_hz { value: 24000 }", "Bass Crossover", 1500},
        {"bass_gain_db { value: -20 }", "Bass Gain", -120},
        {"pre_delay_sec { value: 0.25 }", "Pre Delay", 250},
        {"input_trim_db { value: -1000 }", "Input Trim", -850},
        {"mod_frequency_hz { value: 2.5 }", "LFO Frequency", 2500},
        {"deprecated_effect_own_lfo { lfo_mono_params { lfo_base_params { lfo_speed_params { lfo_speed_hz "
         "{ value: 3.25 } } } } }",
         "LFO Frequency", 3250},
        {"mod_frequency_hz { } deprecated_effect_own_lfo { lfo_mono_params { lfo_base_params { lfo_speed_params "
         "{ lfo_speed_hz { value: 3.25 } } } } }",
         "LFO Frequency", 20},
        {"eq1 { cutoff_hz { value: 440 } q { value: 2.5 } gain_db { value: -6 } enable { value: 1 } }",
         "Pre EQ 1|Q", 25},
        {"eq1 { cutoff_hz { value: 440 } enable { value: 1 } }", "Pre EQ 1|Enable", 1},
        {"eq2 { gain_db { value: 30 } }", "Pre EQ 2|Gain", 180},
    };
    for (const Case& c : cases) {
        Msg message;
        // Assertions stop at a text that fails to parse or a message that is not accepted, so that
        // no value is compared after a failed recall.
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        auto rig = MakeRig();
        ASSERT_TRUE(rig->GetEffect().ReadFromBuffer(message.SerializeAsString())) << c.text;
        EXPECT_EQ(rig->GetParameter(c.parameter), c.expected) << c.text << " -> " << c.parameter;
    }
}

TEST(UmbrelStorageTest, OlderLfoFieldIsReadWithItsModulationsAndWrittenAsTheNewOne)
{
    Msg message;
    auto* speed = message.mutable_deprecated_effect_own_lfo()
                      ->mutable_lfo_mono_params()
                      ->mutable_lfo_base_params()
                      ->mutable_lfo_speed_params()
                      ->mutable_lfo_speed_hz();
    speed->set_value(4.5f);
    // An empty modulation is enough: it must turn up as a child of the LFO frequency, which proves
    // that the list is taken over together with the value.
    speed->mutable_modulation_list()->add_modulation();
    auto rig = MakeRig();
    ASSERT_TRUE(rig->GetEffect().ReadFromBuffer(message.SerializeAsString()));
    auto& effect = rig->GetEffectAs<EffectUmbrel>();
    EXPECT_EQ(rig->GetParameter("LFO Frequency"), 4500);
    EXPECT_EQ(effect.GetLfoFrequency().GetNumChildren(), 1);
    Msg again;
    // Storing writes the frequency and its modulation to the new field only, so a sound that is
    // loaded and saved again no longer carries the older one.
    effect.Store(again);
    EXPECT_FALSE(again.has_deprecated_effect_own_lfo());
    ASSERT_TRUE(again.has_mod_frequency_hz());
    EXPECT_FLOAT_EQ(again.mod_frequency_hz().value(), 4.5f);
    EXPECT_EQ(again.mod_frequency_hz().modulation_list().modulation_size(), 1);
}

TEST(UmbrelStorageTest, RoundTripRestoresEveryParameterWithItsModulations)
{
    // Each value differs from its default, so a parameter that was not stored or not read back
    // would be noticed. Size 44 is not one of the steps that setting the seconds snaps to, and it
    // has to survive as it is.
    const Settings values = {
        {"Wet/Dry", 64},          {"Input Trim", -120},       {"Pre EQ 1|Enable", 0}, {"Pre EQ 1|Frequency", 300},
        {"Pre EQ 1|Q", 33},       {"Pre EQ 1|Gain", -45},     {"Pre EQ 2|Frequency", 9000}, {"Pre EQ 2|Gain", 25},
        {"Rolloff", 77},          {"Pre Delay", 333},         {"Input Diffusion 1", 11}, {"Input Diffusion 2", 22},
        {"Size", 44},             {"Reverb Time", 66},        {"Diffusion", 55},      {"Damping", 12},
        {"Bass Crossover", 1234}, {"Bass Gain", -33},         {"LFO Frequency", 7777}, {"LFO Depth", 9},
    };
    auto rig = MakeRig();
    for (const auto& [name, value] : values)
        ASSERT_TRUE(rig->SetParameter(name, std::int32_t{value})) << name;
    Msg stored;
    rig->GetEffectAs<EffectUmbrel>().Store(stored);
    // The modulations are added to the message by hand, one on a direct parameter and one inside
    // an equalizer band, to cover both levels of nesting.
    stored.mutable_size_percent()->mutable_modulation_list()->add_modulation();
    stored.mutable_eq2()->mutable_gain_db()->mutable_modulation_list()->add_modulation();

    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(stored.SerializeAsString()));
    for (const auto& [name, value] : values)
        EXPECT_EQ(other->GetParameter(name), value) << name;
    // The seconds are missing from the list above since they follow from Size and Reverb Time.
    // After recall the coupling must arrive at the same result as in the first rig.
    EXPECT_EQ(other->GetParameter("Reverb Time Seconds"), rig->GetParameter("Reverb Time Seconds"));
    auto& recalled = other->GetEffectAs<EffectUmbrel>();
    EXPECT_EQ(recalled.GetSize().GetNumChildren(), 1);
    EXPECT_EQ(recalled.GetPreEq2().GetGain().GetNumChildren(), 1);
    EXPECT_EQ(recalled.GetReverbTime().GetNumChildren(), 0);

    // Three 0xff bytes are a number that never ends, which is not a valid message. The length is
    // given explicitly. Recall must report failure and leave the earlier values alone, hence the
    // check of Size afterwards.
    EXPECT_FALSE(other->GetEffect().ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    EXPECT_EQ(other->GetParameter("Size"), 44);
}

TEST(UmbrelStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    // The bytes are decoded through the schema into text, so the check does not depend on the
    // effect's own reading code. The fragments below contain the line breaks and indentation of
    // that text and must match it exactly. Fields whose value is zero are searched only up to the
    // opening brace, as a zero is not printed.
    const std::string text =
        DecodeEffectMessage(bytes, "ZarnProtocolMessage.UmbrelEffect", "Effects/Umbrel/UmbrelEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    for (const char* field :
         {"common {", "enable {\n    value: true", "wet_dry_signed_percent {\n    value: 20", "input_trim_db {",
          "rolloff_percent {\n  value: 30", "pre_delay_sec {", "diffusion1_percent {\n  value: 90",
          "diffusion2_percent {\n  value: 78", "size_percent {\n  value: 100", "reverb_time_percent {\n  value: 50",
          "damping_percent {\n  value: 30", "diffusion_percent {\n  value: 88", "bass_crossover_hz {\n  value: 320",
          "bass_gain_db {", "mod_depth_percent {\n  value: 60", "eq1 {\n  cutoff_hz {\n    value: 200",
          "eq2 {\n  cutoff_hz {\n    value: 12000", "q {\n    value: 1", "gain_db {", "enable {\n    value: 1",
          "mod_frequency_hz {\n  value: 1"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_EQ(text.find("deprecated_effect_own_lfo"), std::string::npos);
}

} // namespace
} // namespace Quorvane
