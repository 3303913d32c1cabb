/*
 * Tests the two-pole and four-pole low-pass models from their parameters to the rendered sound. A
 * frequency in hundredths of a semitone goes through the sub-rate update, which writes
 * coefficients, trim and level into a parameter block, and the DSP then filters from that block.
 * The tests check the models' fixed properties, the block after each kind of update, the measured
 * response, the ramp hold under modulation and the stored messages. Most helpers are templates
 * over the model, so that both models pass through the same checks.
 */
#include "SubRate/Components/Filter/CascadeLowPassFilter.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterModelBlocks.h"
#include "LinearFilterModelTestSupport.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterAudioRateParams.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterDsp.h"
#include "SubRate/Components/Filter/FourPoleLowPassFilter.h"
#include "SubRate/Components/Filter/TwoPoleLowPassFilter.h"

namespace Quorvane {
namespace CascadeLowPassFilterTests {

using namespace FilterTest;

using CascadeLowPassFilterTest = ModelTest;

std::vector<std::string> ChildNames(Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChildObject(i)->GetName());
    return names;
}

// The table read at `frequency` hundredths of a semitone, as the rule reads it.
float TableAt(const CascadeLowPassFilterTables::Table& table, int frequency)
{
    // Entry 0 is note -4, hence the offset: 5625 gives position 60.25, a quarter of the way from
    // entry 60 to entry 61. The cast truncates toward zero, so the frequency must not lie below
    // -400. At 13800 the read of index + 1 reaches entry 143, which equals entry 142.
    const double position = frequency / 100.0 + 4.0;
    const int index = static_cast<int>(position);
    const float fraction = static_cast<float>(position - index);
    return table[index] + fraction * (table[index + 1] - table[index]);
}

template <class Model>
void CheckModel(const char* name, int cost, const CascadeLowPassFilterTables::Table& table, const char* storageName)
{
    Model model(nullptr);
    EXPECT_STREQ(model.GetName(), name);
    EXPECT_EQ(model.GetFixedCost(), cost);
    // Comparing addresses shows that the model refers to the shared table itself, not to a copy of
    // it or to the table for the other stage count.
    EXPECT_EQ(&model.GetCoefficientTable(), &table);
    EXPECT_STREQ(model.GetStorageTypeName(), storageName);
    EXPECT_FALSE(model.HasResonance());
    // The comparison covers order and number as well as names, so an added resonance parameter or
    // a reordered child fails here.
    EXPECT_EQ(ChildNames(model),
              (std::vector<std::string>{"Input Trim", "Frequency", "Output Level", "Macro Control",
                                        "Frequency Key Track Modulation", "Frequency LFO Modulation",
                                        "Frequency EG Modulation"}));
}

TEST_F(CascadeLowPassFilterTest, ModelsHaveTheirNamesCostsTablesAndNoResonance)
{
    CheckModel<TwoPoleLowPassFilter>("Two Pole Lowpass Filter", 3000, CascadeLowPassFilterTables::kTwoStages,
                                     "TwoPoleLowPassFilter");
    CheckModel<FourPoleLowPassFilter>("Four Pole Lowpass", 3500, CascadeLowPassFilterTables::kFourStages,
                                      "FourPoleLowPassFilter");
}

struct CoefficientCase {
    int stages;
    int frequency;  // hundredths of a semitone
    float expected; // 0: read the table with the rule
};

// Takes one case through four updates of the same block: a first update with start values, a later
// one without, a lane start, and a lane start without the common part. Each step is checked
// against values that the earlier ones left in the block, so the steps can't be reordered on their
// own.
template <class Model>
void CheckSubRate(const CoefficientCase& c)
{
    SCOPED_TRACE(testing::Message() << c.stages << " stages at " << c.frequency);
    SoundingVector sounding(2);
    SoundingVoiceVector& vector = sounding.Get();
    ASSERT_EQ(vector.GetActiveMask(), 0x3u);
    ModelBench<Model> bench;
    auto& block = static_cast<CascadeLowPassFilterAudioRateParams&>(*bench.block);
    // The tables stay between -1 and 1, so 5.0 can't be a coefficient. A lane that still holds it
    // has not been given a start value.
    block.startCoefficient = Float4(5.0f);
    bench.model.GetFrequency().SetValue(IntValue(c.frequency), Object::DIRECT);
    bench.model.GetInputTrim().SetValue(IntValue(5000), Object::DIRECT);

    const float expected =
        c.expected != 0.0f ? c.expected : TableAt(CascadeLowPassFilterTables::ForStages(c.stages), c.frequency);
    // Lanes that do not sound read the table's first entry.
    const float silent = CascadeLowPassFilterTables::ForStages(c.stages)[0];
    // The last argument asks for start values as well, and only the sounding lanes 0 and 1 receive
    // them. Targets, trim and level are written in all four lanes; a trim of 5000 arrives as 0.5.
    bench.model.UpdateSubRateLanes(vector, bench.subRate, block, true);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_NEAR(block.targetCoefficient.GetLane(lane), lane < 2 ? expected : silent, 2e-6f) << lane;
        EXPECT_NEAR(block.startCoefficient.GetLane(lane), lane < 2 ? expected : 5.0f, 2e-6f) << lane;
        EXPECT_FLOAT_EQ(block.inputTrim.GetLane(lane), 0.5f);
        EXPECT_FLOAT_EQ(block.outputLevel.GetLane(lane), 1.0f);
    }
    EXPECT_EQ(FilterLanes::MaskBits(block.rampHoldMask), 0u);

