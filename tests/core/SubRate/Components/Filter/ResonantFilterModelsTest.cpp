/*
 * Runs the eight two-pole and four-pole resonant filter models through what a voice engine would
 * ask of them. Each model gets integer parameter values and writes an audio-rate block. That block
 * is then either compared with coefficients from the shared test support or rendered through the
 * DSP so that its sine gain can be measured against the computed response. A further check covers
 * the mask that holds the section ramps under modulation. The last two tests send settings through
 * protobuf bytes, including enumeration numbers that have no meaning, and look at what the model
 * keeps.
 */
#include "SubRate/Components/Filter/ResonantFilterModels.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterModelBlocks.h"
#include "LinearFilterModelTestSupport.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterDsp.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterDsp.h"

namespace Quorvane {
namespace {

using namespace FilterTest;

using ResonantFilterModelsTest = ModelTest;

// The children that each model must list first, in this order. The test appends the names that
// depend on the pole count and compares whole vectors, so an extra, missing or moved child fails.
const std::vector<std::string> kCommonNames = {"Input Trim",
                                               "Frequency",
                                               "Resonance",
                                               "Output Level",
                                               "Macro Control",
                                               "Frequency Key Track Modulation",
                                               "Frequency LFO Modulation",
                                               "Frequency EG Modulation"};

// One row per concrete model. The factory gives a fresh model for each run, so no parameter value
// carries over. The fourPole flag decides which block type the test casts to, so it must agree
// with the class that make creates; a wrong flag would make the static_cast undefined.
struct ModelCase {
    const char* label;
    std::function<std::unique_ptr<FilterBase>()> make;
    MmfType mode;
    int cost;
    bool fourPole;
};

// Hides the concrete class behind a FilterBase factory, which lets eight unrelated return types
// share one table.
template <class Model>
std::function<std::unique_ptr<FilterBase>()> Maker()
{
    return [] { return std::make_unique<Model>(nullptr); };
}

const ModelCase kModels[] = {
    {"LPF 2-pole", Maker<LowPass2PoleFilter>(), MmfType::LowPass, 5100, false},
    {"HPF 2-pole", Maker<HighPass2PoleFilter>(), MmfType::HighPass, 4000, false},
    {"BPF 2-pole", Maker<BandPass2PoleFilter>(), MmfType::BandPass, 4100, false},
    {"Band Reject 2-pole", Maker<BandReject2PoleFilter>(), MmfType::BandReject, 4900, false},
    {"LPF 4-pole", Maker<LowPass4PoleFilter>(), MmfType::LowPass, 7300, true},
    {"HPF 4-pole", Maker<HighPass4PoleFilter>(), MmfType::HighPass, 8300, true},
    {"BPF 4-pole", Maker<BandPass4PoleFilter>(), MmfType::BandPass, 8200, true},
    {"Band Reject 4-pole", Maker<BandReject4PoleFilter>(), MmfType::BandReject, 7400, true},
};

std::vector<std::string> ChildNames(Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChildObject(i)->GetName());
    return names;
}

// Sets a child found by its name, using a direct set and not an edit. ASSERT_NE returns from this
// helper only: with a misspelt name the failure is recorded and the calling test goes on with the
// parameter unchanged.
void SetParameter(FilterBase& model, const char* name, int value)
{
    Object* child = model.FindChildByName(name);
    ASSERT_NE(child, nullptr) << name;
    child->SetValue(IntValue(value), Object::DIRECT);
}

// Compares the targets in all four lanes, but the start values according to startLanes. A lane
// whose bit is set must start at its own target damping and gain, and the others must still hold
// untouchedStart. With 0x7 and 1.0, lanes 0 to 2 have started and lane 3 still holds 1.0.
void ExpectSection(const MultiModeFilterSectionAudioRateParams& section, const MultiModeSectionCoefficients& expected,
                   std::uint32_t startLanes, float untouchedStart)
{
    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(testing::Message() << "lane " << lane);
        // The tolerance grows with the coefficient, about 1e-6 for an expected 0.5. The fixed 1e-9
        // keeps it above zero for a lane whose coefficient is very small.
        EXPECT_NEAR(section.targetFrequency.GetLane(lane), expected.frequency.GetLane(lane),
                    2e-6f * expected.frequency.GetLane(lane) + 1e-9f);
        EXPECT_NEAR(section.targetDamping.GetLane(lane), expected.damping.GetLane(lane), 2e-6f);
        EXPECT_FLOAT_EQ(section.targetGain.GetLane(lane), expected.gain.GetLane(lane));
        // Moves the lane's bit down to bit 0: 0x7 gives 1 for lanes 0, 1 and 2, and 0 for lane 3.
        const bool started = (startLanes >> lane) & 1u;
        EXPECT_FLOAT_EQ(section.startDamping.GetLane(lane),
                        started ? section.targetDamping.GetLane(lane) : untouchedStart);
        EXPECT_FLOAT_EQ(section.startGain.GetLane(lane), started ? section.targetGain.GetLane(lane) : untouchedStart);
    }
    EXPECT_EQ(FilterLanes::MaskBits(section.rampHoldMask), 0u);
}

