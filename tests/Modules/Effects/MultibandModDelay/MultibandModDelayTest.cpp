/*
 * Checks the multiband modulated delay from four sides: its published children and defaults, the
 * coefficients it computes for a block, the audio it renders, and its storage as a protobuf
 * message. Tests build an EffectRig, set parameters by "|"-separated path with integer values, and
 * then either read the computed block parameters or render a known signal and measure the result.
 * Parameter changes reach the computed values through a rendered block, so block tests call
 * RenderSilence(1) before reading them. Audio tests go through MakeWetRig, which also waits for
 * the settings to settle so that no transition is measured. The storage tests send messages
 * through Store, Recall and the byte buffer, and compare the parameters that come back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/MultibandModDelay/MultibandModDelayEffect.pb.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"
#include "Modules/Effects/EarlyReflections/EffectAlgorithmEarlyReflections.h"
#include "Modules/Effects/MultibandModDelay/EffectAlgorithmMultibandModDelay.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"

namespace Quorvane {
namespace {

using namespace Testing;
using Msg = ZarnProtocolMessage::MultibandModDelayEffect;
using Settings = std::vector<std::tuple<std::string, int>>;

// Tests that need several rigs call this again for a fresh one, and the shared harness checks
// further down receive the function itself so that they can build their own.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmMultibandModDelay, EffectAlgorithmEarlyReflections>();
}

// The band index is zero-based while the path is one-based: BandPath(2, "Pan") gives "Band 3|Pan".
// The child may itself be a path, so "LFO|Frequency" reaches a parameter nested one level deeper.
std::string BandPath(int band, const char* child)
{
    return "Band " + std::to_string(band + 1) + "|" + child;
}

// Fully wet, every band at `settings` applied to all four bands (names
// without the band), then the effect-level `settings`.
std::unique_ptr<EffectRig> MakeWetRig(const Settings& everyBand, const Settings& effect = {})
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    for (int band = 0; band < 4; ++band) {
        // SetParameter reports whether it succeeded, so a misspelt name fails here instead of
        // leaving a default in place and weakening the test that relies on it.
        for (const auto& [name, value] : everyBand)
            EXPECT_TRUE(rig->SetParameter(BandPath(band, name.c_str()).c_str(), std::int32_t{value})) << name;
    }
    // Applied after the loop over the bands, so an entry with a full path such as "Band 1|Pan"
    // overrides the value just given to all four bands.
    for (const auto& [name, value] : effect)
        EXPECT_TRUE(rig->SetParameter(name.c_str(), std::int32_t{value})) << name;
    rig->WaitUntilSettled({}, 40);
    return rig;
}

TEST(MultibandModDelayAlgorithmTest, RowChildrenAndDefaults)
{
    const EffectAlgorithmMultibandModDelay algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 46u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Multiband Mod. Delay");
    EXPECT_STREQ(algorithm.GetCategory(), "Delay");
    EXPECT_EQ(algorithm.GetFixedCost(), 69000u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0x40000u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    EXPECT_LE(algorithm.GetAudioRateParamsSize(), 448u);
    const EffectAlgorithmBase::UuidBytes uuid = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0, 0x08, 0, 0, 46, 0, 0, 0};
    EXPECT_EQ(algorithm.GetUuid(), uuid);

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectMultibandModDelay>();
    // Comparing whole vectors fixes the order of the children as well as their names, so inserting
    // or moving a child fails here.
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Input Trim", "Frequency 1-2",
                                                            "Frequency 2-3", "Frequency 3-4", "Tempo Sync", "BPM",
                                                            "Band 1", "Band 2", "Band 3", "Band 4",
                                                            "Delay Time Smoothing", "Smoothing Rate"}));
    EXPECT_EQ(ChildNames(effect.GetBand(2)),
              (std::vector<std::string>{"Input Source", "Time", "Base Note", "Note Length Multiplier",
                                        "Delay Line Usage", "Pan", "Feedback Source", "Feedback", "High Damping",
                                        "Low Damping", "Output Level", "LFO Depth", "LFO"}));
    // Parameters are integers in scaled units. BPM is in hundredths, so 12000 is 120 BPM; band
    // times are in tenths of a millisecond, so 10000 is one second; levels are in tenths of a dB.
    const Settings defaults = {{"Enable", 1},          {"Wet/Dry", 75},          {"Input Trim", 0},
                               {"Frequency 1-2", 600}, {"Frequency 2-3", 1800},  {"Frequency 3-4", 6000},
                               {"Tempo Sync", 0},      {"BPM", 12000},           {"Delay Time Smoothing", 0},
                               {"Smoothing Rate", 100}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name.c_str()), value) << name;
    const int times[] = {4000, 6000, 8000, 10000};
    const int pans[] = {-60, -20, 20, 60};
    for (int band = 0; band < 4; ++band) {
        // The bands differ by default in time, pan and feedback source. The feedback source is a
        // zero-based band index, and by default it points each band at itself.
        const Settings bandDefaults = {{"Input Source", 0},    {"Time", times[band]}, {"Base Note", 12},
                                       {"Note Length Multiplier", 1}, {"Pan", pans[band]}, {"Feedback Source", band},
                                       {"Feedback", 0},        {"High Damping", 0},   {"Low Damping", 0},
                                       {"Output Level", 0},    {"LFO Depth", 0},      {"LFO|Frequency", 1000}};
        for (const auto& [name, value] : bandDefaults)
            EXPECT_EQ(rig->GetParameter(BandPath(band, name.c_str()).c_str()), value) << band << " " << name;
    }
    // 12000 is 1200 ms, which at 48 samples per millisecond is about 57600 samples, the same
    // length at which the synced delay is held in a later test.
    EXPECT_EQ(effect.GetBand(0).GetTime().GetParameterDescriptor()->GetMaximumInt(), 12000);
    EXPECT_FALSE(effect.GetBand(0).GetInputSource().GetParameterDescriptor()->CanModulate());
    EXPECT_FALSE(effect.GetBand(0).GetFeedbackSource().GetParameterDescriptor()->CanModulate());
    EXPECT_TRUE(effect.GetBand(0).GetLfoDepth().GetParameterDescriptor()->CanModulate());
    EXPECT_TRUE(effect.GetBand(0).GetUsageMeter().IsEnabled());
}

TEST(MultibandModDelayAlgorithmTest, AvailabilityFollowsTempoSyncAndSmoothing)
{
    struct Case {
        int sync;
        bool bpm;
        bool time;
        bool notes;
    };
    // With sync off the time in milliseconds applies. Both synced modes use the note settings
    // instead, and mode 2 also enables the effect's own BPM. The usage meter stays enabled in all
    // three.
    for (const Case& c : {Case{0, false, true, false}, Case{1, false, false, true}, Case{2, true, false, true}}) {
        auto rig = MakeRig();
        rig->SetParameter("Tempo Sync", std::int32_t{c.sync});
        auto& effect = rig->GetEffectAs<EffectMultibandModDelay>();
        EXPECT_EQ(effect.GetBpm().IsEnabled(), c.bpm) << c.sync;
        for (int band = 0; band < 4; ++band) {
            EXPECT_EQ(effect.GetBand(band).GetTime().IsEnabled(), c.time) << c.sync;
            EXPECT_EQ(effect.GetBand(band).GetBaseNote().IsEnabled(), c.notes) << c.sync;
            EXPECT_EQ(effect.GetBand(band).GetMultiplier().IsEnabled(), c.notes) << c.sync;
            EXPECT_TRUE(effect.GetBand(band).GetUsageMeter().IsEnabled());
        }
    }
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectMultibandModDelay>();
    // Smoothing is off by default, so the rate starts disabled and becomes available once
    // smoothing is switched on.
    EXPECT_FALSE(effect.GetSmoothingRate().IsEnabled());
    rig->SetParameter("Delay Time Smoothing", std::int32_t{1});
    EXPECT_TRUE(effect.GetSmoothingRate().IsEnabled());
}

TEST(MultibandModDelayBlockTest, CrossoverDelaysDampingAndPan)
{
    auto rig = MakeRig();
    rig->SetParameter("Frequency 1-2", std::int32_t{1000});
    rig->SetParameter("Band 1|Time", std::int32_t{12000});
    rig->SetParameter("Band 2|Time", std::int32_t{0});
    rig->SetParameter("Band 1|High Damping", std::int32_t{25});
    rig->SetParameter("Band 2|Low Damping", std::int32_t{50});
    rig->SetParameter("Band 3|Low Damping", std::int32_t{100});
    rig->SetParameter("Band 1|Pan", std::int32_t{-100});
    rig->SetParameter("Band 2|Pan", std::int32_t{0});
    rig->SetParameter("Band 4|Pan", std::int32_t{100});
    // Band 3 keeps its default pan of 20, so its level has to be checked below through the sum of
    // the squared gains, which does not depend on the pan position.
    rig->SetParameter("Band 3|Output Level", std::int32_t{-60});
    rig->SetParameter("Band 3|Feedback", std::int32_t{-40});
    rig->SetParameter("Band 3|Feedback Source", std::int32_t{1});
    rig->RenderSilence(1);
    const auto& p = rig->GetComputedParamsAs<MultibandModDelayAudioRateParams>();
    // The factor is pi / 48000, so k is the prewarped tan(pi * f / sample rate) of a first-order
    // filter. At 1000 Hz k is about 0.0655, which gives a low-pass gain near 0.0615, a high-pass
    // gain near 0.9385 and a feedback coefficient near -0.877.
    const float k = std::tan(1000.0f * 6.544985e-05f);
    EXPECT_FLOAT_EQ(p.crossover[0][0], k / (k + 1.0f));
    EXPECT_FLOAT_EQ(p.crossover[0][1], 1.0f / (k + 1.0f));
    EXPECT_FLOAT_EQ(p.crossover[0][2], (k - 1.0f) / (k + 1.0f));
    // One tenth of a millisecond is 4.7999997 samples, just under 4.8, so the longest time lands
    // slightly below 57600. The sample positions in the echo tests depend on the same constant.
    EXPECT_FLOAT_EQ(p.delay[0], 12000 * 4.7999997f);
    EXPECT_NEAR(p.delay[0], 57599.996f, 0.002f);
    EXPECT_EQ(p.delay[1], 0.0f);
    // High damping becomes 1 - percent / 100: 25 gives 0.75, and an untouched band at 0 gives 1,
    // which passes the feedback unchanged.
    EXPECT_FLOAT_EQ(p.highDamping[0], 0.75f);
    EXPECT_FLOAT_EQ(p.highDamping[1], 1.0f);
    // Low damping is not linear in the percentage: 0, 50 and 100 give about -0.99997, -0.95 and
    // -0.5.
    EXPECT_FLOAT_EQ(p.lowDamping[0], -0.99996948f);
    EXPECT_FLOAT_EQ(p.lowDamping[1], -0.95f);
    EXPECT_FLOAT_EQ(p.lowDamping[2], -0.5f);
    // The pan law keeps power constant: hard left gives gains of 1 and 0, and the centre gives
    // sqrt(0.5) on both sides.
    EXPECT_NEAR(p.leftGain[0], 1.0f, 1e-4f);
    EXPECT_NEAR(p.rightGain[0], 0.0f, 1e-4f);
    EXPECT_NEAR(p.leftGain[1], std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(p.rightGain[1], std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(p.rightGain[3], 1.0f, 1e-4f);
    // The level is in tenths of a dB, so -60 means -6 dB and an amplitude of about 0.501.
    const float level = std::pow(10.0f, -60.0f / 200.0f);
    EXPECT_NEAR(p.leftGain[2] * p.leftGain[2] + p.rightGain[2] * p.rightGain[2], level * level, 1e-3f);
    EXPECT_FLOAT_EQ(p.feedback[2], -0.4f);
    EXPECT_EQ(p.feedbackSource[2], 1);
    EXPECT_EQ(p.feedbackSource[3], 3);
    // A smoothing coefficient of 1 makes the delay reach its target at once, which is how
    // smoothing that is switched off is expressed.
    EXPECT_EQ(p.smoothing, 1.0f);
}

TEST(MultibandModDelayBlockTest, DepthCurveAndItsSteps)
{
    struct Case {
        float fraction;
        float milliseconds;
    };
    // The depth curve works on a scale of 187 steps and changes formula at 40, 80 and 101. The
    // cases probe just below and just above each boundary, because the pieces do not join. At 40
    // the gap is 0.003 ms, about 0.14 samples, which is still well above the tolerance of 0.03. At
    // 101 the depth jumps by more than a millisecond.
    const float step40 = 40.0f / 187.0f;
    const float step80 = 80.0f / 187.0f;
    const float step101 = 101.0f / 187.0f;
    const Case cases[] = {
        {0.0f, 0.0f},
        {1.0f, (792.0f * 187.0f - 72000.0f) / 480.0f},
        {step40 - 1e-6f, 2.1429f},
        {step40 + 1e-6f, 2.1399f},
        {step80 - 1e-6f, 6.4256f},
        {step80 + 1e-6f, 6.4315f},
        {step101 - 1e-6f, 15.4315f},
        {step101 + 1e-6f, 16.65f},
    };
    for (const Case& c : cases)
        // The milliseconds are given to four decimals (the last to two).
        EXPECT_NEAR(EffectMultibandModDelay::DepthSamples(c.fraction), c.milliseconds * 48.000004f, 0.03f)
            << c.fraction;
    // The formula in the table gives (148104 - 72000) / 480 = 158.55 ms at full depth; this states
    // the same end point as a plain number.
    EXPECT_NEAR(EffectMultibandModDelay::DepthSamples(1.0f) / 48.0f, 158.55f, 0.01f);
}

TEST(MultibandModDelayBlockTest, SyncedDelayIsHeldAtTheLineWhileTheMeterShowsItsEnd)
{
    auto rig = MakeRig();
    rig->SetParameter("Tempo Sync", std::int32_t{2});
    rig->SetParameter("BPM", std::int32_t{4000});
    rig->SetParameter("Band 1|Base Note", std::int32_t{24});
    rig->SetParameter("Band 1|Note Length Multiplier", std::int32_t{32});
    rig->SetParameter("Band 2|Base Note", std::int32_t{12});
    // Mode 2 takes its tempo from the BPM parameter, so this 90 BPM must have no effect yet. At 90
    // BPM band 2 would get 32000 samples and would not reach the limit.
    rig->SetTempo(90.0);
    rig->RenderSilence(1);
    const auto& p = rig->GetComputedParamsAs<MultibandModDelayAudioRateParams>();
    EXPECT_EQ(p.delay[0], 57600.004f);
    EXPECT_EQ(p.lastUsage[0], 57600);
    // A quarter note at 40 BPM lasts 1.5 s, or 72000 samples, so it is held at 57600.004 too.
    EXPECT_FLOAT_EQ(p.delay[1], 72000.0f > 57600.004f ? 57600.004f : 72000.0f);  // 1/4 at 40 BPM
    // The rendered block leaves the meter update as a queued task, so the queue must be drained
    // before the parameter shows the new usage.
    rig->GetContext().DrainSubrateTasks();
    EXPECT_EQ(rig->GetParameter("Band 1|Delay Line Usage"), 57600);
    // "System Tempo" follows the tempo: 1/4 at 90 BPM.
    rig->SetParameter("Tempo Sync", std::int32_t{1});
    rig->RenderSilence(1);
    // 60 / 90 s at 48 kHz is 32000 samples. p is a reference taken before the mode changed, so it
    // reads the values of the latest block.
    EXPECT_FLOAT_EQ(p.delay[1], 32000.0f);
    rig->SetTempo(120.0);
    rig->RenderSilence(1);
    EXPECT_FLOAT_EQ(p.delay[1], 24000.0f);
    rig->GetContext().DrainSubrateTasks();
    EXPECT_EQ(rig->GetParameter("Band 2|Delay Line Usage"), 24000);
    // An unchanged usage edits nothing.
    rig->RenderSilence(3);
    EXPECT_EQ(rig->GetContext().DrainSubrateTasks(), 0u);
}

// With every band at no delay and no feedback, centred at unity level, the
// left output is cos(pi/4) × the band sum: an all-pass, flat over the audio
// band whatever the crossover order.
TEST(MultibandModDelayTest, BandSumIsFlatWhateverTheCrossoverOrder)
{
    struct Case {
        int f12;
        int f23;
        int f34;
    };
    // Besides the usual ascending order, the cases cover reversed, equal and widely scattered
    // frequencies, since the parameters may be set in any order.
    for (const Case& c : {Case{600, 1800, 6000}, Case{6000, 1800, 600}, Case{1000, 1000, 1000}, Case{20, 20000, 300}}) {
        auto rig = MakeWetRig({{"Time", 0}, {"Pan", 0}},
                              {{"Frequency 1-2", c.f12}, {"Frequency 2-3", c.f23}, {"Frequency 3-4", c.f34}});
        const StereoSignal out = rig->Render(Impulse(65536, 64, 1.0f));
        const std::vector<float> left = ExtractChannel(out, kLeft);
        const std::vector<float> response(left.begin() + 64, left.end());
        const std::vector<double> db = FftMagnitudeDb(response, 65536);
        double low = 1e9;
        double high = -1e9;
        // Bin 28 of 65536 lies at about 20.5 Hz, so the measurement runs from there up to 20 kHz.
        for (std::size_t bin = 28; bin < db.size() && bin * 48000.0 / 65536.0 <= 20000.0; ++bin) {
            low = std::min(low, db[bin]);
            high = std::max(high, db[bin]);
        }
        // The expected level is -3.01 dB from the centre pan gain. Testing the minimum against it
        // and then the spread bounds the whole response from both sides.
        EXPECT_NEAR(low, 20.0 * std::log10(std::sqrt(0.5)), 0.02) << c.f12 << " " << c.f23 << " " << c.f34;
        EXPECT_LT(high - low, 0.02) << c.f12 << " " << c.f23 << " " << c.f34;
    }
}

TEST(MultibandModDelayTest, DirectBandsIgnoreTheCrossoverAndInputsAreClamped)
{
    auto rig = MakeWetRig({{"Time", 100}, {"Pan", 0}, {"Input Source", 1}});
    // With direct input and equal times the four bands carry the same signal, so their sum is four
    // times one band's gain, about 2.83.
    const float level = 4.0f * rig->GetComputedParamsAs<MultibandModDelayAudioRateParams>().leftGain[0];
    // The second pair shows the limit on the input: an impulse of 1e6 comes through as if it were
    // 10000.
    for (auto [amplitude, expected] : {std::tuple{0.5f, 0.5f}, {1e6f, 10000.0f}}) {
        const StereoSignal out = rig->Render(Impulse(2048, 100, amplitude));
        const std::vector<float> left = ExtractChannel(out, kLeft);
        // 100 tenths of a ms: 479.99997 samples, so frame 580 takes nearly
        // all of it.
        EXPECT_NEAR(left[100 + 480], level * expected, level * expected * 1e-4f) << amplitude;
        EXPECT_NEAR(Peak(left), level * expected, level * expected * 1e-4f) << amplitude;
    }
}

// Impulse arrivals of the left output with only band 1 heard.
std::vector<float> RenderBandOne(const Settings& settings)
{
    // Hard left gives band 1 a left gain of 1, so its first echo keeps the full 0.5. Band 2 still
    // takes the direct input although its level is at the bottom of the range: feedback is tapped
    // ahead of the output level, so a band that is not heard can still feed band 1.
    Settings all = {{"Band 1|Input Source", 1}, {"Band 1|Pan", -100}, {"Band 2|Input Source", 1},
                    {"Band 2|Output Level", -850}, {"Band 3|Output Level", -850}, {"Band 4|Output Level", -850}};
    // The caller's settings are appended so that they are applied last and win over the ones
    // above.
    all.insert(all.end(), settings.begin(), settings.end());
    auto rig = MakeWetRig({}, all);
    return ExtractChannel(rig->Render(Impulse(48000, 100, 0.5f)), kLeft);
}

TEST(MultibandModDelayTest, FeedbackComesFromTheBandItsSourceNames)
{
    // Band 1 at 11999.999 samples feeding back on itself: each repeat one
    // frame later than the delay (the band output feeds the next frame).
    const std::vector<float> own =
        RenderBandOne({{"Band 1|Time", 2500}, {"Band 1|Feedback", 50}, {"Band 2|Time", 5000}});
    // The cast truncates to 11999. A fractional delay splits the impulse between two neighbouring
    // frames, so the checks add both frames to recover the full amplitude.
    const std::size_t t1 = static_cast<std::size_t>(2500 * 4.7999997f);  // 11999.999 samples
    EXPECT_NEAR(own[100 + t1] + own[100 + t1 + 1], 0.5f, 1e-3f);
    // The second pass arrives after 2 * 11999.999 + 1 samples, just below 24001, and so falls on
    // frames 24000 and 24001 after the impulse. Feedback of 50 halves 0.5 to 0.25.
    EXPECT_NEAR(own[100 + 2 * t1 + 2] + own[100 + 2 * t1 + 3], 0.25f, 2e-3f);
    // Fed from band 2 (at 24000 samples) instead.
    const std::vector<float> other = RenderBandOne(
        {{"Band 1|Time", 2500}, {"Band 1|Feedback", 50}, {"Band 1|Feedback Source", 1}, {"Band 2|Time", 5000}});
    const std::size_t t2 = static_cast<std::size_t>(5000 * 4.7999997f);
    EXPECT_NEAR(other[100 + t1] + other[100 + t1 + 1], 0.5f, 1e-3f);
    // Band 1 no longer hears itself, so the place of its own repeat must be empty. The repeat
    // comes instead after band 2's delay, one frame, and band 1's delay.
    EXPECT_NEAR(other[100 + 2 * t1 + 2] + other[100 + 2 * t1 + 3], 0.0f, 1e-4f);
    EXPECT_NEAR(other[100 + t2 + t1 + 2] + other[100 + t2 + t1 + 3], 0.25f, 2e-3f);
}

TEST(MultibandModDelayTest, FullHighDampingSilencesTheFeedbackPathButNotTheFirstEcho)
{
    const std::vector<float> out =
        RenderBandOne({{"Band 1|Time", 2500}, {"Band 1|Feedback", 100}, {"Band 1|High Damping", 100}});
    const std::size_t t1 = static_cast<std::size_t>(2500 * 4.7999997f);
    EXPECT_NEAR(out[100 + t1] + out[100 + t1 + 1], 0.5f, 1e-3f);
    // The offset of 8 steps past the two frames of the first echo. Full damping leaves a feedback
    // factor of 0, so even at 100 percent feedback the rest must be exactly zero, not merely
    // quiet.
    EXPECT_EQ(Peak(std::vector<float>(out.begin() + 100 + t1 + 8, out.end())), 0.0f);
}

TEST(MultibandModDelayTest, SmoothingOffJumpsOnGlidesByTheCoefficient)
{
    for (int smoothing : {0, 1}) {
        auto rig = MakeWetRig({}, {{"Delay Time Smoothing", smoothing}, {"Smoothing Rate", 40}});
        auto* dsp = rig->GetDspAs<MultibandModDelayEffectDsp>();
        ASSERT_NE(dsp, nullptr);
        // The rig has settled, so this is band 1's default delay of about 19200 samples.
        const double start = dsp->GetDelayState(0);
        rig->SetParameter("Band 1|Time", std::int32_t{1000});
        rig->RenderSilence(1);
        const double target = 1000 * 4.7999997f;
        const double c = 0.4f * 0.0006103515625f + 0.000030517578125f;
        // One block is 64 frames, and in each frame the delay moves by the fraction c of the
        // remaining distance. At rate 40 c is about 0.000275, so after one block the delay has
        // gone from 19200 only to about 18949 on its way to 4800; without smoothing it is already
        // there.
        const double expected = smoothing == 0 ? target : target + (start - target) * std::pow(1.0 - c, 64);
        EXPECT_NEAR(dsp->GetDelayState(0), expected, 1e-3) << smoothing;
    }
}

TEST(MultibandModDelayTest, SyncedBandLfoFollowsTheCommonLfoPlusItsOffset)
{
    auto rig = MakeRig();
    rig->SetParameter("Band 3|LFO|Sync to Common FX LFO", std::int32_t{2});
    rig->SetParameter("Band 3|LFO|Phase Offset", std::int32_t{90});
    const std::int32_t increment = 12345;
    rig->WaitUntilSettled({}, 2);
    // The last phase makes the sum overflow: 0xfff00000 plus the offset wraps to 0x3ff00000, which
    // is the intended behaviour for a 32-bit phase.
    for (std::uint32_t phase : {0u, 0x40000000u, 0xfff00000u}) {
        rig->SetCommonFxLfo(0, 1, phase, increment, true);
        // Its own frequency plays no part while it is synced.
        rig->SetParameter("Band 3|LFO|Frequency", std::int32_t{phase == 0 ? 20000 : 50});
        rig->RenderSilence(1);
        auto* dsp = rig->GetDspAs<MultibandModDelayEffectDsp>();
        ASSERT_NE(dsp, nullptr);
        // A full turn is 2^32, so the 90 degree offset is 0x40000000. The phase read after the
        // block also includes 64 frames of the common LFO's increment.
        EXPECT_EQ(dsp->GetPhase(2), phase + 0x40000000u + 64u * static_cast<std::uint32_t>(increment)) << phase;
    }
    // An unsynced band runs on its own clock.
    const std::uint32_t before = rig->GetDspAs<MultibandModDelayEffectDsp>()->GetPhase(0);
    rig->RenderSilence(1);
    // 89.478485 is 2^32 / 48000 / 1000: the LFO frequency is in thousandths of a hertz, and the
    // default of 1000 is one turn per second.
    const auto own = static_cast<std::uint32_t>(1000 * 89.478485f);
    // The unsigned difference stays right even if the phase wraps during the block. The tolerance
    // allows one unit of rounding per frame.
    EXPECT_NEAR(double(rig->GetDspAs<MultibandModDelayEffectDsp>()->GetPhase(0) - before), 64.0 * own, 64.0);
}

TEST(MultibandModDelayTest, LfoOnlyLengthensTheDelay)
{
    auto rig = MakeWetRig({{"Time", 1000}, {"LFO Depth", 1000}, {"Pan", 0}, {"Input Source", 1}});
    const StereoSignal out = rig->Render(Impulse(48000, 64, 0.5f));
    const ImpulseArrival arrival = FindImpulseArrival(out, kLeft, 1e-6f);
    ASSERT_TRUE(arrival.found);
    // 100 ms is just under 4800 samples, so the earliest possible frame is 4799 after the impulse.
    // At full depth the modulation may add to that but must not shorten it.
    EXPECT_GE(arrival.frame, 64u + 4799u);
}

TEST(MultibandModDelayTest, OldDelayMemoryIsNeverHeard)
{
    for (std::uint32_t word : {kQuietNanWord, kLoudWord, kDenormalWord}) {
        auto rig = MakeRig();
        // The memory is filled before the effect first runs, so any read of a word it has not
        // written itself would bring this pattern into the output.
        rig->FillDelayMemory(word);
        rig->WaitUntilSettled({}, 40);
        const std::size_t at = 64;
        const StereoSignal input = Concatenate(Silence(at), WhiteNoise(24000, 0.5f, 3));
        const StereoSignal out = rig->Render(input);
        const float dry = rig->GetComputedParams()->dryGain;
        const std::size_t firstTap = at + 19199;  // band 1: 400 ms
        // Samples are interleaved, hence twice the frame count. Until band 1, the shortest default
        // delay, reaches its first echo, the output must be the dry signal alone.
        for (std::size_t i = 0; i < 2 * firstTap; ++i)
            ASSERT_NEAR(out[i], input[i] * dry, 1e-30f) << "sample " << i;
        // Three seconds is longer than the delay line, so reads at all four default times are
        // covered while the line fills.
        EXPECT_TRUE(AllFinite(rig->Render(WhiteNoise(48000 * 3, 0.5f, 4))));
    }
}

TEST(MultibandModDelayTest, WetDryFollowsTheCurvedLaw)
{
    // Both gains are 0.75 at the middle setting, where a linear crossfade would give 0.5.
    ExpectWetDryLaw(MakeRig, WetDryLawCheck{.middle = 50, .wetAtMiddle = 0.75f, .dryAtMiddle = 0.75f});
}

TEST(MultibandModDelayTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(MultibandModDelayTest, AnotherDelayEffectInTheSlotNeverReplaysTheLine)
{
    ExpectNoReplayAfterSwitch(MakeRig);
}

TEST(MultibandModDelayTest, NoiseAtMaximumFeedbackStaysFinite)
{
    for (int extreme : {0, 1}) {
        ExpectNoiseStaysFinite(MakeRig, [extreme](EffectRig& rig) {
            rig.SetParameter("Wet/Dry", std::int32_t{100});
            for (int band = 0; band < 4; ++band) {
                // The two runs take opposite corners. The first has each band feeding itself at
                // +100 with the longest time and no low damping; the second feeds all bands from
                // band 1 at -100 with zero time, full low damping and direct input. Both use the
                // full LFO depth at 20 Hz.
                rig.SetParameter(BandPath(band, "Feedback").c_str(), std::int32_t{extreme == 0 ? 100 : -100});
                rig.SetParameter(BandPath(band, "Feedback Source").c_str(), std::int32_t{extreme == 0 ? band : 0});
                rig.SetParameter(BandPath(band, "Time").c_str(), std::int32_t{extreme == 0 ? 12000 : 0});
                rig.SetParameter(BandPath(band, "LFO Depth").c_str(), std::int32_t{1000});
                rig.SetParameter(BandPath(band, "LFO|Frequency").c_str(), std::int32_t{20000});
                rig.SetParameter(BandPath(band, "Low Damping").c_str(), std::int32_t{extreme == 0 ? 0 : 100});
                rig.SetParameter(BandPath(band, "Input Source").c_str(), std::int32_t{extreme});
            }
        });
    }
}

TEST(MultibandModDelayTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    // Tempo sync brings the calculation of note lengths into the rendering that is checked for
    // allocations.
    rig->SetParameter("Tempo Sync", std::int32_t{1});
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(MultibandModDelayStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        const char* parameter;
        int expected;
    };
    // Messages hold natural units and parameters scaled integers: 0.5 s becomes 5000 and 12.5
    // percent becomes 125. Numbers out of range are clamped, so 3 s becomes 12000, but an unknown
    // input or feedback source falls back to 0 instead of the nearest valid one. Stored base notes
    // use a numbering of their own: 3 is recalled as 12 and 18 as 24.
    const Case cases[] = {
        {"", "Enable", 0},
        {"", "Wet/Dry", 0},
        {"", "Frequency 1-2", 20},
        {"", "BPM", 4000},
        {"", "Band 3|Base Note", 12},
        {"", "Band 3|Time", 0},
        {"", "Band 3|Pan", 0},
        {"", "Band 3|Feedback Source", 0},
        {"", "Band 3|Note Length Multiplier", 1},
        {"", "Band 3|LFO|Frequency", 20},
        {"band2 { time_sec { value: 0.5 } }", "Band 2|Base Note", 12},
        {"band2 { time_sec { value: 0.5 } }", "Band 2|Time", 5000},
        {"band2 { base_note { value: 3 } }", "Band 2|Base Note", 12},
        {"band2 { base_note { value: 18 } }", "Band 2|Base Note", 24},
        {"band1 { input_source { value: 1 } }", "Band 1|Input Source", 1},
        {"band1 { input_source { value: 7 } }", "Band 1|Input Source", 0},
        {"band4 { feedback_source { value: 2 } }", "Band 4|Feedback Source", 2},
        {"band4 { feedback_source { value: 9 } }", "Band 4|Feedback Source", 0},
        {"band4 { depth_percent { value: 12.5 } }", "Band 4|LFO Depth", 125},
        {"band4 { pan { value: -100 } }", "Band 4|Pan", -100},
        {"band1 { time_sec { value: 3 } }", "Band 1|Time", 12000},
        {"bpm { value: 98.5 }", "BPM", 9850},
        {"tempo_sync { value: 1 }", "Tempo Sync", 1},
        {"crossover { frequency_2_3_hz { value: 2500 } }", "Frequency 2-3", 2500},
        {"input_trim_db { value: -1000 }", "Input Trim", -850},
        {"delay_time_smoothing_enable { value: true }", "Delay Time Smoothing", 1},
    };
    for (const Case& c : cases) {
        Msg message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        // A new rig for each case keeps values recalled by an earlier case from hiding a field
        // that is not applied.
        auto rig = MakeRig();
        ASSERT_TRUE(rig->GetEffect().ReadFromBuffer(message.SerializeAsString())) << c.text;
        EXPECT_EQ(rig->GetParameter(c.parameter), c.expected) << c.text << " -> " << c.parameter;
    }
}

TEST(MultibandModDelayStorageTest, BaseNoteWithoutItsFieldDropsItsModulations)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectMultibandModDelay>();
    Msg stored;
    effect.Store(stored);
    stored.mutable_band2()->mutable_base_note()->mutable_modulation_list()->add_modulation();
    stored.mutable_band2()->mutable_base_note()->set_value(5);
    effect.Recall(stored);
    // The modulation has to be present first; otherwise the count of zero after the second recall
    // would prove nothing.
    EXPECT_EQ(effect.GetBand(1).GetBaseNote().GetNumChildren(), 1);
    stored.mutable_band2()->clear_base_note();
    stored.mutable_band2()->clear_note_length_multiplier();
    effect.Recall(stored);
    EXPECT_EQ(rig->GetParameter("Band 2|Base Note"), 12);
    EXPECT_EQ(effect.GetBand(1).GetBaseNote().GetNumChildren(), 0);
    EXPECT_EQ(rig->GetParameter("Band 2|Note Length Multiplier"), 1);
}

TEST(MultibandModDelayStorageTest, RoundTripRestoresEveryParameterWithItsModulations)
{
    // Values differ from the defaults tested above, so a field lost on the way shows up as its
    // default. The crossover frequencies are deliberately out of order and must come back
    // unsorted.
    const Settings values = {
        {"Wet/Dry", 64},          {"Input Trim", -120},       {"Frequency 1-2", 333},      {"Frequency 2-3", 4444},
        {"Frequency 3-4", 55},    {"Tempo Sync", 2},          {"BPM", 9900},              {"Delay Time Smoothing", 1},
        {"Smoothing Rate", 37},   {"Band 2|Input Source", 1}, {"Band 2|Time", 1234},      {"Band 2|Base Note", 7},
        {"Band 2|Note Length Multiplier", 5}, {"Band 2|Pan", 33}, {"Band 2|Feedback Source", 3},
        {"Band 2|Feedback", -45}, {"Band 2|High Damping", 12}, {"Band 2|Low Damping", 88},
        {"Band 2|Output Level", -77}, {"Band 2|LFO Depth", 456}, {"Band 2|LFO|Frequency", 2500},
        {"Band 4|LFO|Sync to Common FX LFO", 1},
    };
    auto rig = MakeRig();
    for (const auto& [name, value] : values)
        ASSERT_TRUE(rig->SetParameter(name.c_str(), std::int32_t{value})) << name;
    Msg stored;
    rig->GetEffectAs<EffectMultibandModDelay>().Store(stored);
    // Modulations are added to the stored message directly, on one band field and one crossover
    // field, to show that both kinds of nesting restore them. Band 1's feedback, which got none,
    // must stay without.
    stored.mutable_band2()->mutable_feedback_percent()->mutable_modulation_list()->add_modulation();
    stored.mutable_crossover()->mutable_frequency_3_4_hz()->mutable_modulation_list()->add_modulation();

    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(stored.SerializeAsString()));
    for (const auto& [name, value] : values)
        EXPECT_EQ(other->GetParameter(name.c_str()), value) << name;
    auto& recalled = other->GetEffectAs<EffectMultibandModDelay>();
    EXPECT_EQ(recalled.GetBand(1).GetFeedback().GetNumChildren(), 1);
    EXPECT_EQ(recalled.GetCrossover(2).GetNumChildren(), 1);
    EXPECT_EQ(recalled.GetBand(0).GetFeedback().GetNumChildren(), 0);

    // Bytes that do not parse are refused, and the values recalled before must survive the failed
    // read.
    EXPECT_FALSE(other->GetEffect().ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    EXPECT_EQ(other->GetParameter("Band 2|Time"), 1234);
}

TEST(MultibandModDelayStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.MultibandModDelayEffect",
                                                 "Effects/MultibandModDelay/MultibandModDelayEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    // These are the defaults in message units, such as time_sec 1 for band 4's 10000 and bpm 120
    // for 12000. Several entries give just the name, because a field must be written even when its
    // value is zero, as with the input trim.
    for (const char* field :
         {"common {", "enable {\n    value: true", "wet_dry_signed_percent {\n    value: 75", "input_trim_db {",
          "crossover {\n  frequency_1_2_hz {\n    value: 600", "frequency_2_3_hz {\n    value: 1800",
          "frequency_3_4_hz {\n    value: 6000", "band1 {\n  input_source {", "band2 {", "band3 {", "band4 {",
          "feedback_source {\n    value: 3", "feedback_percent {", "time_sec {\n    value: 1", "depth_percent {",
          "high_damp_percent {", "low_damp_percent {", "level_db {", "pan {\n    value: 60",
          "lfo {\n    lfo_speed_params {",
          "base_note {", "note_length_multiplier {\n    value: 1", "delay_time_smoothing_enable {",
          "delay_time_smoothing_rate_percent {\n  value: 100", "tempo_sync {", "bpm {\n  value: 120"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
}

} // namespace
} // namespace Quorvane
