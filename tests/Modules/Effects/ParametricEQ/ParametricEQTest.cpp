/*
 * Sends impulses, sines and noise through a four-band equaliser and compares the results with
 * closed-form filter curves, with the computed coefficient block and with stored messages. The
 * tests share a fixture that owns one rig; a test sets parameters, renders until the gains have
 * settled and only then measures or reads the block. Settings stay in the rig for the rest of a
 * test, so loops over cases either reset what they changed or rely on it. The later tests turn to
 * caching, threads, storage, allocation and clicks.
 */
#include "Modules/Effects/ParametricEQ/EffectAlgorithmParametricEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Testing::StereoSignal;
using Band = ZarnProtocolMessage::ParametricEQEffect_Band;

constexpr double kPi = 3.14159265358979323846;
// About a third of a second at 48 kHz. Narrow and low bands ring for long, and a record that cut
// off their tail would distort the magnitudes computed from it.
constexpr std::size_t kResponseFrames = 16384;

// The test framework builds a new fixture, and with it a new rig, for each test. Settings
// therefore never pass from one test to another, but they do pass between the cases of a loop
// inside one test.
class ParametricEQTest : public testing::Test {
protected:
    ParametricEQTest() : rig(EffectRig::Make<EffectAlgorithmParametricEQ>()) {}

    EffectParametricEQ& Effect() { return rig->GetEffectAs<EffectParametricEQ>(); }
    // Gives the parameters as last computed. The tests render after a change and before they read
    // it.
    const ParametricEQAudioRateParams& Block() { return rig->GetComputedParamsAs<ParametricEQAudioRateParams>(); }

    // The left channel's response to an impulse once the slot is on and the
    // gains have settled.
    std::vector<float> ImpulseResponse()
    {
        rig->WaitUntilSettled();
        rig->RenderSilence(200);
        // The impulse sits at frame 0, so the returned samples are the response itself without a
        // leading delay.
        return Testing::ExtractChannel(rig->Render(Testing::Impulse(kResponseFrames, 0)), 0);
    }

    std::unique_ptr<EffectRig> rig;
};

