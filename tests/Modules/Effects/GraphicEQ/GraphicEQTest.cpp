/*
 * Checks the seven-band graphic equalizer from its fixed descriptor data up to its rendered sound.
 * A fixture builds a rig around the effect; tests set parameters by name or recall a message, let
 * the rig settle, then read back parameters, computed block values or rendered audio. "Type" is
 * the shared thread: it picks one of twelve frequency layouts, and the read-only band frequencies
 * must follow it whether it is set, undone or recalled. Settling before a measurement matters,
 * because a render taken straight after a change can still hold the transition.
 */
#include "Modules/Effects/GraphicEQ/EffectAlgorithmGraphicEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Storage/UndoManager.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Testing::StereoSignal;

constexpr double kPi = 3.14159265358979323846;

// Bands are counted from 0 in code and from 1 in parameter names, so band 6 gives "Band7 Gain".
std::string GainName(int band)
{
    return "Band" + std::to_string(band + 1) + " Gain";
}

// GoogleTest constructs a new fixture object for each test, so every test starts from a new rig
// with default parameters and cannot inherit gains or filter state from another one.
class GraphicEQTest : public testing::Test {
protected:
    GraphicEQTest() : rig(EffectRig::Make<EffectAlgorithmGraphicEQ>()) {}

    EffectGraphicEQ& Effect() { return rig->GetEffectAs<EffectGraphicEQ>(); }
    const GraphicEQAudioRateParams& Block() { return rig->GetComputedParamsAs<GraphicEQAudioRateParams>(); }
    // Measures the equalizer as it is set now. The wait and the silence come first so that neither
    // a parameter transition nor the ringing of an earlier render is mixed into the response. Only
    // channel 0 is returned, and 16384 frames leave the low bands time to decay.
    std::vector<float> ImpulseResponse()
    {
        rig->WaitUntilSettled();
        rig->RenderSilence(200);
        return Testing::ExtractChannel(rig->Render(Testing::Impulse(16384, 0)), 0);
    }

    std::unique_ptr<EffectRig> rig;
};

