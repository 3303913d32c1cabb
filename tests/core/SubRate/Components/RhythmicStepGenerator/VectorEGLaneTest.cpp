/*
 * Checks a lane that moves a point through a list of x/y positions and writes x, -x, y and -y,
 * scaled by 1/127, to its even outputs. Starting or jumping sets the point a glide begins from and
 * the step it heads for; each block then places the point between the two by the gate progress in
 * the state and adds the joystick from the channel values. The tests therefore follow one order:
 * lay out the points, start the lane, set the gate and run a block. Further tests cover joint
 * stepping, the stored form, the lane kind entries and allocation.
 */
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"

#include <gtest/gtest.h>

#include <memory>

#include "SubRate/Components/RhythmicStepGenerator/FixedModPitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "TestSupport/AllocationCounter.h"
#include "ValueLaneTestSupport.h"

// The tests write and check the retired `equal_power_enable` field on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace Quorvane {
namespace {

using Testing::SetParameter;

class VectorEGLaneTest : public Testing::ValueLaneTest<VectorEGLane> {
protected:
    // 64 is the joystick's centre and adds nothing, so tests that leave it alone see the steps'
    // positions by themselves.
    VectorEGLaneTest() { Joystick(64.0, 64.0); }
    // The lane starts with its five steps; `count` steps in all.
    void Points(std::initializer_list<std::pair<int, int>> points)
    {
        const int count = static_cast<int>(points.size());
        // The default steps have to go first, because Build adds `count` steps to those present
        // and sets the end of the sequence and the loop to count - 1. As the loop covers the whole
        // list, a single point has itself as next step and stays put.
        lane.GetStepList()->DeleteChildObject(0, lane.GetStepList()->GetNumChildren(), Object::DIRECT);
        Build(count);
        int i = 0;
        for (const auto& [x, y] : points) {
            SetParameter(Step(i)->GetXPosition(), x);
            SetParameter(Step(i)->GetYPosition(), y);
            ++i;
        }
    }
    // The lane turns a joystick value v into (v - 64) × 2.0158732, so that 127 gives about 127 on
    // the scale of the step positions.
    void Joystick(double x, double y)
    {
        channel.highResolution[ChannelValues::GetHighResolutionIndex(16)] = x;
        channel.highResolution[ChannelValues::GetHighResolutionIndex(17)] = y;
    }
    // Unlike the base's Start, this hands over the channel values, without which the joystick
    // would have no effect.
    void StartWith() { lane.StartLane(&channel, 0, state, false, 0); }
    // The gate progress places the point: 0 is where the glide begins, 1 is the next step's
    // position.
    void BlockAt(float gate)
    {
        state.timing.gateProgress = gate;
        lane.ProcessBlock(&channel, 0, state);
    }
    float X() { return Output(0); }
    float XMinus() { return Output(2); }
    float Y() { return Output(4); }
    float YMinus() { return Output(6); }

    ChannelValues channel;
};

TEST_F(VectorEGLaneTest, NewLaneHasFiveCentredSteps)
{
    EXPECT_EQ(lane.GetLaneName(), "Vector EG Lane ");
    ASSERT_EQ(lane.GetStepCount(), VectorEGLane::kDefaultStepCount);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Step(i)->GetXPosition().GetIntValue(), 0);
        EXPECT_EQ(Step(i)->GetYPosition().GetIntValue(), 0);
    }
    EXPECT_EQ(Step(0)->GetXPosition().GetParameterDescriptor()->GetMinimumInt(), -127);
    EXPECT_EQ(Step(0)->GetXPosition().GetParameterDescriptor()->GetMaximumInt(), 127);
}