TEST_F(ParametricEQTest, AlgorithmRowAndChildren)
{
    const EffectAlgorithmParametricEQ algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 54u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Parametric EQ");
    EXPECT_STREQ(algorithm.GetCategory(), "EQ");
    EXPECT_EQ(algorithm.GetFixedCost(), 13000u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    const std::uint8_t* uuid = algorithm.GetUuid().data();
    // Copies exactly four characters, since the identifier is raw bytes without a terminating
    // zero. Byte 12 holds the type number.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(uuid), 4), "Zarn");
    EXPECT_EQ(uuid[12], 54);

    EffectParametricEQ& effect = Effect();
    const char* names[] = {"Enable", "Wet/Dry", "Input Trim", "Band 1", "Band 2", "Band 3", "Band 4"};
    // Stops here on a wrong count, because the loop below indexes the children up to 6.
    ASSERT_EQ(effect.GetNumChildren(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(effect.GetChildAt(i)->GetName(), names[i]) << i;
    EXPECT_EQ(effect.GetWetDryParameter().GetIntValue(), 100);
    const int frequencies[] = {80, 1000, 6300, 10000};
    for (int b = 0; b < 4; ++b) {
        EffectParametricEQ::BandBase& band = effect.GetBand(b);
        // Only the outer bands have a Type, which is their fifth child. Code that handles all
        // bands must ask HasType before it calls GetType, as the tests below do.
        EXPECT_EQ(band.GetNumChildren(), band.HasType() ? 5 : 4);
        EXPECT_EQ(band.HasType(), b == 0 || b == 3);
        EXPECT_EQ(band.GetFrequency().GetIntValue(), frequencies[b]);
        // Q and gain are stored in tenths, so 10 means a Q of 1.0 and a gain of 120 means 12 dB.
        EXPECT_EQ(band.GetQ().GetIntValue(), 10);
        EXPECT_EQ(band.GetGain().GetIntValue(), 0);
        EXPECT_TRUE(band.GetEnable().IsOn());
    }
    // Type 1 is the shelf, 0 the peaking filter and 2 the cut.
    EXPECT_EQ(effect.GetBand(0).GetType().GetIntValue(), 1);
    EXPECT_EQ(effect.GetBand(3).GetType().GetIntValue(), 1);
}

TEST_F(ParametricEQTest, AvailabilityFollowsEnableAndType)
{
    struct Case {
        int enable, type;
        bool typeOn, frequencyOn, qOn, gainOn;
    };
    // A peaking filter uses every control, a shelf ignores Q, and a cut ignores both Q and gain.
    // Switching the band off disables the other controls whatever the type, including Type itself.
    const Case cases[] = {
        {1, 0, true, true, true, true},   {1, 1, true, true, false, true},   {1, 2, true, true, false, false},
        {0, 0, false, false, false, false}, {0, 2, false, false, false, false},
    };
    for (const Case& c : cases) {
        EffectParametricEQ::BandBase& band = Effect().GetBand(0);
        band.GetType().SetValue(ParameterValue(std::int32_t{c.type}), Object::DIRECT);
        band.GetEnable().SetValue(ParameterValue(std::int32_t{c.enable}), Object::DIRECT);
        EXPECT_EQ(band.GetType().IsEnabled(), c.typeOn) << c.enable << c.type;
        EXPECT_EQ(band.GetFrequency().IsEnabled(), c.frequencyOn) << c.enable << c.type;
        EXPECT_EQ(band.GetQ().IsEnabled(), c.qOn) << c.enable << c.type;
        EXPECT_EQ(band.GetGain().IsEnabled(), c.gainOn) << c.enable << c.type;
    }
    // A peaking band has no "Type": Q and gain follow "Enable" alone.
    EffectParametricEQ::BandBase& peaking = Effect().GetBand(1);
    EXPECT_TRUE(peaking.GetQ().IsEnabled());
    // Enable is the one control that changes here, so the two checks below show its effect alone.
    peaking.GetEnable().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    EXPECT_FALSE(peaking.GetQ().IsEnabled());
    EXPECT_FALSE(peaking.GetGain().IsEnabled());
}

TEST_F(ParametricEQTest, AllGainsAtZeroPassTheSignal)
{
    rig->WaitUntilSettled();
    const StereoSignal input = Testing::WhiteNoise(8192, 0.5f, 3);
    const StereoSignal output = rig->Render(input);
    // The bands still run at 0 dB, so rounding leaves a small error and exact equality would be
    // too strict.
    EXPECT_LT(Testing::MaxAbsDifference(input, output), 1e-5f);
    for (const SecondOrderCoefficients& c : Block().bands) {
        EXPECT_FLOAT_EQ(c.b0, 1.0f);
        // Numerator and denominator cancel when the gain is 0 dB. The a coefficients are stored
        // with their sign reversed, ready to be added in the filter, hence the minus.
        EXPECT_FLOAT_EQ(c.b1, -c.a1);
        EXPECT_FLOAT_EQ(c.b2, -c.a2);
    }
}

// The peak at the centre is the gain; the band edges, where the power gain
// is (1 + A^2) / 2, lie the bandwidth w0 / Q (prewarped) apart.
TEST_F(ParametricEQTest, PeakingGainAtTheCentreAndWidthFromQ)
{
    // The band counts from 0, while the parameter paths count from 1. Frequency is in hertz, q and
    // gain are in tenths.
    struct Case {
        int band;
        int frequency, q, gain;
    };
    // Boosts and cuts, wide and narrow, on all four bands. The row {1, 1000, 10, 120} means Band 2
    // at 1000 Hz with a Q of 1.0 and +12 dB.
    const Case cases[] = {{1, 1000, 10, 120}, {1, 500, 40, -90}, {2, 6300, 20, 180}, {0, 200, 7, -180},
                          {3, 3000, 100, 60}};
    for (const Case& c : cases) {
        EffectParametricEQ::BandBase& band = Effect().GetBand(c.band);
        if (band.HasType()) {
            // The outer bands start as shelves and must be made peaking first; the inner ones have
            // no such parameter to set.
            ASSERT_TRUE(rig->SetParameter(("Band " + std::to_string(c.band + 1) + "|Type").c_str(), 0));
        }
        const std::string prefix = "Band " + std::to_string(c.band + 1) + "|";
        ASSERT_TRUE(rig->SetParameter((prefix + "Frequency").c_str(), c.frequency));
        ASSERT_TRUE(rig->SetParameter((prefix + "Q").c_str(), c.q));
        ASSERT_TRUE(rig->SetParameter((prefix + "Gain").c_str(), c.gain));
        const std::vector<float> ir = ImpulseResponse();
        const double gainDb = c.gain / 10.0;
        // Other bands: shelves at 0 dB.
        EXPECT_NEAR(Testing::MagnitudeDbAt(ir, c.frequency), gainDb, 0.02) << c.frequency;

        const double w0 = 2.0 * kPi * c.frequency / 48000.0;
        // Half the bandwidth in radians. The tangent and its inverse cancel as long as w0 / (2Q)
        // stays below a quarter turn, which holds for the rows above.
        const double half = std::atan(std::tan(w0 / (2.0 * c.q / 10.0)));
        // The centre is not halfway between the edges, because the bilinear transform bends the
        // frequency axis. For 1000 Hz and a Q of 1.0 the half width is 500 Hz and the midpoint
        // about 1117 Hz, which puts the edges near 617 and 1617 Hz.
        const double mid = std::acos(std::cos(w0) * std::cos(half));
        // A cut is the inverse of the boost by the same amount.
        const double a2 = std::pow(10.0, std::fabs(gainDb) / 10.0);
        const double edgeDb = (gainDb < 0 ? -10.0 : 10.0) * std::log10((1.0 + a2) / 2.0);
        for (double w : {mid - half, mid + half})
            EXPECT_NEAR(Testing::MagnitudeDbAt(ir, w * 48000.0 / (2.0 * kPi)), edgeDb, 0.05) << c.frequency;
        // Makes the band flat again, so that it does not add to the response measured for the next
        // row.
        ASSERT_TRUE(rig->SetParameter((prefix + "Gain").c_str(), 0));
    }
}

TEST_F(ParametricEQTest, ShelvesAtZeroAndNyquistAndCutsCornerAndSlope)
{
    // Low shelf +12 dB at 200 Hz: 12 dB at 0 Hz, 0 dB at the Nyquist frequency.
    ASSERT_TRUE(rig->SetParameter("Band 1|Frequency", 200));
    ASSERT_TRUE(rig->SetParameter("Band 1|Gain", 120));
    ASSERT_TRUE(rig->SetParameter("Band 4|Frequency", 5000));
    // The high shelf cuts by 15 dB at the Nyquist frequency and does nothing at 0 Hz. Each end of
    // the spectrum therefore shows one shelf alone.
    ASSERT_TRUE(rig->SetParameter("Band 4|Gain", -150));
    std::vector<float> ir = ImpulseResponse();
    EXPECT_NEAR(Testing::MagnitudeDbAt(ir, 0.0), 12.0, 0.02);
    EXPECT_NEAR(Testing::MagnitudeDbAt(ir, 24000.0), -15.0, 0.02);

    // Low cut and high cut: -3.01 dB at the corner, 12 dB per octave beyond.
    ASSERT_TRUE(rig->SetParameter("Band 1|Type", 2));
    ASSERT_TRUE(rig->SetParameter("Band 1|Frequency", 400));
    ASSERT_TRUE(rig->SetParameter("Band 4|Type", 2));
    ASSERT_TRUE(rig->SetParameter("Band 4|Frequency", 2000));
    ir = ImpulseResponse();
    // The other cut adds almost nothing at this corner: (400 / 2000)^4 is 0.0016, or less than
    // 0.01 dB.
    EXPECT_NEAR(Testing::MagnitudeDbAt(ir, 400.0), -3.01, 0.05);
    EXPECT_NEAR(Testing::MagnitudeDbAt(ir, 2000.0), -3.01, 0.05);
    // The bilinear Butterworth pair: |H|^2 = 1 / (1 + (tan(w/2) / tan(wc/2))^(+-4)), so
    // the slopes tend to 12 dB per octave of the prewarped frequency.
    const auto warp = [](double hz) { return std::tan(kPi * hz / 48000.0); };
    for (double hz : {25.0, 50.0, 100.0, 200.0, 4000.0, 8000.0, 12000.0, 16000.0}) {
        // Each term is the loss of one cut: the first grows below 400 Hz, the second above 2000
        // Hz. The filters are in series, so the power losses multiply and their sum in decibels is
        // expected.
        const double low = std::pow(warp(400.0) / warp(hz), 4.0);
        const double high = std::pow(warp(hz) / warp(2000.0), 4.0);
        const double expected = -10.0 * std::log10((1.0 + low) * (1.0 + high));
        EXPECT_NEAR(Testing::MagnitudeDbAt(ir, hz), expected, 0.05) << hz;
    }
    // Doubling the frequency far below the corner raises the level by 40 × log10(2) = 12.04 dB.
    EXPECT_NEAR(Testing::MagnitudeDbAt(ir, 50.0) - Testing::MagnitudeDbAt(ir, 25.0), 12.04, 0.1);
    // The bilinear transform maps infinite frequency to the Nyquist frequency, where the high cut
    // therefore has its zeros.
    EXPECT_LT(Testing::MagnitudeDbAt(ir, 24000.0), -100.0);
    // The cut ignores "Gain".
    EXPECT_NEAR(Testing::MagnitudeDbAt(ir, 900.0), 0.0, 0.5);
}

TEST_F(ParametricEQTest, BandOffGivesTheIdentityAndTrimAndWetDryEnds)
{
    // The gain is set before the band is switched off, so a band that still applied it could not
    // pass as the identity.
    ASSERT_TRUE(rig->SetParameter("Band 2|Gain", 150));
    ASSERT_TRUE(rig->SetParameter("Band 2|Enable", 0));
    rig->WaitUntilSettled();
    const SecondOrderCoefficients& off = Block().bands[1];
    // Exact equality is meant: a band that is off has plain constants, unlike an active band at 0
    // dB, whose coefficients cancel but are not zero.
    EXPECT_EQ(off.b0, 1.0f);
    EXPECT_EQ(off.b1, 0.0f);
    EXPECT_EQ(off.b2, 0.0f);
    EXPECT_EQ(off.a1, 0.0f);
    EXPECT_EQ(off.a2, 0.0f);

    const StereoSignal input = Testing::Sine(4096, 1000.0, 0.5f);
    ASSERT_TRUE(rig->SetParameter("Band 2|Enable", 1));
    // A start takes the block's wet gain as it is: 0 from the first frame.
    rig->SetEnabled(false);
    rig->WaitUntilSettled(input);
    ASSERT_TRUE(rig->SetParameter("Wet/Dry", 0));
    rig->SetEnabled(true);
    rig->WaitUntilSettled(input);
    // With a wet gain of 0 the input must come through bit for bit, so no tolerance is given.
    EXPECT_EQ(Testing::MaxAbsDifference(input, rig->Render(input)), 0.0f);

    ASSERT_TRUE(rig->SetParameter("Wet/Dry", 50));
    rig->WaitUntilSettled(input, 100);
    // Half of the +15 dB band and half of the input.
    const double mixed = Testing::SineAmplitudeAt(Testing::ExtractChannel(rig->Render(input), 0), 1000.0);
    // The sine sits on the centre of Band 2, where a peaking filter does not shift the phase, so
    // wet and dry amplitudes simply add. The boost of 15 dB is a factor of 10^0.75 = 5.62, and 0.5
    // × (0.5 + 0.5 × 5.62) gives about 1.66.
    EXPECT_NEAR(mixed, 0.5 * (0.5 + 0.5 * std::pow(10.0, 0.75)), 2e-3);

    ASSERT_TRUE(rig->SetParameter("Wet/Dry", 100));
    ASSERT_TRUE(rig->SetParameter("Input Trim", -850));
    rig->WaitUntilSettled(input, 200);
    // The lowest trim setting means silence: −85 dB as a plain gain would be small but not zero.
    EXPECT_EQ(Block().trimGain, 0.0f);
    EXPECT_LT(Testing::Peak(rig->Render(input)), 1e-6f);
}

TEST_F(ParametricEQTest, BandCoefficientsEqualTheBlocksAndTheCacheKeepsThePrewarp)
{
    // Gives the bands different types, gains and a different Q, so that the comparison covers more
    // than flat sections.
    ASSERT_TRUE(rig->SetParameter("Band 1|Type", 2));
    ASSERT_TRUE(rig->SetParameter("Band 2|Gain", 60));
    ASSERT_TRUE(rig->SetParameter("Band 3|Q", 33));
    ASSERT_TRUE(rig->SetParameter("Band 4|Gain", -40));
    rig->WaitUntilSettled();
    const EffectParametricEQ::BandSections sections = Effect().ComputeBandCoefficients(nullptr);
    for (int b = 0; b < 4; ++b) {
        const SecondOrderCoefficients& block = Block().bands[static_cast<std::size_t>(b)];
        const SecondOrderCoefficients& own = sections[static_cast<std::size_t>(b)];
        // Exact comparison demands that the effect's own calculation and the one for the audio
        // block give the same bits.
        EXPECT_EQ(own.b0, block.b0) << b;
        EXPECT_EQ(own.b1, block.b1) << b;
        EXPECT_EQ(own.b2, block.b2) << b;
        EXPECT_EQ(own.a1, block.a1) << b;
        EXPECT_EQ(own.a2, block.a2) << b;
    }

    EffectParametricEQ::BandBase& band = Effect().GetBand(1);
    // The count is compared with its value at this point, since the earlier settings have already
    // caused designs.
    const std::uint32_t designs = band.GetDesignCount();
    ASSERT_TRUE(rig->SetParameter("Band 2|Gain", -30));
    rig->RenderSilence(2);
    // The gain is applied on top of the cached part, so a change of gain alone must not start a
    // new design.
    EXPECT_EQ(band.GetDesignCount(), designs);
    ASSERT_TRUE(rig->SetParameter("Band 2|Q", 25));
    rig->RenderSilence(2);
    // Two blocks are rendered but the count rises by one: the first block after the change designs
    // the band and the second reuses the result.
    EXPECT_EQ(band.GetDesignCount(), designs + 1);
}

TEST_F(ParametricEQTest, BandCachesAreWrittenOnTheSubrateSideOnly)
{
    // No audio threads run here: this thread is the sub-rate side.
    EXPECT_TRUE(Effect().IsOnSubrateSide());
    AudioThreadRegistry& threads = rig->GetContext().GetAudioThreadRegistry();
    threads.SetRunning(true);
    // Makes this thread the block runner. From here on the answer depends on the calling thread,
    // no longer on the audio threads being stopped.
    threads.RecordBlockRunner();
    EXPECT_TRUE(Effect().IsOnSubrateSide());
    // Starts as true, so the check fails if the thread did not write its answer. Joining before
    // the read keeps the two accesses from racing.
    bool otherThread = true;
    std::thread([&] { otherThread = Effect().IsOnSubrateSide(); }).join();
    EXPECT_FALSE(otherThread);
#ifndef NDEBUG
    // Runs in debug builds only, because the assertion it waits for is compiled out when NDEBUG is
    // defined. The pattern is the function named in the assertion message.
    EXPECT_DEATH(std::thread([&] { Effect().ComputeBandCoefficients(nullptr); }).join(), "IsOnSubrateSide");
#endif
    // Puts the registry back to the stopped state before the fixture takes the rig down.
    threads.SetRunning(false);
}

// Builds a stored message with any number of bands, so that lists shorter or longer than four can
// be recalled. Entry i has 300 + 100 × i Hz, a Q of 2.5 and −4.5 dB, which read back as 25 and −45
// tenths. The first entry is a low cut and the others are high cuts.
ZarnProtocolMessage::ParametricEQEffect MessageWithBands(int count)
{
    ZarnProtocolMessage::ParametricEQEffect message;
    message.mutable_common()->mutable_enable()->set_value(true);
    message.mutable_common()->mutable_wet_dry_signed_percent()->set_value(70.0f);
    message.mutable_input_trim_db()->set_value(-6.0f);
    for (int i = 0; i < count; ++i) {
        Band* band = message.add_band();
        band->mutable_enable()->set_value(true);
        band->mutable_type()->set_value(i == 0 ? ZarnProtocolMessage::ParametricEQEffect_Band_Type_LOW_CUT
                                               : ZarnProtocolMessage::ParametricEQEffect_Band_Type_HIGH_CUT);
        band->mutable_frequency_hz()->set_value(static_cast<float>(300 + 100 * i));
        band->mutable_q()->set_value(2.5f);
        band->mutable_gain_db()->set_value(-4.5f);
    }
    return message;
}

TEST_F(ParametricEQTest, RecallOfShortLongAndForeignBandLists)
{
    struct Case {
        int entries;
        // Per band: enable, type, frequency, q, gain after the recall.
        int expected[4][5];
    };
    // Entries beyond the fourth are ignored, so 6 gives the same as 4. A band without an entry is
    // switched off and otherwise returns to its defaults. The type column of the two inner bands
    // is a filler and is not compared.
    const Case cases[] = {
        {2, {{1, 2, 300, 25, -45}, {1, 0, 400, 25, -45}, {0, 0, 6300, 10, 0}, {0, 1, 10000, 10, 0}}},
        {4, {{1, 2, 300, 25, -45}, {1, 0, 400, 25, -45}, {1, 0, 500, 25, -45}, {1, 2, 600, 25, -45}}},
        {6, {{1, 2, 300, 25, -45}, {1, 0, 400, 25, -45}, {1, 0, 500, 25, -45}, {1, 2, 600, 25, -45}}},
        {0, {{0, 1, 80, 10, 0}, {0, 0, 1000, 10, 0}, {0, 0, 6300, 10, 0}, {0, 1, 10000, 10, 0}}},
    };
    for (const Case& c : cases) {
        // The rows share one rig. Starting both outer bands as peaking shows that a missing entry
        // brings back the shelf and does not just leave the old type in place.
        ASSERT_TRUE(rig->SetParameter("Band 1|Type", 0));
        ASSERT_TRUE(rig->SetParameter("Band 4|Type", 0));
        Effect().Recall(MessageWithBands(c.entries));
        EXPECT_TRUE(Effect().GetEnableParameter().IsOn());
        EXPECT_EQ(Effect().GetWetDryParameter().GetIntValue(), 70);
        EXPECT_EQ(Effect().GetInputTrim().GetIntValue(), -60);
        for (int b = 0; b < 4; ++b) {
            EffectParametricEQ::BandBase& band = Effect().GetBand(b);
            EXPECT_EQ(band.GetEnable().GetIntValue(), c.expected[b][0]) << c.entries << " band " << b;
            if (band.HasType()) {
                EXPECT_EQ(band.GetType().GetIntValue(), c.expected[b][1]) << c.entries << " band " << b;
            }
            EXPECT_EQ(band.GetFrequency().GetIntValue(), c.expected[b][2]) << c.entries << " band " << b;
            EXPECT_EQ(band.GetQ().GetIntValue(), c.expected[b][3]) << c.entries << " band " << b;
            EXPECT_EQ(band.GetGain().GetIntValue(), c.expected[b][4]) << c.entries << " band " << b;
        }
    }
}

TEST_F(ParametricEQTest, TypeNumbersOfTheOtherBandReadAsPeakingAndAbsentCommonReadsOff)
{
    ZarnProtocolMessage::ParametricEQEffect message = MessageWithBands(4);
    // Band 1 given a high-band type, band 4 a low-band type, and a number of no type.
    message.mutable_band(0)->mutable_type()->set_value(ZarnProtocolMessage::ParametricEQEffect_Band_Type_HIGH_SHELVING);
    message.mutable_band(3)->mutable_type()->set_value(ZarnProtocolMessage::ParametricEQEffect_Band_Type_LOW_CUT);
    // Without the common part Enable reads as off and Wet/Dry as 0, although the default of
    // Wet/Dry is 100.
    message.clear_common();
    // Far below the range, so the recalled trim must stop at the minimum of −850 tenths of a
    // decibel.
    message.mutable_input_trim_db()->set_value(-1000.0f);
    Effect().Recall(message);
    EXPECT_EQ(Effect().GetBand(0).GetType().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetBand(3).GetType().GetIntValue(), 0);
    EXPECT_FALSE(Effect().GetEnableParameter().IsOn());
    EXPECT_EQ(Effect().GetWetDryParameter().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetInputTrim().GetIntValue(), -850);
    message.mutable_band(3)->mutable_type()->set_value(17);
    Effect().Recall(message);
    EXPECT_EQ(Effect().GetBand(3).GetType().GetIntValue(), 0);
}

TEST_F(ParametricEQTest, WrittenMessageCarriesEveryFieldAndRoundTrips)
{
    ASSERT_TRUE(rig->SetParameter("Band 1|Type", 2));
    ASSERT_TRUE(rig->SetParameter("Band 4|Type", 2));
    ASSERT_TRUE(rig->SetParameter("Band 3|Gain", -35));
    ASSERT_TRUE(rig->SetParameter("Input Trim", -850));
    std::string bytes;
    ASSERT_TRUE(Effect().WriteToBuffer(bytes));
    const std::string text = Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.ParametricEQEffect",
                                                          "Effects/ParametricEQ/ParametricEQEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    EXPECT_NE(text.find("common {"), std::string::npos) << text;
    // The lowest trim is written as −1000 dB, not as −85. On reading, the value is limited to −850
    // tenths again, so the round trip at the end still matches.
    EXPECT_NE(text.find("input_trim_db {\n  value: -1000"), std::string::npos) << text;
    // Four bands; "Type" in bands 1 and 4 only, as LOW_CUT (3) and HIGH_CUT (4).
    std::size_t bands = 0, types = 0;
    // Each search starts one character after the last hit, so the loop moves on and counts every
    // occurrence once.
    for (std::size_t at = text.find("band {"); at != std::string::npos; at = text.find("band {", at + 1))
        ++bands;
    for (std::size_t at = text.find("type {"); at != std::string::npos; at = text.find("type {", at + 1))
        ++types;
    EXPECT_EQ(bands, 4u);
    EXPECT_EQ(types, 2u);
    // The four spaces show that the type lies inside a band; the value of a top-level field is
    // indented by two.
    EXPECT_NE(text.find("type {\n    value: 3"), std::string::npos) << text;
    EXPECT_NE(text.find("type {\n    value: 4"), std::string::npos) << text;
    EXPECT_NE(text.find("gain_db {\n    value: -3.5"), std::string::npos) << text;
    EXPECT_NE(text.find("modulation_list {"), std::string::npos) << text;

    ZarnProtocolMessage::ParametricEQEffect message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    EXPECT_EQ(message.band_size(), 4);
    EXPECT_FALSE(message.band(1).has_type());
    std::unique_ptr<EffectRig> other = EffectRig::Make<EffectAlgorithmParametricEQ>();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    // Compares the whole state of both effects as text, so settings that have no check of their
    // own in this test are included.
    EXPECT_EQ(other->GetEffect().DebugString(), Effect().DebugString());
}

TEST_F(ParametricEQTest, NoiseAtExtremesStaysFiniteWithoutAllocationOrClicks)
{
    // Combines the largest boosts with very narrow and very low or high bands, where the filters
    // ring longest and reach the highest levels.
    const char* settings[][2] = {{"Band 1|Gain", "180"}, {"Band 1|Frequency", "20"}, {"Band 2|Gain", "180"},
                                 {"Band 2|Q", "100"},    {"Band 2|Frequency", "20000"}, {"Band 3|Gain", "-180"},
                                 {"Band 3|Q", "5"},      {"Band 4|Gain", "180"},    {"Band 4|Frequency", "20"}};
    for (const auto& s : settings)
        ASSERT_TRUE(rig->SetParameter(s[0], std::stoi(s[1])));
    const StereoSignal noise = Testing::WhiteNoise(48000 * 10, 1.0f, 7);
    // Allocated before the counting starts, so that the buffer itself does not count.
    StereoSignal output(noise.size());
    rig->WaitUntilSettled();
    {
        // The inner scope limits the counting to the rendering; the evaluation afterwards may
        // allocate.
        Testing::AllocationCountingScope scope;
        rig->RenderInto(noise.data(), output.data(), Testing::FrameCount(noise));
        EXPECT_EQ(scope.GetCount(), 0u);
    }
    EXPECT_TRUE(Testing::AllFinite(output));

    // Switching the effect off and on again fades without a click.
    const StereoSignal sine = Testing::Sine(48000, 440.0, 0.5f);
    // With all gains at 0 dB the equaliser passes the sine unchanged. The input can then serve as
    // the reference, and what remains comes from the switching.
    ASSERT_TRUE(rig->SetParameter("Band 1|Gain", 0));
    ASSERT_TRUE(rig->SetParameter("Band 2|Gain", 0));
    ASSERT_TRUE(rig->SetParameter("Band 3|Gain", 0));
    ASSERT_TRUE(rig->SetParameter("Band 4|Gain", 0));
    rig->WaitUntilSettled(sine);
    // The function is called with the block number while the sine runs, so the switches fall in
    // the middle of the signal. The 300 blocks between them give the fade-out time to finish
    // before the effect comes back.
    const StereoSignal switched = rig->Render(sine, [&](int block) {
        if (block == 100)
            rig->SetEnabled(false);
        if (block == 400)
            rig->SetEnabled(true);
    });
    EXPECT_LT(Testing::ClickRatio(switched, sine), 1.5);
}

} // namespace
} // namespace Quorvane
