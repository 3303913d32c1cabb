/*
 * Checks the guitar amplifier effect on several levels: parameter defaults and availability, the
 * block values computed from them, the constant filter records, the rendered audio and the stored
 * message. Most tests build their own rig, set raw integer parameters by name and render; a few
 * copy the rig's computed values into a bare DSP runner to reach values or moments the parameters
 * do not offer. Expected block values are worked out again in the tests from the records, so a
 * changed law and a changed table are both noticed. Exact comparisons are used where two renders
 * must take the same path, and tolerances where rounding may differ.
 */
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Modules/Effects/GuitarAmp/EffectAlgorithmGuitarAmp.h"
#include "Modules/Effects/GuitarAmp/GuitarAmpModels.h"
#include "SubRate/Components/EQ/FilterCoefficients.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Testing::StereoSignal;

std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmGuitarAmp>();
}

// Evaluates the section's transfer function on the unit circle at 48000 Hz. The feedback
// coefficients are stored with the sign that adds them to the output, hence the minus signs in the
// denominator. A pure gain of 0.0939593 gives about -20.5 dB at any frequency.
double SectionMagnitudeDb(const GuitarAmpSection& s, double hz)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / 48000.0);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
                                   (1.0 - double(s.a1) * z1 - double(s.a2) * z2);
    return 20.0 * std::log10(std::abs(h));
}

// Poles of z^2 - a1 z - a2 inside the unit circle.
bool IsStable(const GuitarAmpSection& s)
{
    // The two conditions describe the stability triangle for this sign of the coefficients.
    // Sections with low corners sit very close to its edge: with a1 = 1.978667 and a2 = -0.9789537
    // the limit 1 - a2 is 1.9789537, a margin of only about 0.0003.
    return std::fabs(s.a2) < 1.0f && std::fabs(s.a1) < 1.0f - s.a2;
}

TEST(GuitarAmpTest, AlgorithmRow)
{
    const EffectAlgorithmGuitarAmp algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 34u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Guitar Amp");
    EXPECT_STREQ(algorithm.GetCategory(), "Amp");
    EXPECT_EQ(algorithm.GetFixedCost(), 57500u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 128u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    // Byte 12 holds the type number 34, so the identifier and GetTypeNumber have to change
    // together.
    const EffectAlgorithmBase::UuidBytes uuid = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0x00, 0x08, 0, 0, 34, 0, 0, 0};
    EXPECT_EQ(algorithm.GetUuid(), uuid);
}

TEST(GuitarAmpTest, ChildrenDefaultsAndAvailability)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectGuitarAmp>();
    // The whole list is compared at once, so the order of the children is fixed as well as their
    // names.
    const std::vector<std::string> names = {
        "Enable",      "Wet/Dry",    "Amp Type",  "Drive",     "Volume",         "Tone Bass",    "Tone Middle",
        "Tone Treble", "Tone Mode",  "Tone Cut/Presence", "Parametric EQ On/Off", "EQ Band 1", "EQ Band 2",
        "EQ Band 3",   "EQ Band 4",  "Cabinet On/Off",    "Cabinet Type", "Air"};
    EXPECT_EQ(Testing::ChildNames(effect), names);
    // The values are raw integers with a scale of their own: drive 750 is 75.0 percent, volume -24
    // is -2.4 dB and a band Q of 5 is 0.5. A bar in a name reaches into a band, as in "EQ Band
    // 1|Gain".
    const std::pair<const char*, int> defaults[] = {
        {"Amp Type", 3},          {"Drive", 750},          {"Volume", -24},         {"Tone Bass", 70},
        {"Tone Middle", 80},      {"Tone Treble", 50},     {"Tone Cut/Presence", 40}, {"Parametric EQ On/Off", 0},
        {"EQ Band 1|Frequency", 40}, {"EQ Band 1|Q", 5},   {"EQ Band 1|Gain", 120}, {"EQ Band 2|Frequency", 1000},
        {"EQ Band 2|Q", 25},      {"EQ Band 2|Gain", 0},   {"EQ Band 3|Frequency", 3400}, {"EQ Band 3|Q", 10},
        {"EQ Band 3|Gain", 30},   {"EQ Band 4|Frequency", 11000}, {"EQ Band 4|Q", 50}, {"EQ Band 4|Gain", -130},
        {"Cabinet On/Off", 1},    {"Cabinet Type", 5},     {"Air", 50}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
    // The default model 3 is the last one that uses "Cut". The mode is shown but not enabled,
    // because the model decides it.
    EXPECT_EQ(effect.GetToneMode().GetValue().GetString(), std::string("Cut"));
    EXPECT_FALSE(effect.GetToneMode().IsEnabled());
    for (int band = 0; band < 4; ++band)
        EXPECT_FALSE(effect.GetBand(band).IsEnabled()) << band;
    EXPECT_TRUE(effect.GetCabinetType().IsEnabled());
    EXPECT_TRUE(effect.GetAir().IsEnabled());

    // Flipping both switches from their defaults must flip the availability of exactly what they
    // govern: the four bands come on while cabinet type and air go off.
    rig->SetParameter("Parametric EQ On/Off", 1);
    rig->SetParameter("Cabinet On/Off", 0);
    for (int band = 0; band < 4; ++band)
        EXPECT_TRUE(effect.GetBand(band).IsEnabled()) << band;
    EXPECT_FALSE(effect.GetCabinetType().IsEnabled());
    EXPECT_FALSE(effect.GetAir().IsEnabled());
}