TEST_F(ResonantFilterModelsTest, ModelsHaveTheirChildrenCostsModesAndSections)
{
    SoundingVector sounding(3);
    SoundingVoiceVector& vector = sounding.Get();
    // The start masks of 0x7 further down rely on three voices filling lanes 0 to 2, so the test
    // stops here if they do not.
    ASSERT_EQ(vector.GetActiveMask(), 0x7u);
    FilterSubRateStorage subRate{};
    // One buffer serves all cases in turn. InitializeAudioRateParams must therefore run for each
    // new model before its block is used, and the reference from the previous case must not be
    // kept.
    alignas(64) unsigned char storage[1024];
    for (const ModelCase& c : kModels) {
        // The high flag reaches a parameter only in the four-pole models. The two-pole models go
        // through both passes with the same settings.
        for (bool high : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.label << (high ? " High" : ""));
            std::unique_ptr<FilterBase> model = c.make();
            std::vector<std::string> names = kCommonNames;
            if (c.fourPole)
                names.emplace_back("Resonance Type");
            names.emplace_back("Resonance Bass");
            EXPECT_EQ(ChildNames(*model), names);
            EXPECT_EQ(model->GetFixedCost(), c.cost);
            EXPECT_STREQ(model->GetStorageTypeName(), c.fourPole ? "FourPoleResonantFilter" : "MultiModeFilter");
            // Setting the three modulation sources to 0 keeps them from moving the cutoff, so the
            // expected note is exactly the Frequency parameter. The cast gives the braced list a
            // single element type, which a range-for over such a list needs.
            for (BuiltInModulation* modulation :
                 {&model->GetKeyTrackModulation(), &model->GetLfoModulation(),
                  static_cast<BuiltInModulation*>(&model->GetEgModulation())})
                modulation->GetSource().SetValue(IntValue(0), Object::DIRECT);

            FilterBaseAudioRateParams* block = model->InitializeAudioRateParams(storage);
            // This type is shared by both pole counts and is enough for mode and resonanceBass.
            // The full block type is chosen later by fourPole.
            auto& common = static_cast<MultiModeFilterAudioRateParams&>(*block);
            EXPECT_EQ(common.mode, static_cast<std::uint8_t>(c.mode));
            // Both values are in hundredths: 7250 is note 72.5, and 10000 is 100 percent, which
            // the expected sections take as a resonance of 1.0.
            SetParameter(*model, "Frequency", 7250);
            SetParameter(*model, "Resonance", 10000);
            SetParameter(*model, "Resonance Bass", 1);
            if (c.fourPole)
                SetParameter(*model, "Resonance Type", high ? 1 : 0);
            // The three sounding lanes are expected to receive start values along with their
            // targets, while lane 3 receives targets only.
            model->UpdateSubRateLanes(vector, subRate, *block, true);
            EXPECT_EQ(common.resonanceBass, 1);

            // The lane that does not sound is computed at the table's start.
            const LaneSetup withSilent = {{72.5f, 72.5f, 72.5f, -96.0f}, {}};
            const Float4 full(1.0f);
            if (!c.fourPole) {
                const auto& two = static_cast<TwoPoleResonantFilterAudioRateParams&>(*block);
                ExpectSection(two.section, SectionFor(withSilent, full), 0x7u, 1.0f);
            } else {
                const auto& four = static_cast<FourPoleResonantFilterAudioRateParams&>(*block);
                ExpectSection(four.section1, SectionFor(withSilent, full), 0x7u, 1.0f);
                // Standard: the second section without resonance whatever
                // "Resonance"; High: 0.45 of it.
                ExpectSection(four.section2, SectionFor(withSilent, Float4(high ? 0.45f : 0.0f)), 0x7u, 1.0f);
            }
            ExpectSubRateAllocatesNothing(*model, vector);
        }
    }
}