    // Later blocks move only the targets; a starting lane takes its start
    // value (with trim and level) and leaves the other lanes alone.
    bench.model.GetFrequency().SetValue(IntValue(6000), Object::DIRECT);
    bench.model.UpdateSubRateLanes(vector, bench.subRate, block, false);
    EXPECT_NEAR(block.startCoefficient.GetLane(0), expected, 2e-6f);
    const float at60 = TableAt(CascadeLowPassFilterTables::ForStages(c.stages), 6000);
    EXPECT_NEAR(block.targetCoefficient.GetLane(1), at60, 2e-6f);
    bench.model.GetInputTrim().SetValue(IntValue(2500), Object::DIRECT);
    // Lane 2 does not sound in this vector, yet it gets the coefficient of note 60 and not entry
    // 0, because the call goes by the mask passed in. The new trim, 2500 or 0.25, reaches that
    // lane alone.
    bench.model.StartVoiceLanes(vector, bench.subRate, block, FilterLanes::MaskFromBits(0x4u));
    EXPECT_NEAR(block.startCoefficient.GetLane(2), at60, 2e-6f);
    EXPECT_FLOAT_EQ(block.inputTrim.GetLane(2), 0.25f);
    EXPECT_FLOAT_EQ(block.inputTrim.GetLane(1), 0.5f);
    EXPECT_NEAR(block.startCoefficient.GetLane(1), expected, 2e-6f);
    EXPECT_FLOAT_EQ(block.startCoefficient.GetLane(3), 5.0f);

    // Without the common part only the coefficient moves.
    bench.model.GetFrequency().SetValue(IntValue(c.frequency), Object::DIRECT);
    bench.model.GetInputTrim().SetValue(IntValue(10000), Object::DIRECT);
    // A trim of 10000 would show as 1.0 in lane 3. It stays at 0.5, while the start coefficient
    // does replace the 5.0 that the lane has held since the beginning.
    bench.model.StartVoiceLanesWithoutCommon(vector, bench.subRate, block, FilterLanes::MaskFromBits(0x8u));
    EXPECT_NEAR(block.startCoefficient.GetLane(3), expected, 2e-6f);
    EXPECT_FLOAT_EQ(block.inputTrim.GetLane(3), 0.5f);
    ExpectSubRateAllocatesNothing(bench.model, vector);
}

TEST_F(CascadeLowPassFilterTest, SubRateOperationsWriteTheTableCoefficient)
{
    // The entry is the note plus 4, so note 44 reads entry 48 and note 92 entry 96. Notes 69.5 and
    // 56.25 fall a half and a quarter of the way between two entries.
    const CoefficientCase cases[] = {
        {2, 13800, -0.958731f}, {4, 13800, -0.97192f}, // note 138: entry 142
        {2, -400, 0.998681f},   {4, -400, 0.998049f},  // note -4: entry 0
        {2, 6950, 0.0f},        {4, 5625, 0.0f},       // between two notes: linear
        {2, 4400, 0.979103f},   {4, 9200, 0.598788f},  // telling rows
    };
    for (const CoefficientCase& c : cases) {
        if (c.stages == 2)
            CheckSubRate<TwoPoleLowPassFilter>(c);
        else
            CheckSubRate<FourPoleLowPassFilter>(c);
    }
}