TEST(GuitarAmpTest, ToneModeFollowsAmpType)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectGuitarAmp>();
    // The order alternates between models above 3 and models up to 3, starting from the default 3.
    // Every step must therefore change the text, and a mode that missed an update would fail at
    // once.
    for (int model : {4, 0, 15, 3, 12, 1, 9, 2}) {
        rig->SetParameter("Amp Type", model);
        EXPECT_EQ(effect.GetToneMode().GetValue().GetString(), std::string(model <= 3 ? "Cut" : "Presence")) << model;
    }
}

TEST(GuitarAmpTest, BlockComputation)
{
    const GuitarAmpRecords& records = GetGuitarAmpRecords();
    for (int model = 0; model < 16; ++model) {
        const GuitarAmpAmplifierRecord& amp = records.amplifiers[model];
        // The three rows take the controls to their lower ends, their upper ends and values in
        // between. The ends catch an index or a limit that is off, the middle values tell the
        // different curve laws apart.
        const struct {
            int drive, volume, bass, middle, treble, cut;
        } cases[] = {{0, -850, 100, 30, 60, 0}, {1000, 120, 0, 100, 0, 100}, {500, 0, 45, 50, 25, 70}};
        for (const auto& c : cases) {
            auto rig = MakeRig();
            rig->SetParameter("Amp Type", model);
            rig->SetParameter("Drive", c.drive);
            rig->SetParameter("Volume", c.volume);
            rig->SetParameter("Tone Bass", c.bass);
            rig->SetParameter("Tone Middle", c.middle);
            rig->SetParameter("Tone Treble", c.treble);
            rig->SetParameter("Tone Cut/Presence", c.cut);
            // One short render makes the rig compute the block values from the parameters just
            // set. Without it they would not yet reflect the new settings.
            rig->RenderSilence(1);
            const auto& params = rig->GetComputedParamsAs<GuitarAmpAudioRateParams>();
            const float d = c.drive / 1000.0f;
            // Drive enters as a square: half drive, 500, gives d = 0.5 and a quarter of the full
            // gain, so amp.driveScale * 32.
            EXPECT_FLOAT_EQ(params.driveGain, amp.driveScale * 128.0f * d * d) << model;
            // The raw volume is in tenths of a decibel, so dividing by 200 is the usual dB / 20. A
            // raw 120 is 12 dB, a gain of 3.98, and the lowest value -850 means silence.
            EXPECT_NEAR(params.volume, c.volume == -850 ? 0.0f : std::pow(10.0f, c.volume / 200.0f), 1e-5f);
            // The bass control interpolates between neighbouring curve points. A setting of 45
            // gives x = 13.5, halfway between points 13 and 14. At 100, x is 30 and point 31 is
            // still read with weight 0, so a curve needs its 32nd point.
            const float x = c.bass / 100.0f * 30.0f;
            const int i = static_cast<int>(x);
            const auto& curve = kGuitarAmpBassCurves[amp.bassCurve];
            const GuitarAmpOnePole bass = MakeGuitarAmpOnePole(curve[i] + (x - i) * (curve[i + 1] - curve[i]));
            EXPECT_FLOAT_EQ(params.bassC, bass.c) << model;
            EXPECT_FLOAT_EQ(params.bassB, bass.b) << model;
            // Each control runs from 0 to 1 and the record picks its shape. Middle 50 becomes 0.25
            // squared or 0.5 linear, treble 25 becomes 0.0625 or 0.25, and presence 70 becomes
            // 0.49 or, by the rising law (2 - p) * p, 0.91. The laws agree at 0 and 1, so only the
            // middle values separate them.
            const float m = c.middle / 100.0f, t = c.treble / 100.0f, p = c.cut / 100.0f;
            EXPECT_FLOAT_EQ(params.middle, amp.toneLaw == 0 ? m * m : m) << model;
            EXPECT_FLOAT_EQ(params.treble, amp.toneLaw == 2 ? t : t * t) << model;
            EXPECT_FLOAT_EQ(params.presence, amp.presenceValue >= 0 ? p * p : (2 - p) * p) << model;
        }
    }
    // "Volume" at minus infinity is exactly 0; "Tone Bass" at 100 reads point 30.
    auto rig = MakeRig();
    rig->SetParameter("Volume", -850);
    rig->SetParameter("Tone Bass", 100);
    rig->RenderSilence(1);
    const auto& params = rig->GetComputedParamsAs<GuitarAmpAudioRateParams>();
    // The loop above allows a tolerance for the volume; here the zero must be exact, so that
    // nothing leaks through at minus infinity.
    EXPECT_EQ(params.volume, 0.0f);
    // "Amp Type" is still the default 3, whose record selects curve 2.
    EXPECT_FLOAT_EQ(params.bassB, MakeGuitarAmpOnePole(kGuitarAmpBassCurves[2][30]).b);
}