// Four lanes started with their own Frequency and Resonance: the rendered
// response is that of the section(s) with the coefficients the model wrote.
template <class Model, class Dsp>
void CheckMeasuredResponse(MmfType mode, bool fourPole, bool high)
{
    // Four voices fill the four lanes, so each lane has a response to measure.
    SoundingVector sounding(4);
    ModelBench<Model> bench;
    if (fourPole)
        SetParameter(bench.model, "Resonance Type", high ? 1 : 0);
    // Hundredths again: lane 1 is note 64 with a resonance of 0.4. No value repeats between lanes,
    // so coefficients written to the wrong lane change the measured gain.
    const LaneParameters lanes[4] = {{4500, 0}, {6400, 4000}, {8100, 7000}, {9800, 9000}};
    bench.StartLanes(sounding.Get(), lanes);
    // The reference is built from the start values because RenderAtStartValues is what produces
    // the sound; the targets play no part in this comparison.
    auto sectionLane = [](const MultiModeFilterSectionAudioRateParams& s, int lane) {
        return SectionLane{s.startFrequency.GetLane(lane), s.startDamping.GetLane(lane), s.startGain.GetLane(lane)};
    };
    for (int lane = 0; lane < 4; ++lane) {
        const double cutoff = NoteFrequency(lanes[lane].frequency / 100.0);
        // Two octaves below the cutoff to two octaves above it, with three points close to the
        // cutoff, where the resonance shapes the response most.
        for (double ratio : {0.25, 0.9, 1.0, 1.1, 4.0}) {
            const double frequency = cutoff * ratio;
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " lane " << lane << " at " << frequency);
            std::complex<double> response;
            if (fourPole) {
                const auto& block = static_cast<const FourPoleResonantFilterAudioRateParams&>(*bench.block);
                // The reference treats the four-pole filter as two sections in series, so the
                // complex responses are multiplied and the magnitude is taken only afterwards. The
                // bool is true for the second section.
                response = SectionResponse(sectionLane(block.section1, lane), 1.0, int(mode), false, frequency) *
                           SectionResponse(sectionLane(block.section2, lane), 1.0, int(mode), true, frequency);
            } else {
                const auto& block = static_cast<const TwoPoleResonantFilterAudioRateParams&>(*bench.block);
                response = SectionResponse(sectionLane(block.section, lane), 1.0, int(mode), false, frequency);
            }
            const double expected = std::abs(response);
            // All four lanes receive the same sine, but the frequency was derived from one lane's
            // cutoff, so only that lane's gain is compared.
            const Float4 measured = MeasureSineGain(
                [&](const std::vector<Float4>& input) { return RenderAtStartValues<Dsp>(*bench.block, input); },
                frequency, 48000, 24000);
            // Half a percent of the expected gain plus a fixed part: 0.0052 at a gain of 1. The
            // fixed part matters deep in a stop band or at the notch of a band reject, where the
            // relative part shrinks towards zero.
            EXPECT_NEAR(measured.GetLane(lane), expected, 0.005 * expected + 2e-4);
        }
    }
}