// From -127 to 127 the halfway point is 0. The start itself already writes the first position,
// -127/127 = -1, before a block has run.
TEST_F(VectorEGLaneTest, GlidesWithTheGateTowardTheNextPoint)
{
    Points({{-127, 0}, {127, 0}});
    StartWith();
    EXPECT_FLOAT_EQ(X(), -1.0f);
    EXPECT_FLOAT_EQ(XMinus(), 1.0f);
    BlockAt(0.5f);
    EXPECT_NEAR(X(), 0.0f, 1e-6f);
    BlockAt(1.0f);
    EXPECT_FLOAT_EQ(X(), 1.0f);
    EXPECT_FLOAT_EQ(XMinus(), -1.0f);
    EXPECT_FLOAT_EQ(Y(), 0.0f);
    EXPECT_FLOAT_EQ(YMinus(), 0.0f);
    for (int odd : {1, 3, 5, 7})
        EXPECT_EQ(Output(odd), 0.0f);
    // A gate that ended halfway keeps the point at the next step's position.
    BlockAt(1.0f);
    EXPECT_FLOAT_EQ(X(), 1.0f);
}

// The joystick's share is added to the step's position, then the sum is held within ±127 and
// scaled. For joystick 96 and step -20: 32 × 2.0158732 = 64.51, less 20 is 44.51, and divided by
// 127 about 0.35.
TEST_F(VectorEGLaneTest, JoystickAddsOnTop)
{
    struct Case {
        double joystickX;
        int stepX;
        float x;
    };
    const Case cases[] = {
        {64.0, 0, 0.0f},
        {0.0, 0, -1.0f},      // −127.00001: clamped to −1
        {1.0, 0, -1.0f},      // (1 − 64) × 2.0158732 is just beyond −127 as well
        {2.0, 0, -62.0f * 2.0158732f * 0.007874016f},
        {127.0, 127, 1.0f},   // 254: clamped
        {127.0, 0, 127.00000f * 0.007874016f},
        {96.0, -20, (32.0f * 2.0158732f - 20.0f) * 0.007874016f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joystickX);
        Points({{c.stepX, 50}});
        Joystick(c.joystickX, 64.0);
        // Points has just replaced the steps, so the record left by the case before is cleared
        // ahead of the start.
        state.ResetSequenceRecords();
        StartWith();
        EXPECT_NEAR(X(), c.x, 1e-5f);
        EXPECT_NEAR(XMinus(), -c.x, 1e-5f);
        EXPECT_NEAR(Y(), 50.0f / 127.0f, 1e-6f);
    }
    // Without channel values the joystick counts as centred.
    Points({{-64, 0}});
    lane.StartLane(nullptr, 0, state, true, 0);
    // The channel still holds the last case's joystick of 96, so the plain -64/127 shows that it
    // was not read.
    EXPECT_NEAR(X(), -64.0f / 127.0f, 1e-6f);
}

// Stepping several voice lanes at once writes what stepping them one by one
// writes, for every output of every lane, with and without a next step.
TEST_F(VectorEGLaneTest, SteppingLanesTogetherWritesWhatLaneByLaneWrites)
{
    Points({{-100, 40}, {90, -70}, {10, 127}});
    Joystick(80.0, 20.0);
    StartWith();
    for (const std::uint32_t lanes : {0xFu, 0x5u, 0x8u}) {
        for (const float gate : {0.0f, 0.37f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << lanes << " " << gate);
            state.timing.gateProgress = gate;
            lane.ProcessBlockLanes(&channel, lanes, state);
            // Both ways write to the same state, so the joint results are copied before the single
            // steps overwrite them. This relies on a block leaving the glide's start and next step
            // as they are.
            float together[8][4];
            for (int value = 0; value < 8; ++value)
                for (int voiceLane = 0; voiceLane < 4; ++voiceLane)
                    together[value][voiceLane] = Output(value, voiceLane);
            for (int voiceLane = 0; voiceLane < 4; ++voiceLane) {
                if ((lanes & (1u << voiceLane)) != 0)
                    lane.ProcessBlock(&channel, voiceLane, state);
            }
            for (int value = 0; value < 8; ++value)
                for (int voiceLane = 0; voiceLane < 4; ++voiceLane)
                    EXPECT_EQ(together[value][voiceLane], Output(value, voiceLane)) << value << " " << voiceLane;
        }
    }
    // No next step: the joystick alone.
    lane.GetRecord(state).spare[0] = 99;
    lane.ProcessBlockLanes(&channel, 0xFu, state);
    const float x = Output(0, 3);
    lane.ProcessBlock(&channel, 3, state);
    EXPECT_EQ(x, Output(0, 3));
}