TEST(GuitarAmpTest, BandsAreThePeakingDesigns)
{
    auto rig = MakeRig();
    // The bands are off by default, so the switch has to be set before the coefficients are read.
    // Bands 1 and 4 keep their default settings and bands 2 and 3 are changed.
    rig->SetParameter("Parametric EQ On/Off", 1);
    rig->SetParameter("EQ Band 2|Gain", -75);
    rig->SetParameter("EQ Band 3|Q", 37);
    rig->RenderSilence(1);
    const auto& params = rig->GetComputedParamsAs<GuitarAmpAudioRateParams>();
    EXPECT_TRUE(params.equalizerOn);
    const struct {
        float hz, q, tenths;
    } bands[] = {{40, 0.5f, 120}, {1000, 2.5f, -75}, {3400, 3.7f, 30}, {11000, 5.0f, -130}};
    for (int k = 0; k < 4; ++k) {
        // The expected Q is rebuilt as an integer count of tenths times 0.1f, the step in which
        // the parameter is held, so that both sides round alike. The gain factor 0.011512927 is
        // ln(10) / 200: 120 tenths give exp(1.3816) = 3.98, which is 12 dB.
        const SecondOrderCoefficients c = PeakingBandCoefficients(
            PeakingBandPrewarp(bands[k].hz, static_cast<float>(std::lround(bands[k].q * 10)) * 0.1f),
            std::exp(bands[k].tenths * 0.011512927f));
        EXPECT_FLOAT_EQ(params.bands.b0[k], c.b0) << k;
        EXPECT_FLOAT_EQ(params.bands.b1[k], c.b1) << k;
        EXPECT_FLOAT_EQ(params.bands.b2[k], c.b2) << k;
        EXPECT_FLOAT_EQ(params.bands.a1[k], c.a1) << k;
        EXPECT_FLOAT_EQ(params.bands.a2[k], c.a2) << k;
    }
}

// Runs `input` through a settled rig with the given settings.
StereoSignal RenderSettled(const std::vector<std::pair<const char*, int>>& settings, const StereoSignal& input)
{
    // Each call uses a new rig, so two renders differ only in the settings passed in. The settings
    // are applied before the wait, which keeps their transitions out of the returned signal.
    auto rig = MakeRig();
    for (const auto& [name, value] : settings)
        rig->SetParameter(name, value);
    rig->WaitUntilSettled({});
    return rig->Render(input);
}

TEST(GuitarAmpTest, DriveZeroIsSilent)
{
    const StereoSignal input = Testing::WhiteNoise(4096, 0.8f);
    for (int model = 0; model < 16; ++model) {
        for (int cabinet : {0, 1}) {
            const StereoSignal out =
                RenderSettled({{"Amp Type", model}, {"Drive", 0}, {"Cabinet On/Off", cabinet}}, input);
            // Drive 0 makes the drive gain 0, and the peak must then be exactly 0. A shaper with
            // an offset of its own would fail here, for any model and with or without the cabinet.
            EXPECT_EQ(Testing::Peak(out), 0.0f) << model << " cabinet " << cabinet;
        }
    }
}

TEST(GuitarAmpTest, OutputStaysBoundedAtAnyDrive)
{
    // The noise is four times full scale, and volume and equalizer add to it later in the
    // settings. The bound of 60 is no level target; it catches a filter that starts to run away.
    const StereoSignal input = Testing::WhiteNoise(48000, 4.0f, 5);
    for (int model = 0; model < 16; ++model) {
        for (int drive : {1000, 250}) {
            auto rig = MakeRig();
            rig->SetParameter("Amp Type", model);
            rig->SetParameter("Drive", drive);
            rig->SetParameter("Volume", 120);
            rig->SetParameter("Parametric EQ On/Off", 1);
            const StereoSignal out = rig->Render(input);
            EXPECT_TRUE(Testing::AllFinite(out)) << model;
            EXPECT_LT(Testing::Peak(out), 60.0f) << model;
            // The clipped values are read from the DSP itself, since the stages after the clipper
            // can raise the output above 1 and the output peak would not show this limit.
            const Float4 clipped = rig->GetDspAs<GuitarAmpEffectDsp>()->GetClipped();
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_LE(std::fabs(clipped.GetLane(lane)), 1.0f);
        }
    }
}