// The arguments must describe the model named in the template. The mode feeds the reference
// response and is not read from the block, and fourPole selects the cast of the block.
TEST_F(ResonantFilterModelsTest, LanesStartedWithTheirOwnParametersRenderTheSectionResponse)
{
    CheckMeasuredResponse<LowPass2PoleFilter, TwoPoleResonantFilterDsp>(MmfType::LowPass, false, false);
    CheckMeasuredResponse<BandReject2PoleFilter, TwoPoleResonantFilterDsp>(MmfType::BandReject, false, false);
    CheckMeasuredResponse<HighPass4PoleFilter, FourPoleResonantFilterDsp>(MmfType::HighPass, true, true);
    CheckMeasuredResponse<BandReject4PoleFilter, FourPoleResonantFilterDsp>(MmfType::BandReject, true, true);
}

// A modulation amount of either sign must set the hold bit in all four lanes, and an amount of 0
// must leave the mask clear. The helper is given a getter because the mask sits in a different
// place in each block type.
TEST_F(ResonantFilterModelsTest, PairedModulationHoldsTheSectionRamps)
{
    auto twoPole = [](const FilterBaseAudioRateParams& block) {
        return static_cast<const TwoPoleResonantFilterAudioRateParams&>(block).section.rampHoldMask;
    };
    // Checks that both sections carry the same mask, so that returning the first one speaks for
    // both.
    auto fourPole = [](const FilterBaseAudioRateParams& block) {
        const auto& four = static_cast<const FourPoleResonantFilterAudioRateParams&>(block);
        EXPECT_EQ(FilterLanes::MaskBits(four.section1.rampHoldMask), FilterLanes::MaskBits(four.section2.rampHoldMask));
        return four.section1.rampHoldMask;
    };
    EXPECT_EQ(RampHoldLanesWithPairedModulation<BandPass2PoleFilter>(-0.25f, twoPole), 0xFu);
    EXPECT_EQ(RampHoldLanesWithPairedModulation<BandPass2PoleFilter>(0.0f, twoPole), 0u);
    EXPECT_EQ(RampHoldLanesWithPairedModulation<LowPass4PoleFilter>(0.5f, fourPole), 0xFu);
    EXPECT_EQ(RampHoldLanesWithPairedModulation<LowPass4PoleFilter>(0.0f, fourPole), 0u);
}

// With -1 the field is left out of the message, so -1 cannot itself be tried as a stored number.
// The case for negative numbers uses -3 and -2 instead.
struct StoredCase {
    const char* label;
    int resonanceType;  // stored number; -1 absent
    int resonanceBass;  // stored number; -1 absent
    int expectedType;
    int expectedBass;
};

