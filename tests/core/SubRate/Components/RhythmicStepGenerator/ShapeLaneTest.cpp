/*
 * Tests that a ShapeLane turns the progress through the gate or the whole step into a factor read
 * from a curve of 0 to 359 degrees. A test builds steps, sets their parameters, runs a step start
 * and then blocks at chosen progress values, and reads the result from laneValues in the state.
 * That state belongs to the fixture and carries over between calls, so the order of step start,
 * gate end and block decides what is read. The later tests take steps through protocol messages in
 * both directions and check that the running operations allocate nothing.
 */
#include "SubRate/Components/RhythmicStepGenerator/ShapeLane.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "TestSupport/AllocationCounter.h"
#include "ValueLaneTestSupport.h"

namespace Quorvane {
namespace {

using Testing::SetParameter;


// Adds shape settings and a one-call block to the shared lane fixture. The step start and the
// blocks write to the same shapeFactor, so a test has to read it before the next call replaces it.
class ShapeLaneTest : public Testing::ValueLaneTest<ShapeLane> {
protected:
    // Sets the parameters in their own integer units: offset and level in percent, so 100 stands
    // for 1.0, and the phase in degrees. The step must already exist, so Build comes first. The
    // probability is left alone.
    void SetShape(int index, int shape, int offset = 0, int level = 100, int phase = 0, bool byGate = true)
    {
        SetParameter(Step(index)->GetShape(), shape);
        SetParameter(Step(index)->GetOffset(), offset);
        SetParameter(Step(index)->GetLevel(), level);
        SetParameter(Step(index)->GetStartPhase(), phase);
        SetParameter(Step(index)->GetScaleByGate(), byGate ? 1 : 0);
    }
    // The factor one block gives at gate (or step) progress p.
    float FactorAt(float p)
    {
        // Both progress values get the same p, so the result does not depend on whether the step
        // is scaled by its gate. They stay in the state after the call.
        state.timing.gateProgress = p;
        state.timing.stepProgress = p;
        Block();
        return state.laneValues.shapeFactor;
    }
};

TEST_F(ShapeLaneTest, ChildrenAndDefaults)
{
    EXPECT_EQ(lane.GetNumChildren(), 2);
    // The trailing space is part of the expected name.
    EXPECT_EQ(lane.GetLaneName(), "Shape Lane ");
    Build(1);
    ShapeStep* step = Step(0);
    // An assertion that stops the test, because the loop below indexes six children.
    ASSERT_EQ(step->GetNumChildren(), 6);
    const char* names[] = {"Probability", "Shape", "Offset", "Level", "Start Phase", "Scale by Gate"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(step->GetChildObject(i)->GetName(), names[i]);
    EXPECT_EQ(step->GetShapeValue(), 0);
    EXPECT_EQ(step->GetOffset().GetIntValue(), 0);
    EXPECT_EQ(step->GetLevel().GetIntValue(), 100);
    EXPECT_EQ(step->GetStartPhase().GetIntValue(), 0);
    EXPECT_TRUE(step->IsScaledByGate());

    // Each of these five values differs from its default, so a recall that skipped one of them
    // would show below.
    SetShape(0, 7, -20, 150, 45, false);
    EXPECT_TRUE(step->RecallDefaultSettings());
    EXPECT_EQ(step->GetShapeValue(), 0);
    EXPECT_EQ(step->GetOffset().GetIntValue(), 0);
    EXPECT_EQ(step->GetLevel().GetIntValue(), 100);
    EXPECT_EQ(step->GetStartPhase().GetIntValue(), 0);
    EXPECT_TRUE(step->IsScaledByGate());
}

// Every shape at every 45 degrees (and 359), as the table of shapes gives
// them to two decimals: the curve passes within half a hundredth.
TEST_F(ShapeLaneTest, ShapesAtTheSampledDegrees)
{
    // The shape number repeats the row's position, so that a missing or misplaced row is noticed
    // before its values are compared.
    struct Row {
        int shape;
        float values[9];
    };
    // Sized by kShapeCount: an extra row does not compile, and a row left out at the end is
    // zero-filled, so its shape number 0 fails the check in the loop.
    const Row rows[kShapeCount] = {
        {0, {1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00}},  // "All On"
        {1, {0.00, 0.25, 0.50, 0.75, 1.00, 0.75, 0.50, 0.25, 0.01}},  // "Triangle"
        {2, {0.00, 0.71, 1.00, 0.71, 0.00, -0.71, -1.00, -0.71, -0.02}},  // "Sine"
        {3, {1.00, 0.87, 0.75, 0.62, 0.50, 0.37, 0.25, 0.12, 0.00}},  // "Saw Down"
        {4, {0.00, 0.13, 0.25, 0.38, 0.50, 0.63, 0.75, 0.88, 1.00}},  // "Saw Up"
        {5, {1.00, 0.49, 0.21, 0.09, 0.04, 0.01, 0.00, 0.00, 0.00}},  // "Exp Down"
        {6, {0.00, 0.03, 0.08, 0.13, 0.21, 0.33, 0.50, 0.73, 0.99}},  // "Exp Up"
        {7, {1.00, 1.00, 0.99, 0.95, 0.88, 0.76, 0.56, 0.30, 0.01}},  // "Log Down"
        {8, {0.02, 0.61, 0.79, 0.88, 0.93, 0.96, 0.98, 0.99, 0.04}},  // "Log Up"
        {9, {1.00, 1.00, 0.96, 0.52, 0.23, 0.08, 0.02, 0.00, 0.00}},  // "25% Pulse Long"
        {10, {1.00, 1.00, 0.58, 0.22, 0.09, 0.03, 0.01, 0.00, 0.00}},  // "25% Pulse Short"
        {11, {1.00, 1.00, 1.00, 1.00, 0.98, 0.63, 0.34, 0.14, 0.00}},  // "50% Pulse Long"
        {12, {1.00, 1.00, 1.00, 1.00, 0.87, 0.46, 0.15, 0.02, 0.00}},  // "50% Pulse Mid"
        {13, {1.00, 1.00, 1.00, 1.00, 0.51, 0.11, 0.02, 0.00, 0.00}},  // "50% Pulse Short"
        {14, {1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 0.94, 0.73, 0.02}},  // "75% Pulse Log"
        {15, {0.06, 0.98, 0.50, 0.50, 0.50, 0.19, 0.04, 0.00, 0.00}},  // "ADSR Fast"
        {16, {0.02, 0.72, 1.00, 0.60, 0.51, 0.50, 0.50, 0.13, 0.00}},  // "ADSR Mid"
        {17, {0.01, 0.47, 0.80, 0.96, 0.67, 0.50, 0.50, 0.13, 0.00}},  // "ADSR Slow"
        {18, {0.51, 0.77, 0.42, 0.25, 0.15, 0.09, 0.05, 0.02, 0.00}},  // "A-R Punchy"
        {19, {0.06, 1.00, 0.71, 0.47, 0.31, 0.19, 0.11, 0.05, 0.00}},  // "A-R Fast"
        {20, {0.02, 0.73, 1.00, 0.69, 0.42, 0.23, 0.11, 0.05, 0.00}},  // "A-R Mid"
        {21, {0.01, 0.52, 0.80, 0.93, 0.99, 0.45, 0.17, 0.06, 0.00}},  // "A-R Slow"
        {22, {0.00, 0.00, 0.02, 0.18, 0.78, 1.00, 1.00, 1.00, 0.04}},  // "Ducked Long"
        {23, {0.00, 0.19, 0.97, 1.00, 1.00, 1.00, 1.00, 1.00, 0.04}},  // "Ducked Short"
        {24, {1.00, 0.64, 0.22, 0.12, 0.22, 0.40, 0.57, 0.68, 0.16}},  // "Sforzando"
        {25, {0.01, 0.47, 0.77, 0.92, 0.96, 0.92, 0.77, 0.47, 0.01}},  // "Swell Sine"
        {26, {1.00, 1.00, 0.90, 0.11, 0.39, 0.75, 0.74, 0.11, 0.00}},  // "2x 50% Exp"
        {27, {0.25, 0.49, 0.31, 0.28, 0.12, 0.41, 0.19, 0.08, 0.00}},  // "2x A-R Chug"
        {28, {0.12, 0.99, 0.40, 0.14, 0.00, 1.00, 0.50, 0.18, 0.00}},  // "2x A-R Full"
        {29, {0.12, 0.63, 0.26, 0.10, 0.00, 0.63, 0.22, 0.07, 0.00}},  // "2x A-R Tight"
        {30, {1.00, 0.67, 0.20, 0.02, 0.28, 0.63, 0.18, 0.02, 0.00}},  // "2x Exp Even"
        {31, {1.00, 0.48, 0.20, 0.08, 0.39, 0.42, 0.19, 0.08, 0.00}},  // "2x Exp Punchy"
        {32, {1.00, 0.76, 0.22, 0.09, 0.33, 0.69, 0.54, 0.29, 0.01}},  // "2x Exp-Soft"
        {33, {0.00, 0.09, 0.21, 0.48, 0.00, 0.08, 0.18, 0.40, 0.81}},  // "2x Exp Up"
        {34, {1.00, 0.94, 0.82, 0.53, 0.50, 0.91, 0.80, 0.53, 0.01}},  // "2x Log"
        {35, {1.00, 1.00, 0.96, 0.70, 0.26, 1.00, 0.43, 0.04, 0.00}},  // "2x Log-Exp Full"
        {36, {1.00, 1.00, 0.96, 0.70, 0.59, 0.67, 0.19, 0.02, 0.00}},  // "2x Log-Exp Fast"
        {37, {0.12, 1.00, 0.99, 0.88, 0.04, 1.00, 0.99, 0.87, 0.04}},  // "2x Soft"
        {38, {0.52, 0.96, 0.49, 0.00, 0.49, 0.96, 0.50, 0.00, 0.49}},  // "2x Tri"
        {39, {1.00, 0.93, 0.51, 0.89, 0.31, 0.00, 1.00, 0.12, 0.00}},  // "3x Accent A"
        {40, {1.00, 0.93, 0.51, 0.94, 0.33, 0.00, 1.00, 0.69, 0.02}},  // "3x Accent B"
        {41, {1.00, 1.00, 0.29, 0.66, 0.37, 0.08, 0.98, 0.23, 0.00}},  // "3x Accent C"
        {42, {1.00, 1.00, 0.18, 0.30, 0.23, 0.04, 0.98, 0.23, 0.00}},  // "3x Chug Sharp"
        {43, {0.07, 0.96, 0.29, 0.30, 0.23, 0.04, 0.98, 0.23, 0.00}},  // "3x Chug Smooth"
        {44, {1.00, 0.68, 0.03, 1.00, 0.34, 0.00, 1.00, 0.12, 0.00}},  // "3x Even Sharp"
        {45, {0.07, 0.96, 0.29, 0.91, 0.41, 0.08, 0.98, 0.23, 0.00}},  // "3x Even Smooth"
        {46, {0.10, 0.72, 0.18, 0.94, 0.29, 0.00, 0.99, 0.22, 0.00}},  // "3x Even Tight"
        {47, {0.98, 0.25, 0.50, 0.75, 0.04, 0.75, 0.50, 0.25, 0.98}},  // "3x Tri"
        {48, {1.00, 0.61, 0.42, 0.50, 0.20, 0.17, 0.27, 0.28, 0.00}},  // "4x Chug A"
        {49, {1.00, 0.61, 0.84, 0.50, 0.99, 0.44, 0.55, 0.28, 0.00}},  // "4x Chug B"
        {50, {1.00, 0.99, 0.75, 0.24, 0.39, 0.50, 0.48, 0.34, 0.01}},  // "4x Pttrn Full"
        {51, {1.00, 0.60, 0.19, 0.00, 0.39, 0.40, 0.48, 0.28, 0.00}},  // "4x Pttrn Punchy"
        {52, {0.77, 0.61, 0.12, 0.50, 0.86, 0.44, 0.00, 0.52, 0.00}},  // "4x Even"
        {53, {1.00, 1.00, 0.96, 0.70, 0.53, 0.56, 0.38, 0.59, 0.01}},  // "4x Log-Exp"
        {54, {0.98, 0.05, 0.98, 0.04, 0.98, 0.09, 0.98, 0.05, 0.98}},  // "4x Tri"
        {55, {0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00}},  // "All Off"
    };
    // The last sample is 359 and not 360, since 360 is the start of the curve again.
    const int degrees[9] = {0, 45, 90, 135, 180, 225, 270, 315, 359};
    for (int shape = 0; shape < kShapeCount; ++shape) {
        const Row& row = rows[shape];
        ASSERT_EQ(row.shape, shape);
        for (int k = 0; k < 9; ++k) {
            SCOPED_TRACE(testing::Message() << "shape " << row.shape << " at " << degrees[k]);
            // The expected values are rounded to two decimals, which alone can be 0.005 off; the
            // rest leaves room for float error. Triangle at 359 degrees is 1/180, about 0.0056,
            // and is listed as 0.01, a difference of 0.0044.
            EXPECT_NEAR(ShapeLane::SampleShape(row.shape, static_cast<float>(degrees[k])), row.values[k], 0.0051f);
        }
    }
}

// Fractions of a degree are interpolated linearly between neighbouring degrees, and angles outside
// 0 to 359 are held at the nearer end of the curve.
TEST_F(ShapeLaneTest, SamplingBetweenDegreesAndAtTheEnds)
{
    const ShapeTables& tables = GetShapeTables();
    // Takes every seventh shape from 5 to 54, eight in all. At 100.25 degrees the result is three
    // quarters of entry 100 and one quarter of entry 101.
    for (int shape = 5; shape <= 54; shape += 7)
        EXPECT_FLOAT_EQ(ShapeLane::SampleShape(shape, 100.25f),
                        tables[shape][100] + (tables[shape][101] - tables[shape][100]) * 0.25f);
    // Triangle climbs by 1/180 per degree, so 90.5 degrees gives about 0.503.
    EXPECT_FLOAT_EQ(ShapeLane::SampleShape(1, 90.5f), 90.5f / 180.0f);
    // Saw Up climbs by 1/359 per degree, so it reaches exactly 1 at 359 degrees and not at 360.
    EXPECT_FLOAT_EQ(ShapeLane::SampleShape(4, 358.5f), 358.5f / 359.0f);
    EXPECT_FLOAT_EQ(ShapeLane::SampleShape(4, 359.0f), 1.0f);
    // Above 359 the last value holds. Blending towards degree 0 would pull Saw Up down to about
    // 0.1 here.
    EXPECT_FLOAT_EQ(ShapeLane::SampleShape(4, 359.9f), 1.0f);
    // A negative angle reads as degree 0, where Saw Down is 1. Wrapping to 357 degrees would give
    // about 0.006 instead.
    EXPECT_FLOAT_EQ(ShapeLane::SampleShape(3, -3.0f), 1.0f);
    EXPECT_FLOAT_EQ(ShapeLane::SampleShape(2, 1.0f), static_cast<float>(std::sin(M_PI / 180.0)));
}

// Progress 0 to 1 is spread over 359 degrees, not 360, so the end of the gate lands on the last
// point of the curve and does not wrap to its start.
TEST_F(ShapeLaneTest, TriangleOverTheGate)
{
    Build(1);
    SetShape(0, 1);
    Start();
    EXPECT_EQ(state.laneValues.shapeFactor, 0.0f) << "the step start: the curve at 0 degrees";
    EXPECT_EQ(state.laneValues.shapeStartAngle, 0.0f);
    // 0.25 * 359 is 89.75 degrees, on the rising side of the triangle, which gives about 0.499.
    EXPECT_NEAR(FactorAt(0.25f), 89.75f / 180.0f, 1e-5f);
    EXPECT_NEAR(FactorAt(179.5f / 359.0f), 179.5f / 180.0f, 1e-5f);
    // 0.75 * 359 is 269.25 degrees. On the falling side the value is the distance to 360 over 180,
    // about 0.504.
    EXPECT_NEAR(FactorAt(0.75f), (360.0f - 269.25f) / 180.0f, 1e-5f);
    // Full progress is 359 degrees, where the triangle is still 1/180 above zero.
    EXPECT_NEAR(FactorAt(1.0f), 1.0f / 180.0f, 1e-6f);
}

// The factor is (curve + offset) * level, with the offset added first. For offset -0.5 and level
// 0.5, the sine's 1 at 90 degrees gives (1 - 0.5) * 0.5 = 0.25; applying the level first would
// give 0. The result is not limited to the range -1 to 1.
TEST_F(ShapeLaneTest, OffsetAndLevel)
{
    struct Case {
        const char* name;
        int offset;
        int level;
        float at90;
        float at270;
        float start;
    };
    // The columns are offset and level in percent, then the factors at 90 degrees, at 270 degrees
    // and at the step start.
    const Case cases[] = {
        {"Sine at level 2 swings between -2 and 2", 0, 200, 2.0f, -2.0f, 0.0f},
        {"Sine at offset 1 swings between 0 and 2", 100, 100, 2.0f, 0.0f, 1.0f},
        {"a negative level turns it over", 0, -100, -1.0f, 1.0f, 0.0f},
        {"offset -0.5 at level 0.5", -50, 50, 0.25f, -0.75f, -0.25f},
    };
    Build(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetShape(0, 2, c.offset, c.level);
        // A direct step start puts the new settings of the same step into the state, so one step
        // serves for all the cases.
        lane.ApplyStep(nullptr, 0, state);
        // The sine is 0 at the step start, so what remains is offset * level, such as -0.5 * 0.5 =
        // -0.25 in the last case.
        EXPECT_NEAR(state.laneValues.shapeFactor, c.start, 1e-6f);
        EXPECT_NEAR(FactorAt(90.0f / 359.0f), c.at90, 1e-5f);
        EXPECT_NEAR(FactorAt(270.0f / 359.0f), c.at270, 1e-5f);
    }
}

// The start phase is added to the angle and the sum wraps at 360. The gate still covers 359
// degrees, so the curve is shifted and not squeezed into what is left of it.
TEST_F(ShapeLaneTest, StartPhaseMovesAlongTheCurveWithoutStretching)
{
    Build(1);
    SetShape(0, 4, 0, 100, -90);
    Start();
    // A negative phase is kept as its positive equivalent: -90 becomes 270.
    EXPECT_EQ(state.laneValues.shapeStartAngle, 270.0f);
    EXPECT_FLOAT_EQ(state.laneValues.shapeFactor, 0.0f) << "the step start still reads 0 degrees";
    // A block at progress 0 does include the phase, unlike the step start just above: 270/359 is
    // about 0.752.
    EXPECT_NEAR(FactorAt(0.0f), 270.0f / 359.0f, 1e-6f);
    // 270 + 89 is 359, the last point before the wrap, where Saw Up is 1.
    EXPECT_NEAR(FactorAt(89.0f / 359.0f), 359.0f / 359.0f, 1e-5f);
    EXPECT_NEAR(FactorAt(90.0f / 359.0f), 0.0f, 1e-5f) << "wrapped at 360";
    // 359 + 270 is 629, and less 360 that is 269 degrees.
    EXPECT_NEAR(FactorAt(1.0f), 269.0f / 359.0f, 1e-5f) << "ends at 269 degrees of the curve";

    SetShape(0, 4, 0, 100, 90);
    // Another step start is needed here to bring the new phase into shapeStartAngle.
    lane.ApplyStep(nullptr, 0, state);
    EXPECT_EQ(state.laneValues.shapeStartAngle, 90.0f);
    // 359 + 90 is 449, which wraps to 89 degrees.
    EXPECT_NEAR(FactorAt(1.0f), 89.0f / 359.0f, 1e-5f);
}

// Covers which of the two progress values a block reads, and what the factor is at the gate end
// and after it.
TEST_F(ShapeLaneTest, ScaleByGateAndTheGateEnd)
{
    Build(1);
    SetShape(0, 1, 0, 100, 0, true);
    Start();
    // The two progress values differ on purpose, so the factor tells which one was used.
    state.timing.stepProgress = 0.5f;
    state.timing.gateProgress = 1.0f;
    // The gate end sets the factor to 0 at once, but only until the next block, which computes it
    // afresh from the gate progress of 1.
    GateEnd();
    EXPECT_EQ(state.laneValues.shapeFactor, 0.0f);
    Block();
    EXPECT_NEAR(state.laneValues.shapeFactor, 1.0f / 180.0f, 1e-6f) << "the curve's end after the gate";

    SetParameter(Step(0)->GetScaleByGate(), 0);
    // With the scaling off, the block reads the step progress: 0.5 * 359 is 179.5 degrees, close
    // to the peak. The switch takes effect without a new step start.
    Block();
    EXPECT_NEAR(state.laneValues.shapeFactor, 179.5f / 180.0f, 1e-5f) << "along the whole step";
}

// All Off silences the factor, while a lane without steps has to be neutral in blocks.
TEST_F(ShapeLaneTest, AllOffAndNoStep)
{
    Build(1);
    SetShape(0, 55);
    Start();
    EXPECT_EQ(FactorAt(0.3f), 0.0f);
    ShapeLane empty;
    // A value that is neither 0 nor 1 shows that the step start of an empty lane writes nothing at
    // all.
    state.laneValues.shapeFactor = 0.3f;
    empty.ApplyStep(nullptr, 0, state);
    EXPECT_EQ(state.laneValues.shapeFactor, 0.3f);
    // A block without a step does write, and it writes 1, the factor that leaves a product
    // unchanged.
    empty.ProcessBlock(nullptr, 0, state);
    EXPECT_EQ(state.laneValues.shapeFactor, 1.0f);
}

// Copying shared values and clearing must both leave noteVoices alone, so each state goes on
// pointing to its own voices.
TEST_F(ShapeLaneTest, ACopiedStateTakesTheSharedValuesButKeepsItsVoices)
{
    // The two objects serve only as distinct addresses to compare.
    Testing::FakeNoteVoices mine;
    Testing::FakeNoteVoices theirs;
    RhythmicStepGeneratorSubRateParams master(&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind);
    master.laneValues.shapeFactor = 0.25f;
    master.laneValues.shapeStartAngle = 90.0f;
    master.laneValues.heldStepFactor = -0.5f;
    master.laneValues.noteVoices = &theirs;
    state.laneValues.noteVoices = &mine;
    state.laneValues.CopySharedValuesFrom(master.laneValues);
    EXPECT_EQ(state.laneValues.shapeFactor, 0.25f);
    EXPECT_EQ(state.laneValues.shapeStartAngle, 90.0f);
    EXPECT_EQ(state.laneValues.heldStepFactor, -0.5f);
    EXPECT_EQ(state.laneValues.noteVoices, &mine);
    // Clear puts the factor back to the neutral 1 and not to 0, and keeps the pointer.
    state.laneValues.Clear();
    EXPECT_EQ(state.laneValues.shapeFactor, 1.0f);
    EXPECT_EQ(state.laneValues.noteVoices, &mine);
}

// Reads one stored step per case and compares the resulting integer parameters. Absent fields do
// not all take the defaults of a newly built step: an absent shape reads as Triangle and an absent
// level as 0, where a new step has All On and 100.
TEST_F(ShapeLaneTest, StoredSteps)
{
    using Msg = ZarnProtocolMessage::ShapeStep;
    // The fill member is a plain function pointer, so the lambdas in the table cannot capture
    // anything.
    struct Case {
        const char* name;
        void (*fill)(Msg&);
        int shape;
        int offset;
        int level;
        int phase;
        bool byGate;
        int probability;
    };
    const Case cases[] = {
        {"an empty step: Triangle, level 0, Scale by Gate kept", [](Msg&) {}, 1, 0, 0, 0, true, 100},
        {"UNUSED_SHAPE reads as Triangle", [](Msg& m) { m.mutable_shape()->set_value(ZarnProtocolMessage::UNUSED_SHAPE); },
         1, 0, 0, 0, true, 100},
        {"an unknown number reads as Triangle", [](Msg& m) { m.mutable_shape()->set_value(77); }, 1, 0, 0, 0, true, 100},
        {"SQUARE is All On", [](Msg& m) { m.mutable_shape()->set_value(ZarnProtocolMessage::SQUARE); }, 0, 0, 0, 0,
         true, 100},
        {"OFF is All Off", [](Msg& m) { m.mutable_shape()->set_value(ZarnProtocolMessage::OFF); }, 55, 0, 0, 0, true,
         100},
        {"EXP_DOWN is Exp Down", [](Msg& m) { m.mutable_shape()->set_value(ZarnProtocolMessage::EXP_DOWN); }, 5, 0, 0,
         0, true, 100},
        {"values as stored", [](Msg& m) {
             // Offset and level are stored as fractions and read as percent, so -0.25 becomes -25
             // and 1.5 becomes 150. The phase in degrees and the probability in percent keep their
             // numbers.
             m.mutable_offset()->set_value(-0.25f);
             m.mutable_level()->set_value(1.5f);
             m.mutable_start_phase_degrees()->set_value(-90.0f);
             m.mutable_scale_by_gate()->set_value(false);
             m.mutable_probability_unsigned_percent()->set_value(60.0f);
         },
         1, -25, 150, -90, false, 60},
        {"values beyond their ranges are held", [](Msg& m) {
             // Converted to percent these are 300 and -900, held at 100 and -200; the phase of 400
             // degrees is held at 180 and not wrapped to 40.
             m.mutable_offset()->set_value(3.0f);
             m.mutable_level()->set_value(-9.0f);
             m.mutable_start_phase_degrees()->set_value(400.0f);
         },
         1, 100, -200, 180, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZarnProtocolMessage::ShapeLane message;
        c.fill(*message.add_steps());
        // The same lane is read into for every case, so each read has to replace the step of the
        // case before; the count below would show a leftover.
        ASSERT_TRUE(ReadBack(lane, message));
        ASSERT_EQ(lane.GetStepCount(), 1);
        ShapeStep* step = Step(0);
        EXPECT_EQ(step->GetShapeValue(), c.shape);
        EXPECT_EQ(step->GetOffset().GetIntValue(), c.offset);
        EXPECT_EQ(step->GetLevel().GetIntValue(), c.level);
        EXPECT_EQ(step->GetStartPhase().GetIntValue(), c.phase);
        EXPECT_EQ(step->IsScaledByGate(), c.byGate);
        EXPECT_EQ(step->GetProbability().GetIntValue(), c.probability);
    }
}

// Writing is the reverse of reading: percent becomes a fraction again and the shape number becomes
// its stored enum value.
TEST_F(ShapeLaneTest, WrittenSteps)
{
    Build(2);
    SetShape(0, 0);
    // Values other than the defaults in each field, with a negative level, so that a lost sign or
    // a wrong scale shows: -120 has to be stored as -1.2.
    SetShape(1, 24, 30, -120, 45, false);
    ZarnProtocolMessage::ShapeLane message;
    lane.WriteToMessage(message);
    ASSERT_EQ(message.steps_size(), 2);
    EXPECT_EQ(message.steps(0).shape().value(), ZarnProtocolMessage::SQUARE);
    EXPECT_TRUE(message.steps(0).scale_by_gate().value());
    const ZarnProtocolMessage::ShapeStep& second = message.steps(1);
    EXPECT_EQ(second.shape().value(), ZarnProtocolMessage::SFORZANDO);
    EXPECT_FLOAT_EQ(second.offset().value(), 0.3f);
    EXPECT_FLOAT_EQ(second.level().value(), -1.2f);
    EXPECT_FLOAT_EQ(second.start_phase_degrees().value(), 45.0f);
    EXPECT_FALSE(second.scale_by_gate().value());
    // The probability is written although the test never set it.
    EXPECT_TRUE(second.has_probability_unsigned_percent());

    ShapeLane copy;
    ASSERT_TRUE(ReadBack(copy, message));
    ZarnProtocolMessage::ShapeLane again;
    copy.WriteToMessage(again);
    // Comparing the serialized bytes after a full round trip covers each written field, including
    // those not checked one by one above.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());

    ZarnProtocolMessage::ShapeLane seventy;
    for (int i = 0; i < 70; ++i)
        seventy.add_steps()->mutable_shape()->set_value(ZarnProtocolMessage::SINE);
    ASSERT_TRUE(ReadBack(lane, seventy));
    // Steps beyond 64 are dropped and the read still succeeds, so the last index is 63.
    EXPECT_EQ(lane.GetStepCount(), 64);
    EXPECT_EQ(Step(63)->GetShapeValue(), 2);
}

// Runs step changes, blocks and gate ends while allocations are counted; none of them may
// allocate.
TEST_F(ShapeLaneTest, TheLaneOperationsDoNotAllocate)
{
    Build(3);
    SetShape(0, 2);
    SetShape(1, 30, 10, 90, -45);
    SetShape(2, 54, 0, 100, 120, false);
    Start();
    // Counting starts after the steps are built and started, since the setup may allocate.
    Testing::AllocationCountingScope scope;
    for (int i = 0; i < 64; ++i) {
        // Moves on at each eighth pass, eight times in all, while the progress between runs from 0
        // to 1 in sevenths.
        if ((i & 7) == 0)
            Advance();
        FactorAt(static_cast<float>(i & 7) / 7.0f);
        GateEnd();
    }
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