TEST(GuitarAmpTest, CabinetOffGivesTheAmpOutput)
{
    const StereoSignal input = Testing::Sine(4096, 220.0, 0.5f);
    // With the cabinet off neither its type nor the air may matter, so the two renders must be
    // equal to the last bit. The third render proves that the cabinet does change the sound when
    // on.
    const StereoSignal off5 = RenderSettled({{"Cabinet On/Off", 0}, {"Cabinet Type", 5}}, input);
    const StereoSignal off9 = RenderSettled({{"Cabinet On/Off", 0}, {"Cabinet Type", 9}, {"Air", 100}}, input);
    const StereoSignal on = RenderSettled({}, input);
    EXPECT_EQ(off5, off9);
    EXPECT_GT(Testing::MaxAbsDifference(on, off5), 1e-3f);
    // Guards the equality above against passing because both renders are silent.
    EXPECT_GT(Testing::Rms(off5, 0), 1e-3);
}

// The frame of the first sample that differs between two renderings.
int FirstDifference(const StereoSignal& a, const StereoSignal& b)
{
    // The samples are interleaved, so frame i has its left sample at 2 * i, and only that channel
    // is compared. The second signal must be at least as long as the first.
    for (std::size_t i = 0; i < a.size() / 2; ++i) {
        if (a[2 * i] != b[2 * i])
            return static_cast<int>(i);
    }
    return -1;
}

// Finds where the response to an impulse begins, by the left channel. A silent signal gives -1,
// which callers rule out by asserting that the onset is not before the impulse.
int FirstNonZero(const StereoSignal& a)
{
    for (std::size_t i = 0; i < a.size() / 2; ++i) {
        if (a[2 * i] != 0.0f)
            return static_cast<int>(i);
    }
    return -1;
}

TEST(GuitarAmpTest, AirScalesTheReflections)
{
    const StereoSignal impulse = Testing::Impulse(1024, 100, 0.5f);
    // The lag is counted in frames from the onset of the response, not from the impulse, so a
    // delay in the filters before the reflections drops out. A lag of -1 means that the two
    // renders are identical.
    const struct {
        int cabinet, air, lag;
    } cases[] = {{5, 50, 52}, {5, 100, 78}, {6, 100, 52}, {3, 20, 24}, {7, 100, 78}, {0, 0, -1}};
    // Air 0 is the reference, and the first frame that differs from it marks the earliest
    // reflection. The delay grows with the air as 0.5 + air / 100: for cabinet 5 it is 52 * 1.0 =
    // 52 frames at 50 and 52 * 1.5 = 78 at 100.
    for (const auto& c : cases) {
        const StereoSignal dry = RenderSettled({{"Cabinet Type", c.cabinet}, {"Air", 0}}, impulse);
        const StereoSignal wet = RenderSettled({{"Cabinet Type", c.cabinet}, {"Air", c.air}}, impulse);
        const int onset = FirstNonZero(dry);
        ASSERT_GE(onset, 100);
        const int difference = FirstDifference(dry, wet);
        EXPECT_EQ(difference < 0 ? -1 : difference - onset, c.lag) << c.cabinet << " air " << c.air;
    }
}

// Cabinet 5's reflection (52 samples) at a scale of 2.5 would lie 130
// samples back: it is held at 127, the ring's length.
StereoSignal RunWithAir(float air, const StereoSignal& input)
{
    // The runner takes block values directly, which allows an air beyond what the tests set
    // through the parameter. The other values are copied from a rig at its defaults, then wet and
    // dry are set so that only the effect is heard.
    Testing::EffectDspRunner<EffectAlgorithmGuitarAmp, GuitarAmpAudioRateParams, GuitarAmpEffectDsp> runner;
    auto rig = MakeRig();
    rig->RenderSilence(1);
    runner.GetParams() = rig->GetComputedParamsAs<GuitarAmpAudioRateParams>();
    runner.GetParams().wetGain = 1.0f;
    runner.GetParams().dryGain = 0.0f;
    // The delay memory holds NaN before the start, so a read of a word that was never written
    // spreads into the output, where the caller's finiteness check finds it.
    runner.FillDelayMemory(Testing::kQuietNanWord);
    runner.Start();
    runner.GetParams().air = air;
    return runner.Process(input);
}

TEST(GuitarAmpTest, ReflectionDelaysAreCapped)
{
    // The impulse comes at frame 300, well after the 128 words of delay memory have been written
    // once, so the measured lag is not affected by the start.
    const StereoSignal impulse = Testing::Impulse(1024, 300, 0.5f);
    const StereoSignal none = RunWithAir(0.0f, impulse);
    const StereoSignal capped = RunWithAir(2.0f, impulse);
    EXPECT_TRUE(Testing::AllFinite(capped));
    const int onset = FirstNonZero(none);
    ASSERT_GE(onset, 300);
    EXPECT_EQ(FirstDifference(none, capped) - onset, 127);
}

TEST(GuitarAmpTest, NanDelayMemoryIsNeverRead)
{
    auto rig = MakeRig();
    // There is no wait for settling here on purpose: the first frames, when the ring has not yet
    // been filled, are the ones in which a read of unwritten words would show. The longest setting
    // of the air reaches furthest back.
    rig->FillDelayMemoryWithNan();
    rig->SetParameter("Air", 100);
    const StereoSignal out = rig->Render(Testing::WhiteNoise(8192, 0.5f));
    EXPECT_TRUE(Testing::AllFinite(out));
}