// A jump to the end step does not move the point at once: the present position becomes the glide's
// start and the end step its target. Here x goes from 50 to -100, passing -25 at half gate, and y
// from 0 to 50, passing 25.
TEST_F(VectorEGLaneTest, ReleaseJumpGlidesFromWhereThePointIs)
{
    Points({{0, 0}, {100, 0}, {-100, 50}});
    StartWith();
    BlockAt(0.5f);
    EXPECT_NEAR(X(), 50.0f / 127.0f, 1e-6f);
    lane.SetCurrentStep(&channel, 0, state, 2); // the end step
    EXPECT_EQ(lane.GetRecord(state).step, 2);
    // The current and the next step are the same here, so the glide heads for the end step and not
    // for the one the loop would bring after it.
    EXPECT_EQ(VectorEGLane::GetNextStep(lane.GetRecord(state)), 2);
    EXPECT_FLOAT_EQ(state.vectorStart[0], 50.0f);
    EXPECT_FLOAT_EQ(state.vectorStart[1], 0.0f);
    BlockAt(0.0f);
    EXPECT_NEAR(X(), 50.0f / 127.0f, 1e-6f);
    BlockAt(0.5f);
    EXPECT_NEAR(X(), -25.0f / 127.0f, 1e-6f);
    EXPECT_NEAR(Y(), 25.0f / 127.0f, 1e-6f);
    BlockAt(1.0f);
    EXPECT_NEAR(X(), -100.0f / 127.0f, 1e-6f);
    EXPECT_NEAR(Y(), 50.0f / 127.0f, 1e-6f);
}

// Step 1 is not the end step, so in contrast to a release jump the point is there at once, x =
// 100/127, and the glide after it heads for step 2.
TEST_F(VectorEGLaneTest, SettingAnotherStepJumpsToIt)
{
    Points({{0, 0}, {100, 0}, {-100, 50}});
    StartWith();
    lane.SetCurrentStep(&channel, 0, state, 1);
    EXPECT_NEAR(X(), 100.0f / 127.0f, 1e-6f);
    EXPECT_EQ(VectorEGLane::GetNextStep(lane.GetRecord(state)), 2);
}

TEST_F(VectorEGLaneTest, WithoutANextStepOnlyTheJoystick)
{
    Points({{90, 90}});
    StartWith();
    // Step 7 does not exist in a list of one. The step's own 90 then drops out of the result,
    // leaving x = 32 × 2.0158732 / 127, about 0.51, and y = 0.
    lane.GetRecord(state).spare[0] = 7;
    Joystick(96.0, 64.0);
    BlockAt(0.5f);
    EXPECT_NEAR(X(), 32.0f * 2.0158732f * 0.007874016f, 1e-6f);
    EXPECT_FLOAT_EQ(Y(), 0.0f);
    VectorEGLane empty;
    // A lane without steps has to survive a start and a block too, and gives the same
    // joystick-only result.
    empty.GetStepList()->DeleteChildObject(0, 5, Object::DIRECT);
    empty.StartLane(&channel, 0, state, true, 0);
    empty.ProcessBlock(&channel, 0, state);
    EXPECT_NEAR(X(), 32.0f * 2.0158732f * 0.007874016f, 1e-6f);
}