// Known numbers pass through, while absent, too large and negative ones read as 0. In the case
// "unknown numbers", 7 and 5 go into the bytes and both parameters come out as 0.
TEST_F(ResonantFilterModelsTest, StoredEnumerationsReadThroughTheirTables)
{
    const StoredCase cases[] = {
        {"absent", -1, -1, 0, 0},      {"High, Tight", 1, 1, 1, 1},      {"Standard, Full", 0, 0, 0, 0},
        {"unknown numbers", 7, 5, 0, 0}, {"negative numbers", -3, -2, 0, 0},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.label);
        LowPass4PoleFilter four(nullptr);
        HighPass2PoleFilter two(nullptr);
        // Start away from the expected values so the read must set them.
        SetParameter(four, "Resonance Type", 1 - c.expectedType);
        // One minus the expected value gives the other enumerator: an expected 0 starts at 1.
        SetParameter(four, "Resonance Bass", 1 - c.expectedBass);
        SetParameter(two, "Resonance Bass", 1 - c.expectedBass);

        ZarnProtocolMessage::FourPoleResonantFilter fourMessage;
        ZarnProtocolMessage::MultiModeFilter twoMessage;
        // The cast lets numbers without an enumerator, such as 7, into the message, so they travel
        // through the bytes like a known one.
        if (c.resonanceType != -1)
            fourMessage.set_resonance_type(static_cast<ZarnProtocolMessage::FourPoleResonantFilter_ResonanceType>(
                c.resonanceType));
        // Both messages use the enumeration of the common message, so a single cast value serves
        // the two of them.
        if (c.resonanceBass != -1) {
            const auto bass = static_cast<ZarnProtocolMessage::MultiModeFilterCommon_ResonanceBass>(c.resonanceBass);
            fourMessage.set_resonance_bass(bass);
            twoMessage.set_resonance_bass(bass);
        }
        std::string fourBytes, twoBytes;
        ASSERT_TRUE(fourMessage.SerializeToString(&fourBytes));
        ASSERT_TRUE(twoMessage.SerializeToString(&twoBytes));
        ASSERT_TRUE(four.ReadFromBuffer(fourBytes));
        ASSERT_TRUE(two.ReadFromBuffer(twoBytes));
        EXPECT_EQ(four.GetResonanceType().GetIntValue(), c.expectedType);
        EXPECT_EQ(four.GetResonanceBass().GetIntValue(), c.expectedBass);
        EXPECT_EQ(two.GetResonanceBass().GetIntValue(), c.expectedBass);

        // Written back as the same enumerators.
        ZarnProtocolMessage::FourPoleResonantFilter written;
        four.Store(written);
        // The message that was read had no common part, yet Store must write one.
        EXPECT_TRUE(written.has_common());
        // An unknown number is not carried along: 7 was read as 0 and is stored as 0.
        EXPECT_EQ(written.resonance_type(), c.expectedType);
        EXPECT_EQ(written.resonance_bass(), c.expectedBass);
    }
}

// Output Level is compared below without being set here, so a value left at its default goes
// through the bytes as well.
TEST_F(ResonantFilterModelsTest, RoundTripKeepsEverySetting)
{
    BandPass4PoleFilter model(nullptr);
    SetParameter(model, "Frequency", 5012);
    SetParameter(model, "Resonance", 7300);
    SetParameter(model, "Input Trim", 4000);
    SetParameter(model, "Macro Control", 0);
    SetParameter(model, "Resonance Type", 1);
    SetParameter(model, "Resonance Bass", 1);
    std::string bytes;
    ASSERT_TRUE(model.WriteToBuffer(bytes));
    ZarnProtocolMessage::FourPoleResonantFilter parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    // Resonance Bass is field 3 of the four-pole message, 2 of the two-pole one.
    EXPECT_EQ(parsed.GetDescriptor()->FindFieldByName("resonance_bass")->number(), 3);
    EXPECT_EQ(ZarnProtocolMessage::MultiModeFilter::descriptor()->FindFieldByName("resonance_bass")->number(), 2);

    BandPass4PoleFilter copy(nullptr);
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    for (const char* name : {"Frequency", "Resonance", "Input Trim", "Output Level", "Macro Control",
                             "Resonance Type", "Resonance Bass"})
        EXPECT_EQ(copy.FindChildByName(name)->GetValue().GetAsInt(), model.FindChildByName(name)->GetValue().GetAsInt())
            << name;
    // A buffer that does not parse leaves the model unchanged.
    EXPECT_FALSE(copy.ReadFromBuffer("\xff\xff\xff"));
    // Three 0xff bytes are the start of a varint whose continuation bit never clears, so parsing
    // fails. Frequency must still be the 5012 from the good buffer.
    EXPECT_EQ(copy.GetFrequency().GetIntValue(), 5012);
}

} // namespace
} // namespace Quorvane