TEST(GuitarAmpTest, RecordsAreStableAndOfTheirCharacter)
{
    for (int m = 0; m < kGuitarAmpModelCount; ++m) {
        for (const GuitarAmpSection& s : kGuitarAmpInputSections[m])
            EXPECT_TRUE(IsStable(s)) << "model " << m;
        for (const GuitarAmpSection& s : kGuitarAmpOutputSections[m])
            EXPECT_TRUE(IsStable(s)) << "model " << m;
        // The first output section sets the level well above the bass, so its magnitude at 4000 Hz
        // serves as the reference for the resonance below.
        const GuitarAmpSection& first = kGuitarAmpOutputSections[m][0];
        const double level = SectionMagnitudeDb(first, 4000.0);
        EXPECT_GE(level, -28.0) << m;
        EXPECT_LE(level, -11.0) << m;
        // Model 7 has a plain gain in this place, without a resonance, and only its level can be
        // checked.
        if (m != 7) {
            // A resonance between 100 and 200 Hz above the level.
            double peakHz = 0, peak = -1e9;
            // A scan in 1 Hz steps finds the peak. The accepted range is 5 Hz wider on either side
            // than the resonances it describes.
            for (double hz = 20; hz < 1000; hz += 1) {
                const double db = SectionMagnitudeDb(first, hz);
                if (db > peak) {
                    peak = db;
                    peakHz = hz;
                }
            }
            EXPECT_GE(peakHz, 95.0) << m;
            EXPECT_LE(peakHz, 205.0) << m;
            EXPECT_GT(peak, level + 2.0) << m;
        }
    }
    for (int c = 0; c < kGuitarAmpCabinetCount; ++c) {
        for (const GuitarAmpSection& s : kGuitarAmpCabinetSections[c])
            EXPECT_TRUE(IsStable(s)) << "cabinet " << c;
        const auto& taps = kGuitarAmpCabinetImpulses[c];
        int peakTap = 0;
        // The strict comparison keeps the earlier of two equal taps. Magnitudes are compared, so a
        // negative tap could win, but the check for a value of 1 would then fail.
        for (int i = 1; i < kGuitarAmpImpulseTaps; ++i)
            peakTap = std::fabs(taps[i]) > std::fabs(taps[peakTap]) ? i : peakTap;
        EXPECT_TRUE(peakTap == 2 || peakTap == 3) << c;
        // The impulses are scaled so that their largest tap is 1. Cabinet 5 peaks at tap 2 with
        // 0.9999999, which the tolerance accepts.
        EXPECT_NEAR(taps[peakTap], 1.0f, 1e-6f) << c;
        // The response rolls off above about 5 kHz.
        std::vector<float> response(taps.begin(), taps.end());
        EXPECT_LT(Testing::MagnitudeDbAt(response, 16000.0), Testing::MagnitudeDbAt(response, 3000.0) - 6.0) << c;
        // The first section: a low boost of 2.6 to 9 dB between 80 and 200 Hz.
        double peakHz = 0, peak = -1e9;
        for (double hz = 20; hz < 1000; hz += 1) {
            const double db = SectionMagnitudeDb(kGuitarAmpCabinetSections[c][0], hz);
            if (db > peak) {
                peak = db;
                peakHz = hz;
            }
        }
        EXPECT_GE(peakHz, 78.0) << c;
        EXPECT_LE(peakHz, 202.0) << c;
        EXPECT_GE(peak, 2.5) << c;
        EXPECT_LE(peak, 9.1) << c;
    }
    // These cabinets share the level of their second section at 12000 Hz, where z^-1 is -j and
    // z^-2 is -1. For cabinet 5 that gives (0.5843762 + 0.1460941) / (1 + 0.5617178) = 0.4677, or
    // -6.6 dB.
    for (int c : {0, 1, 2, 4, 5})
        EXPECT_NEAR(SectionMagnitudeDb(kGuitarAmpCabinetSections[c][1], 12000.0), -6.6, 0.05) << c;
}