TEST_F(VectorEGLaneTest, StoredForm)
{
    Points({{-127, 3}, {40, -90}});
    SetParameter(Step(1)->GetProbability(), 60);
    VectorEGLane::Message written;
    lane.WriteToMessage(written);
    ASSERT_EQ(written.steps_size(), 2);
    EXPECT_EQ(written.steps(0).x_position().value(), -127);
    EXPECT_EQ(written.steps(1).y_position().value(), -90);
    EXPECT_FLOAT_EQ(written.steps(1).probability_unsigned_percent().value(), 60.0f);
    // The fields for equal power and the centre value exist in the message but are not written by
    // the lane.
    EXPECT_FALSE(written.has_equal_power_enable());
    EXPECT_FALSE(written.has_xplus_center_value());

    // A stored list replaces the default one whatever its length: no stored steps leave the lane
    // with none, not with five, and 70 are cut to 64.
    struct Case {
        const char* what;
        int stored;
        int steps;
    };
    const Case cases[] = {{"no steps", 0, 0}, {"three steps", 3, 3}, {"capped at 64", 70, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VectorEGLane::Message message;
        message.mutable_equal_power_enable()->set_value(true);
        message.mutable_xplus_center_value()->set_value(12);
        for (int i = 0; i < c.stored; ++i) {
            auto* step = message.add_steps();
            if (i == 1)
                step->mutable_x_position()->set_value(-5);
        }
        VectorEGLane target;
        // Marks the old first step. Reading 100 from it afterwards proves that the step was made
        // anew and not filled in over the old one.
        SetParameter(target.GetSteps().GetStepAt(0)->GetProbability(), 10);
        ASSERT_TRUE(ReadBack(target, message));
        ASSERT_EQ(target.GetStepCount(), c.steps);
        if (c.steps > 1) {
            EXPECT_EQ(target.GetSteps().GetStepAt(1)->GetXPosition().GetIntValue(), -5);
            EXPECT_EQ(target.GetSteps().GetStepAt(0)->GetProbability().GetIntValue(), 100); // a new step
        }
        // Writing the lane again shows that the two fields set in the message above were not
        // carried through.
        VectorEGLane::Message again;
        target.WriteToMessage(again);
        EXPECT_FALSE(again.has_equal_power_enable());
        EXPECT_FALSE(again.has_xplus_center_value());
    }
}

// The entries the lane table takes for kinds 4, 6 and 10 make, write and
// read these lanes through their cases of the slot message.
TEST_F(VectorEGLaneTest, LaneKindEntriesOfThePitchAndVectorLanes)
{
    using Slot = ZarnProtocolMessage::RhythmicStepGeneratorLane;
    struct Case {
        RhythmicStepGeneratorLaneKind kind;
        Slot::LaneCase laneCase;
        const char* name;
    };
    const Case cases[] = {
        {MakeLaneKind<PitchLane, PitchLane::Message, Slot::kPitch, &Slot::mutable_pitch, &Slot::pitch>(),
         Slot::kPitch, "Pitch Lane "},
        {MakeLaneKind<VectorEGLane, VectorEGLane::Message, Slot::kVectorEg, &Slot::mutable_vector_eg,
                      &Slot::vector_eg>(),
         Slot::kVectorEg, "Vector EG Lane "},
        {MakeLaneKind<FixedModPitchLane, FixedModPitchLane::Message, Slot::kFixedModPitch,
                      &Slot::mutable_fixed_mod_pitch, &Slot::fixed_mod_pitch>(),
         Slot::kFixedModPitch, "Fixed Mod Pitch Lane "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument of create becomes the lane's state index. The pointer returned is
        // owned by the caller.
        std::unique_ptr<RhythmicStepGeneratorLaneBase> made(c.kind.create(3, false));
        EXPECT_EQ(made->GetLaneName(), c.name);
        EXPECT_EQ(made->GetStateIndex(), 3);
        Slot message;
        c.kind.write(*made, message);
        EXPECT_EQ(message.lane_case(), c.laneCase);
        // Reads back the message just written, so write and read have to use the same case of the
        // slot.
        c.kind.read(*made, message);
    }
}

TEST_F(VectorEGLaneTest, LaneOperationsDoNotAllocate)
{
    Points({{-127, 0}, {127, 60}, {0, -60}, {20, 20}});
    StartWith();
    // Opened after the points and the start, so the work of building the lane is not counted.
    Testing::AllocationCountingScope scope;
    for (int i = 0; i < 32; ++i) {
        lane.AdvanceStep(&channel, 0, state);
        // i & 3 takes the gate through 0, 0.25, 0.5 and 0.75 while the 32 advances run well past
        // the four steps and so through the loop.
        BlockAt(0.25f * static_cast<float>(i & 3));
    }
    lane.SetCurrentStep(&channel, 0, state, 3);
    BlockAt(0.5f);
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