TEST_F(GraphicEQTest, AlgorithmRowTablesAndChildren)
{
    const EffectAlgorithmGraphicEQ algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 33u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Graphic EQ");
    EXPECT_STREQ(algorithm.GetCategory(), "EQ");
    EXPECT_EQ(algorithm.GetFixedCost(), 24900u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    EXPECT_EQ(algorithm.GetUuid()[12], 33);
    // The stored prewarp values must match the frequency table they belong to at a 48000 Hz rate.
    // For layout 10, band 6 the frequency is 18000 Hz, so w0 is 2.356, t is tan(1.178) = 2.414 and
    // c is cos(2.356) = -0.707.
    for (int layout = 0; layout < 12; ++layout) {
        for (int band = 0; band < 7; ++band) {
            const double w0 = 2.0 * kPi * algorithm.GetFrequency(layout, band) / 48000.0;
            EXPECT_NEAR(algorithm.GetPrewarp(layout, band).t, std::tan(w0 / 2.0), 1e-5);
            EXPECT_NEAR(algorithm.GetPrewarp(layout, band).c, std::cos(w0), 1e-5);
        }
    }
    EXPECT_EQ(algorithm.GetFrequency(10, 6), 18000);

    EffectGraphicEQ& effect = Effect();
    // Four leading parameters and seven frequency and gain pairs make 4 + 2 * 7 = 18 children.
    // Index 17 is therefore the gain of the last band.
    ASSERT_EQ(effect.GetNumChildren(), 18);
    const char* firstNames[] = {"Enable", "Wet/Dry", "Type", "Input Trim", "Band1 Frequency", "Band1 Gain"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(effect.GetChildAt(i)->GetName(), firstNames[i]);
    EXPECT_STREQ(effect.GetChildAt(17)->GetName(), "Band7 Gain");
    // These are the frequencies of type 0, the default. They are children like the gains, yet must
    // report themselves as neither enabled nor editable, since "Type" alone decides them.
    const int wide1[] = {80, 220, 500, 1000, 2500, 6300, 16000};
    for (int band = 0; band < 7; ++band) {
        EXPECT_EQ(effect.GetBandFrequency(band).GetRawValue(), wide1[band]);
        EXPECT_FALSE(effect.GetBandFrequency(band).IsEnabled());
        EXPECT_FALSE(effect.GetBandFrequency(band).IsValueEditable());
    }
}

TEST_F(GraphicEQTest, TypeMovesTheReadOnlyFrequencies)
{
    ASSERT_TRUE(rig->SetParameter("Type", 6));
    const int low[] = {80, 120, 160, 250, 320, 500, 630};
    for (int band = 0; band < 7; ++band)
        EXPECT_EQ(Effect().GetBandFrequency(band).GetRawValue(), low[band]);
    ASSERT_TRUE(rig->SetParameter("Type", 10));
    EXPECT_EQ(Effect().GetBandFrequency(0).GetRawValue(), 5000);
    EXPECT_EQ(Effect().GetBandFrequency(6).GetRawValue(), 18000);
}

// The frequencies follow "Type" as a consequence, not as edits of their own:
// one undo step holds the type change, and undoing it moves them back.
TEST_F(GraphicEQTest, ATypeEditIsOneUndoStepThatCarriesTheFrequencies)
{
    UndoManager& undo = rig->RecordUndo();
    const int before = Effect().GetBandFrequency(0).GetRawValue();
    // The edit goes through EditParameter here, and the single action checked below shows that
    // moving seven frequencies adds nothing to the recorded step.
    ASSERT_TRUE(rig->EditParameter("Type", 10));
    EXPECT_EQ(Effect().GetBandFrequency(0).GetRawValue(), 5000);
    ASSERT_EQ(undo.GetNumTransactions(), 1);
    EXPECT_EQ(undo.GetNumActions(0), 1);
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(Effect().GetType().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetBandFrequency(0).GetRawValue(), before);
    // With the one step undone nothing may be left to undo. A frequency recorded on its own would
    // show up here as a further step.
    EXPECT_FALSE(undo.CanUndo());
}

TEST_F(GraphicEQTest, EachBandPeaksAtItsLayoutFrequency)
{
    // Two layouts are measured, so the filters are shown to follow a change of "Type" and not just
    // the displayed frequencies.
    for (int layout : {0, 8}) {
        ASSERT_TRUE(rig->SetParameter("Type", layout));
        for (int band = 0; band < 7; ++band) {
            // Gains are in tenths of a decibel. Even bands are boosted by 120, which is 12.0 dB,
            // and odd bands cut by 90, which is -9.0 dB, so both directions are covered.
            const int tenths = band % 2 == 0 ? 120 : -90;
            ASSERT_TRUE(rig->SetParameter(GainName(band).c_str(), tenths));
            const std::vector<float> ir = ImpulseResponse();
            const double hz = Effect().GetBandFrequency(band).GetRawValue();
            EXPECT_NEAR(Testing::MagnitudeDbAt(ir, hz), tenths / 10.0, 0.02) << layout << " band " << band;
            // The band goes back to 0 before the next is raised. Otherwise the skirts of
            // neighbouring bands would add to the level at the measured frequency and break the
            // 0.02 dB tolerance.
            ASSERT_TRUE(rig->SetParameter(GainName(band).c_str(), 0));
        }
    }
}

TEST_F(GraphicEQTest, ZeroGainsPassAndTrimAndWetDryEnds)
{
    rig->WaitUntilSettled();
    const StereoSignal noise = Testing::WhiteNoise(8192, 0.5f, 5);
    // Seven float sections in series: equal to about -75 dB.
    EXPECT_LT(Testing::MaxAbsDifference(noise, rig->Render(noise)), 1.5e-4f);
    // At 0 dB the numerator must equal the denominator. The feedback coefficients are stored with
    // the sign that adds them to the output, so equality means b1 = -a1 and b2 = -a2. The sections
    // still run, which is why the noise comparison above allows for rounding.
    for (const SecondOrderCoefficients& c : Block().bands) {
        EXPECT_FLOAT_EQ(c.b0, 1.0f);
        EXPECT_FLOAT_EQ(c.b1, -c.a1);
        EXPECT_FLOAT_EQ(c.b2, -c.a2);
    }

    const StereoSignal sine = Testing::Sine(4096, 1000.0, 0.5f);
    // Band 4 sits at 1000 Hz in the default layout, exactly on the test sine. With 18 dB of boost
    // there, even a small share of wet signal would show in the comparison with the input.
    ASSERT_TRUE(rig->SetParameter("Band4 Gain", 180));
    rig->SetEnabled(false);
    rig->WaitUntilSettled(sine);
    ASSERT_TRUE(rig->SetParameter("Wet/Dry", 0));
    rig->SetEnabled(true);
    rig->WaitUntilSettled(sine);
    // Fully dry must return the input bit for bit, so the tolerance is zero. This holds only after
    // the transition from the re-enable has finished.
    EXPECT_EQ(Testing::MaxAbsDifference(sine, rig->Render(sine)), 0.0f);

    ASSERT_TRUE(rig->SetParameter("Wet/Dry", 100));
    // The value -850 stands for minus infinity. Taken literally, -85.0 dB would be a gain of about
    // 0.000056, but the computed gain must be exactly 0.
    ASSERT_TRUE(rig->SetParameter("Input Trim", -850));
    rig->WaitUntilSettled(sine, 200);
    EXPECT_EQ(Block().trimGain, 0.0f);
    EXPECT_LT(Testing::Peak(rig->Render(sine)), 1e-6f);
}

TEST_F(GraphicEQTest, RecallCases)
{
    struct Case {
        int entries;
        int storedType;
        bool withCommon;
        int expectedType;
    };
    // The rows cover too few and too many gains, and types at and beyond both ends. Missing gains
    // become 0, entries past the seventh are ignored, and types 12 and -1 lie outside 0 to 11 and
    // fall back to 0. Without the common part, enable reads as off and wet/dry as 0.
    const Case cases[] = {{3, 6, true, 6}, {7, 11, true, 11}, {9, 12, false, 0}, {0, -1, true, 0}};
    for (const Case& c : cases) {
        // The gains start at 3.3 dB, a value no row stores, so a band that recall leaves untouched
        // would be noticed.
        for (int band = 0; band < 7; ++band)
            ASSERT_TRUE(rig->SetParameter(GainName(band).c_str(), 33));
        ZarnProtocolMessage::GraphicEQEffect message;
        if (c.withCommon) {
            message.mutable_common()->mutable_enable()->set_value(true);
            message.mutable_common()->mutable_wet_dry_signed_percent()->set_value(40.0f);
        }
        message.mutable_graphic_eq_type()->set_value(c.storedType);
        message.mutable_trim_db()->set_value(-3.0f);
        for (int i = 0; i < c.entries; ++i)
            message.add_band_gain_db()->set_value(static_cast<float>(i + 1));
        Effect().Recall(message);
        EXPECT_EQ(Effect().GetType().GetIntValue(), c.expectedType) << c.entries;
        EXPECT_EQ(Effect().GetEnableParameter().IsOn(), c.withCommon);
        EXPECT_EQ(Effect().GetWetDryParameter().GetIntValue(), c.withCommon ? 40 : 0);
        EXPECT_EQ(Effect().GetInputTrim().GetIntValue(), -30);
        for (int band = 0; band < 7; ++band) {
            // Stored gains are decibels and parameters are tenths. Entry 2 holds 3.0 and must read
            // back as 30, and a band without an entry must read 0, not the 33 set before.
            const int expected = band < c.entries ? 10 * (band + 1) : 0;
            EXPECT_EQ(Effect().GetBandGain(band).GetIntValue(), expected) << c.entries << " band " << band;
        }
        EXPECT_EQ(Effect().GetBandFrequency(0).GetRawValue(),
                  static_cast<const EffectAlgorithmGraphicEQ&>(Effect().GetAlgorithm()).GetFrequency(c.expectedType, 0));
    }
}

TEST_F(GraphicEQTest, WrittenMessageCarriesTypeTrimAndSevenGains)
{
    ASSERT_TRUE(rig->SetParameter("Type", 9));
    ASSERT_TRUE(rig->SetParameter("Band7 Gain", -125));
    std::string bytes;
    ASSERT_TRUE(Effect().WriteToBuffer(bytes));
    const std::string text = Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.GraphicEQEffect",
                                                          "Effects/GraphicEQ/GraphicEQEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    EXPECT_NE(text.find("graphic_eq_type {\n  value: 9"), std::string::npos) << text;
    EXPECT_NE(text.find("trim_db {"), std::string::npos) << text;
    // The raw value -125 has to be written as decibels, -12.5. The frequencies must not appear in
    // the message at all, as they can be derived from the stored type.
    EXPECT_NE(text.find("value: -12.5"), std::string::npos) << text;
    EXPECT_EQ(text.find("frequency"), std::string::npos) << text;
    ZarnProtocolMessage::GraphicEQEffect message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    EXPECT_EQ(message.band_gain_db_size(), 7);
    EXPECT_TRUE(message.has_common());
}

TEST_F(GraphicEQTest, NoiseAtExtremesStaysFiniteWithoutAllocationOrClicks)
{
    for (int band = 0; band < 7; ++band)
        ASSERT_TRUE(rig->SetParameter(GainName(band).c_str(), 180));
    ASSERT_TRUE(rig->SetParameter("Type", 10));
    const StereoSignal noise = Testing::WhiteNoise(48000 * 10, 1.0f, 9);
    // The output is allocated before the counting scope opens, so the count covers the rendering
    // call alone.
    StereoSignal output(noise.size());
    rig->WaitUntilSettled();
    {
        Testing::AllocationCountingScope scope;
        rig->RenderInto(noise.data(), output.data(), Testing::FrameCount(noise));
        EXPECT_EQ(scope.GetCount(), 0u);
    }
    EXPECT_TRUE(Testing::AllFinite(output));

    // Flat gains let the sine through unchanged, so a jump in the output can only come from
    // switching the effect off and on.
    for (int band = 0; band < 7; ++band)
        ASSERT_TRUE(rig->SetParameter(GainName(band).c_str(), 0));
    const StereoSignal sine = Testing::Sine(48000, 440.0, 0.5f);
    rig->WaitUntilSettled(sine);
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