TEST(GuitarAmpTest, ReferenceRowsAreKept)
{
    // The six rows are the sections in signal order: the first two belong to the input table and
    // the other four to the output table, hence the offset of 2 below.
    const GuitarAmpSection model3[6] = {{0.9951822f, -1.985663f, 0.9907261f, 1.985663f, -0.9859083f},
                                        {1, 0, 0, 0, 0},
                                        {0.06873463f, -0.1348981f, 0.06618305f, 1.978667f, -0.9789537f},
                                        {0.9975021f, -1.981562f, 0.985392f, 1.981562f, -0.982894f},
                                        {1.201372f, -1.33933f, 0.4522456f, 1.33933f, -0.653618f},
                                        {0.981319f, -1.878849f, 0.9109689f, 1.878849f, -0.8922879f}};
    // Compares without a tolerance, because the tables hold constants. Any edited digit that
    // changes the float is meant to fail.
    auto same = [](const GuitarAmpSection& a, const GuitarAmpSection& b) {
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    };
    EXPECT_TRUE(same(kGuitarAmpInputSections[3][0], model3[0]));
    EXPECT_TRUE(same(kGuitarAmpInputSections[3][1], model3[1]));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(same(kGuitarAmpOutputSections[3][i], model3[2 + i])) << i;
    EXPECT_TRUE(same(kGuitarAmpOutputSections[7][0], GuitarAmpSection{0.0939593f, 0, 0, 0, 0}));
    const float impulse5[20] = {0.2624292f,  0.7017373f,  0.9999999f,  0.9690791f,  0.6340426f,
                                0.1662935f,  -0.2826283f, -0.6583055f, -0.8310587f, -0.6967945f,
                                -0.3177791f, 0.1223022f,  0.3926531f,  0.4036708f,  0.2651973f,
                                0.1144675f,  0.02343111f, 0.009384695f, 0.02614192f, 0.01453527f};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(kGuitarAmpCabinetImpulses[5][i], impulse5[i]) << i;
    EXPECT_TRUE(same(kGuitarAmpCabinetSections[5][0], {1.005686f, -1.980008f, 0.9748719f, 1.980008f, -0.9805577f}));
    EXPECT_TRUE(same(kGuitarAmpCabinetSections[5][1], {0.5843762f, 0, -0.1460941f, 0, 0.5617178f}));
    EXPECT_TRUE(same(kGuitarAmpCabinetSections[5][2], {}));
    EXPECT_TRUE(same(kGuitarAmpCabinetSections[5][3], {}));
    EXPECT_EQ(kGuitarAmpBassCurves[0][0], 1034.82f);
    EXPECT_EQ(kGuitarAmpBassCurves[0][31], 63.6622f);
    // Row c - 1 holds curve c at points 0, 10, 20 and 30. Curve 0 is left out of this table and is
    // pinned by its two end points above.
    const float points[7][4] = {{352.779f, 136.345f, 48, 23.0778f},      {720.982f, 147.462f, 47.2664f, 22.6392f},
                                {314.219f, 123.59f, 47.2117f, 23.5558f}, {285.653f, 112.355f, 42.9197f, 21.4144f},
                                {324.038f, 117.846f, 43.6974f, 21.6062f}, {310.445f, 119.984f, 42.24f, 20.3084f},
                                {413.927f, 159.979f, 56.32f, 27.0779f}};
    for (int c = 1; c < 8; ++c) {
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(kGuitarAmpBassCurves[c][10 * k], points[c - 1][k]) << c;
        // Falling smoothly.
        for (int i = 1; i < 32; ++i)
            EXPECT_LT(kGuitarAmpBassCurves[c][i], kGuitarAmpBassCurves[c][i - 1]) << c << " point " << i;
    }
}

