/*
 * Checks a lane that turns a step's volume, held in tenths of a decibel, into a gain and writes it
 * to a level of the note's voices. A step start writes the gain, a gate end writes 0, and with
 * "Use Shape" on each block writes the gain times the shape factor from the state. Starting a
 * voice goes another way: it returns the gain and writes it to that voice's own level. The state
 * reaches the voices through a pointer that can be null, and the voices can in turn return no
 * level.
 */
#include "SubRate/Components/RhythmicStepGenerator/VolumeLane.h"

#include <gtest/gtest.h>

#include "Engine/Voice/Voice.h"
#include "TestSupport/AllocationCounter.h"
#include "ValueLaneTestSupport.h"

namespace Quorvane {
namespace {

using Testing::SetParameter;

class VolumeLaneTest : public Testing::ValueLaneTest<VolumeLane> {
protected:
    // The lane finds the voices through the state, so they are wired up before a test starts the
    // lane.
    VolumeLaneTest() { state.laneValues.noteVoices = &voices; }
    void SetVolume(int index, int tenths) { SetParameter(Step(index)->GetVolume(), tenths); }

    // Its levels begin at -1, which no gain can be, so a level still at -1 was not written.
    Testing::FakeNoteVoices voices;
};

TEST_F(VolumeLaneTest, ChildrenAndDefaults)
{
    ASSERT_EQ(lane.GetNumChildren(), 3);
    EXPECT_STREQ(lane.GetChildObject(2)->GetName(), "Use Shape");
    EXPECT_FALSE(lane.GetUseShape().IsOn());
    EXPECT_EQ(lane.GetLaneName(), "Volume Lane ");
    Build(1);
    ASSERT_EQ(Step(0)->GetNumChildren(), 2);
    EXPECT_STREQ(Step(0)->GetChildObject(1)->GetName(), "Volume");
    EXPECT_EQ(Step(0)->GetVolume().GetIntValue(), 0);
    EXPECT_EQ(Step(0)->GetVolume().GetParameterDescriptor()->GetMaximumInt(), 60);
    // The range is -85.0 to +6.0 dB, with the lowest value standing for silence.
    EXPECT_EQ(Step(0)->GetVolume().GetParameterDescriptor()->GetMinimumInt(), -850);
}

// The gain is 10^(tenths / 200): -60 is -6 dB and gives 0.501187. At -849 the formula still holds,
// but -850 is exactly 0; the tolerance scales with the gain and so allows no error there.
TEST_F(VolumeLaneTest, StepGains)
{
    struct Case {
        int tenths;
        float gain;
    };
    const Case cases[] = {{0, 1.0f}, {-60, 0.501187f}, {60, 1.995262f}, {-200, 0.1f}, {-849, 5.6885e-5f}, {-850, 0.0f}};
    Build(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tenths);
        SetVolume(0, c.tenths);
        voices.currentLevel = -1.0f;
        lane.ApplyStep(nullptr, 0, state);
        EXPECT_NEAR(voices.currentLevel, c.gain, c.gain * 1e-4f);
    }
}

// Without the shape a block writes nothing, so the 0 from the gate end lasts until the next step
// start.
TEST_F(VolumeLaneTest, WithoutUseShapeTheGateEndSilences)
{
    Build(2);
    SetVolume(0, 0);
    SetVolume(1, -60);
    Start();
    EXPECT_FLOAT_EQ(voices.currentLevel, 1.0f);
    Block();
    EXPECT_FLOAT_EQ(voices.currentLevel, 1.0f) << "the level stays as the step start set it";
    GateEnd();
    EXPECT_EQ(voices.currentLevel, 0.0f);
    Block();
    EXPECT_EQ(voices.currentLevel, 0.0f);
    Advance();
    EXPECT_NEAR(voices.currentLevel, 0.501187f, 1e-5f);
}

TEST_F(VolumeLaneTest, WithUseShapeTheLevelFollowsTheShapeFactor)
{
    Build(1);
    SetVolume(0, 60);
    SetParameter(lane.GetUseShape(), 1);
    Start();
    for (float factor : {0.0f, 0.25f, 1.0f, 0.5f}) {
        state.laneValues.shapeFactor = factor;
        Block();
        EXPECT_NEAR(voices.currentLevel, factor * 1.995262f, 1e-4f);
    }
    GateEnd();
    // The gate end writes 0 in this mode too, but the next block works the level out again from
    // the factor still in the state: 0.5 × 1.995262, about 0.998.
    EXPECT_EQ(voices.currentLevel, 0.0f);
    Block();
    EXPECT_NEAR(voices.currentLevel, 0.5f * 1.995262f, 1e-4f) << "the gate end does not silence";
}

TEST_F(VolumeLaneTest, CopyFromMasterSetsTheStepLevel)
{
    Build(2);
    SetVolume(1, -200);
    // The step is set by hand: the copy takes the gain of the step the record already names, here
    // -20 dB, or 0.1.
    state.records[0].step = 1;
    lane.CopyFromMaster(nullptr, 0, state);
    EXPECT_NEAR(voices.currentLevel, 0.1f, 1e-6f);
}

// The input of 0.625 comes back only from an empty lane. With steps the result is the step's gain,
// and the first call marks the record as started.
TEST_F(VolumeLaneTest, StartVoice)
{
    Voice voice;
    EXPECT_EQ(lane.StartVoice(voice, state, 0.625f), 0.625f) << "an empty lane hands its input on";
    EXPECT_EQ(voices.preparedLevel, -1.0f);

    Build(2);
    SetVolume(0, -60);
    EXPECT_NEAR(lane.StartVoice(voice, state, 0.625f), 0.501187f, 1e-5f);
    EXPECT_NEAR(voices.preparedLevel, 0.501187f, 1e-5f);
    EXPECT_EQ(state.records[0].started, 1);

    state.records[0].step = 1;
    EXPECT_FLOAT_EQ(lane.StartVoice(voice, state, 0.625f), 1.0f) << "a started record keeps its step";

    voices.withAmplitude = false;
    // With no level to write to, the result is 0 and not the step's gain.
    EXPECT_EQ(lane.StartVoice(voice, state, 0.625f), 0.0f);
}

// Covers both ways of having no level, a null voices pointer and voices that return null. Neither
// may be dereferenced, and the level keeps its initial -1.
TEST_F(VolumeLaneTest, StatesWithoutVoicesAreLeftAlone)
{
    Build(1);
    state.laneValues.noteVoices = nullptr;
    SetParameter(lane.GetUseShape(), 1);
    Start();
    Block();
    GateEnd();
    Voice voice;
    EXPECT_EQ(lane.StartVoice(voice, state, 0.5f), 0.0f);
    state.laneValues.noteVoices = &voices;
    voices.withAmplitude = false;
    Start();
    Block();
    GateEnd();
    EXPECT_EQ(voices.currentLevel, -1.0f);
}

// Messages hold decibels as a float and the lane holds tenths within its range, so 7.5 would be 75
// and is held at 60, while -90 would be -900 and becomes -850.
TEST_F(VolumeLaneTest, StoredForms)
{
    struct Case {
        const char* name;
        bool present;
        float db;
        int expected;
    };
    const Case cases[] = {
        {"absent reads 0 dB", false, 0.0f, 0},
        {"-1000 is minus infinity", true, -1000.0f, -850},
        {"-90 is minus infinity", true, -90.0f, -850},
        {"7.5 is held at +6.0", true, 7.5f, 60},
        {"-6.0", true, -6.0f, -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZarnProtocolMessage::VolumeLane message;
        auto* step = message.add_steps();
        if (c.present)
            step->mutable_volume_db()->set_value(c.db);
        ASSERT_TRUE(ReadBack(lane, message));
        ASSERT_EQ(lane.GetStepCount(), 1);
        EXPECT_EQ(Step(0)->GetVolume().GetIntValue(), c.expected);
        EXPECT_EQ(Step(0)->GetProbability().GetIntValue(), 100);
    }

    SetVolume(0, -850);
    SetParameter(lane.GetUseShape(), 1);
    ZarnProtocolMessage::VolumeLane written;
    lane.WriteToMessage(written);
    EXPECT_TRUE(written.use_shape().value());
    ASSERT_EQ(written.steps_size(), 1);
    // Silence is written as -1000 dB and not as -85, matching the first of the silent values read
    // above.
    EXPECT_EQ(written.steps(0).volume_db().value(), -1000.0f);
    EXPECT_TRUE(written.steps(0).has_probability_unsigned_percent());

    ZarnProtocolMessage::VolumeLane seventy;
    for (int i = 0; i < 70; ++i)
        seventy.add_steps()->mutable_volume_db()->set_value(-0.1f * static_cast<float>(i));
    ASSERT_TRUE(ReadBack(lane, seventy));
    // The shape was switched on before; a message without the field turns it off again.
    EXPECT_FALSE(lane.GetUseShape().IsOn());
    ASSERT_EQ(lane.GetStepCount(), 64);
    // Step 63 was stored as -6.3 dB, so the first 64 of the 70 steps are the ones kept.
    EXPECT_EQ(Step(63)->GetVolume().GetIntValue(), -63);
}

TEST_F(VolumeLaneTest, TheLaneOperationsDoNotAllocate)
{
    Build(3);
    SetParameter(lane.GetUseShape(), 1);
    Start();
    Voice voice;
    // The voice is made before counting starts, so its construction does not count.
    Testing::AllocationCountingScope scope;
    for (int i = 0; i < 32; ++i) {
        Advance();
        Block();
        GateEnd();
        lane.StartVoice(voice, state, 1.0f);
    }
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
