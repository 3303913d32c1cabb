/*
 * Tests how a StepSeqLane turns its current step into an output value, and how it stores and reads
 * its steps. A step start keeps the previous output as the step before, settles the held factor or
 * value and writes the new output; blocks write the output again, and a gate end clears it. The
 * outputs, the random seed and the shape factor live in the fixture's shared state, so a test sets
 * those it depends on before it calls the lane. The rest covers messages with absent, unknown and
 * excessive values, and allocation.
 */
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"

#include <gtest/gtest.h>

#include "TestSupport/AllocationCounter.h"
#include "ValueLaneTestSupport.h"

namespace Quorvane {
namespace {

using Testing::SetParameter;

// Gives the value that the next random draw from this seed will have. The seed is advanced first
// and then converted, so a test can work out a random factor before the lane draws it.
float DrawAfter(std::uint32_t seed)
{
    return ModulatorBaseSubRateParams::SeedToValue(ModulatorBaseSubRateParams::NextSeed(seed));
}

class StepSeqLaneTest : public Testing::ValueLaneTest<StepSeqLane> {
protected:
    // The value is in percent and the mode is a position in the list of value modes. Both act on
    // the output only at the next step start or block.
    void SetStep(int index, int value, int mode)
    {
        SetParameter(Step(index)->GetStepValue(), value);
        SetParameter(Step(index)->GetValueMode(), mode);
    }
};

TEST_F(StepSeqLaneTest, ChildrenAndDefaults)
{
    ASSERT_EQ(lane.GetNumChildren(), 3);
    EXPECT_STREQ(lane.GetChildObject(0)->GetName(), "Sequence Control");
    EXPECT_STREQ(lane.GetChildObject(1)->GetName(), "Step List");
    EXPECT_STREQ(lane.GetChildObject(2)->GetName(), "Use Shape");
    EXPECT_FALSE(lane.GetUseShape().IsOn());
    EXPECT_EQ(lane.GetLaneName(), "Step Sequence Lane ");
    EXPECT_STREQ(lane.GetStorageTypeName(), "StepSeqLane");
    EXPECT_EQ(lane.GetStepCount(), 0);

    Build(1);
    StepSeqStep* step = Step(0);
    ASSERT_EQ(step->GetNumChildren(), 4);
    const char* names[] = {"Probability", "Value Mode", "Step Value", "Step Transition Type"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(step->GetChildObject(i)->GetName(), names[i]);
    // A newly built step has the value 100, while a stored step without a value reads as 0.
    EXPECT_EQ(step->GetStepValue().GetIntValue(), 100);
    EXPECT_EQ(step->GetValueModeValue(), StepSeqStep::kValueContinuous);
    EXPECT_EQ(step->GetTransitionTypeValue(), 0);
    EXPECT_STREQ(step->GetStorageTypeName(), "StepSeqStep");

    // The four parameters are moved off their defaults before the recall.
    SetStep(0, -30, StepSeqStep::kValueRandomUnipolar);
    SetParameter(step->GetStepTransitionType(), 2);
    SetParameter(step->GetProbability(), 10);
    EXPECT_TRUE(step->RecallDefaultSettings());
    EXPECT_EQ(step->GetStepValue().GetIntValue(), 100);
    EXPECT_EQ(step->GetValueModeValue(), 0);
    EXPECT_EQ(step->GetTransitionTypeValue(), 0);
    EXPECT_EQ(step->GetProbability().GetIntValue(), 100);
}

// Step Value 50 at the step start, then 80 (as a modulation would move it):
// what each value mode gives at the start and in the next block.
TEST_F(StepSeqLaneTest, ValueModes)
{
    // Here draws tells whether the step start uses up a random number, unipolar whether that
    // number is mapped to 0 and above, and followsEdit whether a later change of the value reaches
    // the output.
    struct Case {
        const char* name;
        int mode;
        bool draws;
        bool unipolar;
        bool followsEdit;
    };
    const Case cases[] = {
        {"Value + Continuous Mod follows the value every block", 0, false, false, true},
        {"Value * Random +/- holds a factor in [-1, 1)", 1, true, false, true},
        {"Value * Random + holds a factor in [0, 1)", 2, true, true, true},
        {"Value + S & H Mod holds the value of the step start", 3, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new lane for each case, while the state is shared and gets its seed and record reset
        // below.
        StepSeqLane fresh;
        fresh.GetStepList()->CreateChildObjectsDirectly(0, 1);
        SetParameter(fresh.GetSteps().GetStepAt(0)->GetStepValue(), 50);
        SetParameter(fresh.GetSteps().GetStepAt(0)->GetValueMode(), c.mode);
        const std::uint32_t seed = 12345u;
        state.RandomSeed() = seed;
        state.records[0] = SequenceRecord();
        state.records[0].started = 1;  // the step is as it is, no probability draw
        fresh.ApplyStep(nullptr, 0, state);

        float factor = 1.0f;
        if (c.draws) {
            const float r = DrawAfter(seed);
            // The draw lies in [-1, 1). For the unipolar mode it is shifted and halved, so -1
            // becomes 0 and 0.5 becomes 0.75.
            factor = c.unipolar ? (r + 1.0f) * 0.5f : r;
            EXPECT_EQ(state.RandomSeed(), ModulatorBaseSubRateParams::NextSeed(seed)) << "one draw, of seed 0";
            EXPECT_FLOAT_EQ(state.laneValues.heldStepFactor, factor);
        } else {
            EXPECT_EQ(state.RandomSeed(), seed);
            // Without a draw, the same field holds the step's value at its start, here 0.5. This
            // is what the sample and hold mode goes on using.
            EXPECT_FLOAT_EQ(state.laneValues.heldStepFactor, 0.5f);
        }
        EXPECT_FLOAT_EQ(OutputValue(state, 0, 0), 0.5f * factor);
        EXPECT_EQ(OutputValue(state, 1, 0), 0.0f);

        SetParameter(fresh.GetSteps().GetStepAt(0)->GetStepValue(), 80);
        fresh.ProcessBlock(nullptr, 0, state);
        // The random modes hold only the factor, so the edit to 80 still shows as 0.8 * factor.
        // Sample and hold keeps 0.5.
        EXPECT_FLOAT_EQ(OutputValue(state, 0, 0), (c.followsEdit ? 0.8f : 0.5f) * factor);
        // A second block gives the same output, which a new draw in each block would not.
        fresh.ProcessBlock(nullptr, 0, state);
        EXPECT_FLOAT_EQ(OutputValue(state, 0, 0), (c.followsEdit ? 0.8f : 0.5f) * factor) << "held for the step";
    }
}

TEST_F(StepSeqLaneTest, RandomFactorsStayInTheirRanges)
{
    Build(1);
    for (int mode : {1, 2}) {
        SetStep(0, 100, mode);
        // Tries 41 seeds spread over the 32-bit range. The seed that ends the loop, 4003827161,
        // still fits in 32 bits, so the counter does not wrap round.
        for (std::uint32_t seed = 0; seed < 4000000000u; seed += 97654321u) {
            state.RandomSeed() = seed;
            lane.ApplyStep(nullptr, 0, state);
            const float v = Output(0);
            // The lower bound can be reached and the upper one cannot, so even at a value of 100
            // the output stays below 1.
            EXPECT_GE(v, mode == 1 ? -1.0f : 0.0f);
            EXPECT_LT(v, 1.0f);
        }
    }
}

// At a step start the current value moves from output 0 to output 2 before the new one is written.
TEST_F(StepSeqLaneTest, AStepStartKeepsThePreviousValuesAsTheStepBefore)
{
    Build(2);
    SetStep(0, 40, 0);
    SetStep(1, -70, 0);
    Start();
    EXPECT_FLOAT_EQ(Output(0), 0.4f);
    Advance();
    EXPECT_FLOAT_EQ(Output(0), -0.7f);
    // The 0.4 of the first step, unchanged by the new value of -0.7.
    EXPECT_FLOAT_EQ(Output(2), 0.4f);
    EXPECT_EQ(Output(3), 0.0f);
}

// With Use Shape on, the output is the value times the shape factor, as in 0.6 * 0.5 = 0.3. With
// it off, the factor is ignored.
TEST_F(StepSeqLaneTest, UseShapeMultipliesByTheShapeFactor)
{
    Build(1);
    SetStep(0, 60, 0);
    struct Case {
        bool useShape;
        float shapeFactor;
        float expected;
    };
    const Case cases[] = {{true, 1.0f, 0.6f}, {true, 0.5f, 0.3f}, {true, 0.0f, 0.0f}, {false, 0.5f, 0.6f}};
    for (const Case& c : cases) {
        SetParameter(lane.GetUseShape(), c.useShape ? 1 : 0);
        // Written by hand, as no shape lane runs here. It has to be set before the step start,
        // which already applies it.
        state.laneValues.shapeFactor = c.shapeFactor;
        lane.ApplyStep(nullptr, 0, state);
        EXPECT_FLOAT_EQ(Output(0), c.expected);
        Block();
        EXPECT_FLOAT_EQ(Output(0), c.expected);
    }
    EXPECT_EQ(RhythmicStepGeneratorSubRateParams(&pool, 2).laneValues.shapeFactor, 1.0f) << "1 until a shape lane writes";
}

// The gate end moves output 0 to output 2 and leaves 0 behind. That zero lasts only until the next
// block, which writes the step's value again.
TEST_F(StepSeqLaneTest, GateEndMovesTheValuesAndTheNextBlockWritesAgain)
{
    Build(1);
    SetStep(0, 25, 0);
    Start();
    GateEnd();
    EXPECT_EQ(Output(0), 0.0f);
    EXPECT_FLOAT_EQ(Output(2), 0.25f);
    Block();
    EXPECT_FLOAT_EQ(Output(0), 0.25f);
}

TEST_F(StepSeqLaneTest, WithoutAStepBlocksGiveZeroAndStepStartsChangeNothing)
{
    Build(0);
    // A value other than 0 lets the test tell a step start that writes nothing from one that
    // writes 0.
    OutputValue(state, 0, 0) = 0.75f;
    lane.ApplyStep(nullptr, 0, state);
    EXPECT_EQ(Output(0), 0.75f);
    // A block without a step does write, so no old value stays in the output.
    Block();
    EXPECT_EQ(Output(0), 0.0f);
    EXPECT_EQ(Output(1), 0.0f);
}

TEST_F(StepSeqLaneTest, ValueModeIsStoredAsItsListPosition)
{
    Build(4);
    // Step i gets mode i and the value 10 * i, so that steps in the wrong order would show in both
    // fields.
    for (int i = 0; i < 4; ++i)
        SetStep(i, 10 * i, i);
    SetParameter(lane.GetUseShape(), 1);
    ZarnProtocolMessage::StepSeqLane message;
    lane.WriteToMessage(message);
    ASSERT_EQ(message.steps_size(), 4);
    EXPECT_TRUE(message.use_shape().value());
    for (int i = 0; i < 4; ++i) {
        // Compares the number and not the enum name, because the names of 2 and 3 in the message
        // do not match the list positions.
        EXPECT_EQ(static_cast<int>(message.steps(i).value_mode()), i);
        EXPECT_FLOAT_EQ(message.steps(i).value_signed_percent().value(), 10.0f * static_cast<float>(i));
        EXPECT_TRUE(message.steps(i).has_probability_unsigned_percent());
        EXPECT_TRUE(message.steps(i).has_step_transition_type());
    }
    StepSeqLane copy;
    ASSERT_TRUE(ReadBack(copy, message));
    ZarnProtocolMessage::StepSeqLane again;
    copy.WriteToMessage(again);
    // Equal bytes after reading and writing again show that the round trip loses nothing that was
    // written.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
}

// Reads one stored step per case. Modes above the list are held at its last position and negative
// ones read as 0, but an unknown transition falls back to 0 and is not held at the end.
TEST_F(StepSeqLaneTest, ReadingStoredSteps)
{
    using Msg = ZarnProtocolMessage::StepSeqStep;
    struct Case {
        const char* name;
        void (*fill)(Msg&);
        int value;
        int mode;
        int probability;
        int transition;
    };
    const Case cases[] = {
        {"an empty step", [](Msg&) {}, 0, 0, 100, 0},
        {"value_mode 2 is Value * Random +", [](Msg& m) { m.set_value_mode(Msg::VALUE_MODE_SAMPLE_HOLD); }, 0, 2, 100, 0},
        {"value_mode 3 is Value + S & H Mod", [](Msg& m) { m.set_value_mode(Msg::VALUE_MODE_RANDOM_UNIPOLAR); }, 0, 3,
         100, 0},
        {"value_mode 5 is held at 3", [](Msg& m) { m.set_value_mode(static_cast<Msg::ValueMode>(5)); }, 0, 3, 100, 0},
        {"a negative value_mode reads as 0", [](Msg& m) { m.set_value_mode(static_cast<Msg::ValueMode>(-4)); }, 0, 0,
         100, 0},
        {"a value and a probability", [](Msg& m) {
             // The stored percent becomes an integer parameter: -42.0 stays -42, and the
             // probability of 37.6 is rounded to 38 and not cut to 37.
             m.mutable_value_signed_percent()->set_value(-42.0f);
             m.mutable_probability_unsigned_percent()->set_value(37.6f);
         },
         -42, 0, 38, 0},
        {"a value beyond the range is held", [](Msg& m) { m.mutable_value_signed_percent()->set_value(250.0f); }, 100,
         0, 100, 0},
        {"a transition", [](Msg& m) { m.mutable_step_transition_type()->set_value(3); }, 0, 0, 100, 3},
        {"an unknown transition reads as Step", [](Msg& m) { m.mutable_step_transition_type()->set_value(17); }, 0, 0,
         100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZarnProtocolMessage::StepSeqLane message;
        c.fill(*message.add_steps());
        // The lane is reused between the cases, so each read must replace the previous step.
        ASSERT_TRUE(ReadBack(lane, message));
        ASSERT_EQ(lane.GetStepCount(), 1);
        EXPECT_EQ(Step(0)->GetStepValue().GetIntValue(), c.value);
        EXPECT_EQ(Step(0)->GetValueModeValue(), c.mode);
        EXPECT_EQ(Step(0)->GetProbability().GetIntValue(), c.probability);
        EXPECT_EQ(Step(0)->GetTransitionTypeValue(), c.transition);
    }
}

TEST_F(StepSeqLaneTest, ReadingALane)
{
    // The switch and the three steps are there to be replaced: the message read below has no
    // use_shape and more steps.
    SetParameter(lane.GetUseShape(), 1);
    Build(3);

    ZarnProtocolMessage::StepSeqLane seventy;
    for (int i = 0; i < 70; ++i)
        seventy.add_steps()->mutable_value_signed_percent()->set_value(static_cast<float>(i));
    ASSERT_TRUE(ReadBack(lane, seventy));
    EXPECT_FALSE(lane.GetUseShape().IsOn()) << "absent use_shape reads as off";
    ASSERT_EQ(lane.GetStepCount(), 64);
    EXPECT_EQ(Step(63)->GetStepValue().GetIntValue(), 63);
    // The sequence control must still point to the lane's own list after the read, and its end
    // step may go up to the last index, 64 - 1 = 63.
    EXPECT_EQ(lane.GetSequenceControl().GetStepList(), lane.GetStepList());
    EXPECT_EQ(lane.GetSequenceControl().GetEndStepIndex()->GetMaximumInt(), 63);

    EXPECT_FALSE(lane.ReadFromBuffer(std::string("\x0a\x05\x01", 3)));
    EXPECT_EQ(lane.GetStepCount(), 64) << "a message that does not parse changes nothing";

    ZarnProtocolMessage::StepSeqLane none;
    // An empty message does parse, so unlike the failed read above it removes all the steps.
    ASSERT_TRUE(ReadBack(lane, none));
    EXPECT_EQ(lane.GetStepCount(), 0);
}

TEST_F(StepSeqLaneTest, TheLaneOperationsDoNotAllocate)
{
    Build(4);
    // One step for each value mode, so that the random and the held paths are both among the
    // steps.
    for (int i = 0; i < 4; ++i)
        SetStep(i, 20 * i, i);
    Start();
    // Counting begins after the setup, which may allocate.
    Testing::AllocationCountingScope scope;
    for (int i = 0; i < 32; ++i) {
        // Each pass takes a step start, a block within the gate, the gate end and a block after
        // it.
        Advance();
        Block();
        GateEnd();
        Block();
    }
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