// Four lanes started at different cutoffs from the model's own parameters:
// the rendered response is that of the stages with those coefficients, and
// -3 dB on the note where the low-note rule binds.
template <class Model, int Stages>
void CheckMeasuredResponse()
{
    SoundingVector sounding(4);
    ModelBench<Model> bench;
    const LaneParameters lanes[4] = {{4000, 0}, {5400, 0}, {8050, 0}, {11000, 0}};
    bench.StartLanes(sounding.Get(), lanes);
    const auto& block = static_cast<const CascadeLowPassFilterAudioRateParams&>(*bench.block);
    for (int lane = 0; lane < 4; ++lane) {
        const double cutoff = NoteFrequency(lanes[lane].frequency / 100.0);
        // The render below runs at the block's start values, so the expected response has to come
        // from the start coefficient and not from the target.
        const double a = block.startCoefficient.GetLane(lane);
        for (double ratio : {0.5, 1.0, 2.0, 4.0}) {
            const double frequency = cutoff * ratio;
            if (frequency > 20000.0)
                continue;
            SCOPED_TRACE(testing::Message() << Stages << " stages, lane " << lane << " at " << frequency << " Hz");
            const Float4 measured = MeasureSineGain(
                [&](const std::vector<Float4>& input) {
                    return RenderAtStartValues<CascadeLowPassFilterDsp<Stages>>(block, input);
                },
                frequency, 9600, 24000);
            EXPECT_NEAR(DecibelsOf(measured.GetLane(lane)), DecibelsOf(std::abs(CascadeResponse(a, Stages, frequency))),
                        0.05);
            // The lanes at notes 80.5 and 110 are left out of the -3 dB check and compared only
            // with the response of their coefficients. Testing the ratio for exact equality works
            // because it is the literal from the list.
            if (ratio == 1.0 && lanes[lane].frequency <= 5400) {
                EXPECT_NEAR(DecibelsOf(measured.GetLane(lane)), -3.0103, 0.02);
            }
        }
    }
}

TEST_F(CascadeLowPassFilterTest, LanesStartedAtTheirOwnCutoffsRenderTheStagesResponse)
{
    CheckMeasuredResponse<TwoPoleLowPassFilter, 2>();
    CheckMeasuredResponse<FourPoleLowPassFilter, 4>();
}

// A running paired (LFO or EG) modulation holds every lane's coefficient
// ramp to one block; without one nothing is held.
TEST_F(CascadeLowPassFilterTest, PairedModulationHoldsTheRamp)
{
    // The helper hands over the base type; the cast relies on both models using the cascade block.
    auto held = [](const FilterBaseAudioRateParams& block) {
        return static_cast<const CascadeLowPassFilterAudioRateParams&>(block).rampHoldMask;
    };
    EXPECT_EQ(RampHoldLanesWithPairedModulation<TwoPoleLowPassFilter>(0.5f, held), 0xFu);
    EXPECT_EQ(RampHoldLanesWithPairedModulation<FourPoleLowPassFilter>(0.0f, held), 0u);
}

TEST_F(CascadeLowPassFilterTest, StoresCommonWithoutResonance)
{
    FourPoleLowPassFilter model(nullptr);
    model.GetFrequency().SetValue(IntValue(6000), Object::DIRECT);
    ZarnProtocolMessage::FourPoleLowPassFilter message;
    ASSERT_TRUE(model.WriteModelMessage(message));
    ASSERT_TRUE(message.has_common());
    // A model without resonance must leave the field out altogether, not store a 0. The frequency
    // is stored in whole semitones, so 6000 becomes 60.0.
    EXPECT_FALSE(message.common().has_resonance_percent());
    EXPECT_FLOAT_EQ(message.common().frequency_semitones().value(), 60.0f);

    FourPoleLowPassFilter copy(nullptr);
    std::string buffer;
    ASSERT_TRUE(model.WriteToBuffer(buffer));
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetFrequency().GetIntValue(), 6000);

    // Another model's message is refused; an absent common reads as an
    // empty one (Input Trim stored 0).
    ZarnProtocolMessage::TwoPoleLowPassFilter other;
    // A refused message must leave the model as it was, which the unchanged 6000 shows.
    EXPECT_FALSE(copy.ReadModelMessage(other));
    EXPECT_EQ(copy.GetFrequency().GetIntValue(), 6000);
    ASSERT_TRUE(copy.ReadModelMessage(ZarnProtocolMessage::FourPoleLowPassFilter()));
    EXPECT_EQ(copy.GetInputTrim().GetIntValue(), 0);
}

} // namespace CascadeLowPassFilterTests
} // namespace Quorvane