TEST(GuitarAmpTest, RecordsAgreeWithTheStartUpModels)
{
    const GuitarAmpModels& models = GetGuitarAmpModels();
    const GuitarAmpRecords& records = GetGuitarAmpRecords();
    // The same quantities exist twice, as constants in the records and as values computed from
    // corner frequencies in the models. The small tolerances allow for the rounding of the
    // constants; a change to just one side fails. The flag is an integer on one side and a bool on
    // the other, so it is compared as a truth value.
    for (int m = 0; m < 16; ++m) {
        EXPECT_NEAR(records.amplifiers[m].bassPole, models.amplifiers[m].firstOrderCoefficient, 2e-6f) << m;
        EXPECT_NEAR(records.amplifiers[m].lowMidWeight, models.amplifiers[m].factor, 1e-6f) << m;
        EXPECT_EQ(records.amplifiers[m].shaperFirst, models.amplifiers[m].flag != 0) << m;
    }
    for (int c = 0; c < 10; ++c) {
        EXPECT_NEAR(records.cabinets[c].gain, models.cabinets[c].gain, 1e-6f) << c;
        EXPECT_NEAR(records.cabinets[c].lowCut.b, models.cabinets[c].firstOrderB, 2e-6f) << c;
        EXPECT_NEAR(records.cabinets[c].lowCut.c, models.cabinets[c].firstOrderC, 2e-6f) << c;
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(records.oversampling[i], models.symmetricTable[i], 1e-7f) << i;
}

TEST(GuitarAmpTest, WetDryLaw)
{
    // The channels carry different frequencies, so a dry path that swapped or mixed them would not
    // match the input, and equal channels at full wet can only come from a mono effect.
    const StereoSignal input = Testing::StereoSine(4096, 300.0, 500.0, 0.5f);
    const StereoSignal dry = RenderSettled({{"Wet/Dry", 0}}, input);
    EXPECT_LT(Testing::MaxAbsDifference(dry, input), 1e-6f);
    const StereoSignal full = RenderSettled({{"Wet/Dry", 100}}, input);
    const StereoSignal half = RenderSettled({{"Wet/Dry", 50}}, input);
    // Half way: the mean of the dry input and the full effect.
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(half[i], 0.5f * (input[i] + full[i]), 1e-4f) << i;
    // Full wet: the mono effect on both channels.
    for (std::size_t f = 0; f < 4096; ++f)
        ASSERT_NEAR(full[2 * f], full[2 * f + 1], 1e-6f) << f;
}

// After "Wet/Dry" goes to 0 the wet state decays by 255/256 per frame.
TEST(GuitarAmpTest, WetStateDecaysAfterAChangeToDry)
{
    using Runner = Testing::EffectDspRunner<EffectAlgorithmGuitarAmp, GuitarAmpAudioRateParams, GuitarAmpEffectDsp>;
    auto rig = MakeRig();
    rig->RenderSilence(1);
    // Both runners get the same values and the same input. One stays wet throughout and supplies
    // the signal the other would have produced had it not been switched.
    Runner wet, fading;
    for (Runner* runner : {&wet, &fading}) {
        runner->GetParams() = rig->GetComputedParamsAs<GuitarAmpAudioRateParams>();
        runner->GetParams().wetGain = 1.0f;
        runner->GetParams().dryGain = 0.0f;
        runner->Start();
    }
    const StereoSignal input = Testing::Sine(64 * 40, 200.0, 0.5f);
    const StereoSignal full = wet.Process(input);
    const StereoSignal firstHalf = fading.Process(Testing::Slice(input, 0, 64 * 20));
    fading.GetParams().wetGain = 0.0f;
    fading.GetParams().dryGain = 1.0f;
    const StereoSignal secondHalf = fading.Process(Testing::Slice(input, 64 * 20, 64 * 20));
    // Equality up to the switch proves that both held the same state at that moment, which the
    // division below relies on.
    EXPECT_EQ(firstHalf, Testing::Slice(full, 0, 64 * 20));
    int checked = 0;
    for (int n = 0; n < 64 * 20; ++n) {
        const std::size_t i = 2 * (64 * 20 + n);
        // With a remaining share s the output is input + s * (full - input), so dividing by this
        // difference gives s back.
        const double effect = double(full[i]) - input[i];
        // Near a crossing of the two signals the difference approaches 0, and dividing by it would
        // magnify rounding errors beyond the tolerance.
        if (std::fabs(effect) < 0.05)
            continue;
        const double share = (double(secondHalf[2 * n]) - input[i]) / effect;
        // The first frame after the change has already decayed once, hence n + 1: the share is
        // 0.9961 at n = 0 and about 0.367 at n = 255.
        ASSERT_NEAR(share, std::pow(255.0 / 256.0, n + 1), 1e-4) << n;
        ++checked;
    }
    // Makes sure that skipping small differences has not left the test with almost nothing to
    // compare.
    EXPECT_GT(checked, 200);
}

TEST(GuitarAmpTest, SwitchingDoesNotClick)
{
    auto rig = MakeRig();
    rig->SetParameter("Drive", 100);
    const StereoSignal input = Testing::Sine(48000, 150.0, 0.25f);
    // The callback changes the state between blocks while the sine keeps running: off, on again,
    // and finally switched off through SwitchOff, so three transitions fall into one output.
    const StereoSignal output = rig->Render(input, [&](int block) {
        if (block == 150)
            rig->SetEnabled(false);
        if (block == 350)
            rig->SetEnabled(true);
        if (block == 600)
            rig->SwitchOff();
    });
    EXPECT_TRUE(Testing::AllFinite(output));
    // The input's own largest step is about 0.25 * 2 * pi * 150 / 48000 = 0.005. The bound of 0.05
    // leaves room for the gain of the effect but not for an abrupt jump.
    EXPECT_LT(Testing::LargestFrameStep(output), 0.05f);
}

TEST(GuitarAmpTest, TenSecondsOfLoudNoiseStayFinite)
{
    for (int model : {10, 11, 3}) {
        auto rig = MakeRig();
        rig->SetParameter("Amp Type", model);
        rig->SetParameter("Drive", 1000);
        rig->SetParameter("Volume", 120);
        rig->SetParameter("Tone Bass", 100);
        rig->SetParameter("Tone Treble", 100);
        rig->SetParameter("Tone Cut/Presence", 100);
        rig->SetParameter("Parametric EQ On/Off", 1);
        rig->SetParameter("EQ Band 1|Gain", 180);
        rig->SetParameter("EQ Band 4|Q", 100);
        rig->SetParameter("Air", 100);
        // The noise is eight times full scale and lasts 480000 frames, which gives slow growth in
        // a feedback path time to become visible. Subnormal values are checked as well, since they
        // can slow arithmetic down greatly.
        const StereoSignal output = rig->Render(Testing::WhiteNoise(480000, 8.0f, 9));
        EXPECT_TRUE(Testing::AllFinite(output)) << model;
        EXPECT_FALSE(Testing::AnySubnormal(output)) << model;
    }
}

TEST(GuitarAmpTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    const StereoSignal input = Testing::WhiteNoise(64 * 200, 0.5f);
    StereoSignal output(input.size());
    // A first render outside the counting scope takes any one-time allocation with it, so the
    // count below reflects steady rendering. The output buffer is also sized beforehand.
    rig->RenderInto(input.data(), output.data(), 64 * 10);
    Testing::AllocationCountingScope scope;
    rig->RenderInto(input.data(), output.data(), 64 * 200);
    EXPECT_EQ(scope.GetCount(), 0u);
}

TEST(GuitarAmpTest, StorageCases)
{
    // Each case edits a message stored from a rig at its defaults; the integers are the raw
    // parameter values expected after the recall, in the order of the checks below.
    struct Case {
        const char* name;
        std::function<void(ZarnProtocolMessage::GuitarAmpEffect&)> edit;
        int enable, amp, drive, volume, peq, band3Hz, cabinetOn, cabinet, air;
    };
    // An absent field reads as 0, not as the parameter's default, though band 3's frequency lands
    // on 300. A type outside its list, such as amplifier 99 or cabinet 12, falls back to 0.
    // Dropping the cabinet part clears type and air but leaves the switch, which is a field of its
    // own. In the last row 12.5 percent becomes 125 and -1000 dB is held at -850.
    const Case cases[] = {
        {"empty", [](auto& m) { m.Clear(); }, 0, 0, 0, 0, 0, 300, 0, 0, 0},
        {"defaults", [](auto&) {}, 1, 3, 750, -24, 0, 3400, 1, 5, 50},
        {"amp 99", [](auto& m) { m.mutable_amp_type()->set_value(99); }, 1, 0, 750, -24, 0, 3400, 1, 5, 50},
        {"no cabinet", [](auto& m) { m.clear_cabinet_params(); }, 1, 3, 750, -24, 0, 3400, 1, 0, 0},
        {"no band 3", [](auto& m) { m.clear_eq_band3(); }, 1, 3, 750, -24, 0, 300, 1, 5, 50},
        {"values",
         [](auto& m) {
             m.mutable_amp_type()->set_value(10);
             m.mutable_drive_percent()->set_value(12.5f);
             m.mutable_volume_db()->set_value(-1000.0f);
             m.mutable_peq_switch()->set_value(1);
             m.mutable_eq_band3()->mutable_eq_fc_hz()->set_value(5000.0f);
             m.mutable_cabinet_params()->mutable_cabinet_type()->set_value(12);
         },
         1, 10, 125, -850, 1, 5000, 1, 0, 50},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        auto& effect = rig->GetEffectAs<EffectGuitarAmp>();
        ZarnProtocolMessage::GuitarAmpEffect message;
        // The order matters: storing fills the message with defaults, the edit then changes only
        // what the case is about, and the recall is tested on the result.
        effect.Store(message);
        c.edit(message);
        effect.Recall(message);
        EXPECT_EQ(rig->GetParameter("Enable"), c.enable) << c.name;
        EXPECT_EQ(rig->GetParameter("Amp Type"), c.amp) << c.name;
        EXPECT_EQ(rig->GetParameter("Drive"), c.drive) << c.name;
        EXPECT_EQ(rig->GetParameter("Volume"), c.volume) << c.name;
        EXPECT_EQ(rig->GetParameter("Parametric EQ On/Off"), c.peq) << c.name;
        EXPECT_EQ(rig->GetParameter("EQ Band 3|Frequency"), c.band3Hz) << c.name;
        EXPECT_EQ(rig->GetParameter("Cabinet On/Off"), c.cabinetOn) << c.name;
        EXPECT_EQ(rig->GetParameter("Cabinet Type"), c.cabinet) << c.name;
        EXPECT_EQ(rig->GetParameter("Air"), c.air) << c.name;
        // "Tone Mode" follows the recalled model.
        EXPECT_EQ(effect.GetToneMode().GetValue().GetString(), std::string(c.amp <= 3 ? "Cut" : "Presence"))
            << c.name;
    }
}

TEST(GuitarAmpTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    ZarnProtocolMessage::GuitarAmpEffect message;
    rig->GetEffectAs<EffectGuitarAmp>().Store(message);
    const std::string text =
        Testing::DecodeEffectMessage(message.SerializeAsString(), "ZarnProtocolMessage.GuitarAmpEffect",
                                     "Effects/GuitarAmp/GuitarAmpEffect.proto");
    // The opening brace is part of each search, so a field is found only where it is written as a
    // message with a value inside, not where its name is merely part of another text.
    for (const char* field :
         {"common {", "amp_type {", "drive_percent {", "tone_bass_percent {", "tone_middle_percent {",
          "tone_treble_percent {", "tone_cut_percent {", "eq_band1 {", "eq_band2 {", "eq_band3 {", "eq_band4 {",
          "eq_fc_hz {", "eq_q {", "eq_gain_db {", "volume_db {", "peq_switch {", "cabinet_switch {",
          "cabinet_params {", "cabinet_type {", "air_percent {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_EQ(text.find("Tone Mode"), std::string::npos);
}

} // namespace
} // namespace Quorvane
