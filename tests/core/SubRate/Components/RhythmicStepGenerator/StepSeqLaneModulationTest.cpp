/*
 * Tests StepSeqLane with a modulated "Step Value", played for a voice that is not in the first
 * lane of its vector, and checks the stored form of a lane as protoc prints it. The fixture hangs
 * the lane into a program and routes a source to the first step. A test then moves the source
 * between calls to Play and compares the outputs, which depend on whether the value mode reads the
 * modulation in each block or only at the step start.
 */
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"

#include <gtest/gtest.h>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {
namespace StepSeqLaneModulationTests {

// A lane in a program whose steps' "Step Value" is modulated by a source the
// test moves between blocks, played for a voice in lane 1 of its vector.
class StepSeqLaneModulationTest : public Testing::VoiceComponentTest {
protected:
    // The lane joins the program before its step is created and modulated. The source starts at 0,
    // so the step first gives its plain value of 50 percent.
    StepSeqLaneModulationTest()
    {
        program.AddChildObject(&lane);
        lane.GetStepList()->CreateChildObjectsDirectly(0, 1);
        AddVoice(60);
        // The second voice is the one played. The first takes vector lane 0, which lets a test
        // notice output written to the wrong lane.
        voice = &AddVoice(62);
        Testing::Set(lane.GetSteps().GetStepAt(0)->GetStepValue(), 50);
        Modulate(lane.GetSteps().GetStepAt(0)->GetStepValue(), kSourceId, 100);
        source.value = 0.0f;
    }
    // The lane is a member here and is destroyed before the base class, so it is taken out of the
    // program first. The call removes the last child, so nothing may be added to the program after
    // the lane.
    ~StepSeqLaneModulationTest() override { program.RemoveChildObjects(program.GetNumChildren() - 1, 1, false); }

    // Runs either a step start or one block with the voice's current modulation data, and returns
    // output 0 in the voice's own vector lane.
    float Play(bool start)
    {
        const ModulationSourceData* data = voice->GetVector();
        const int voiceLane = voice->GetVectorLane();
        if (start)
            lane.ApplyStep(data, voiceLane, state);
        else
            lane.ProcessBlock(data, voiceLane, state);
        return OutputValue(state, 0, voiceLane);
    }

    // Declared before the state, which is constructed with its address and is destroyed before it.
    RhythmicStepGeneratorStepListMapPool pool;
    RhythmicStepGeneratorSubRateParams state{&pool, RhythmicStepGeneratorSubRateParams::kStepSequencerKind};
    StepSeqLane lane;
    Voice* voice = nullptr;
};

TEST_F(StepSeqLaneModulationTest, ContinuousFollowsTheModulationAndSampleAndHoldKeepsTheStart)
{
    // The check on lane 0 further down means something only while the voice sits in another lane.
    ASSERT_EQ(voice->GetVectorLane(), 1);
    const float atStart = Play(true);
    EXPECT_FLOAT_EQ(atStart, 0.5f);
    source.value = 0.25f;
    const float moved = Play(false);
    EXPECT_GT(moved, atStart) << "Value + Continuous Mod follows block by block";
    source.value = -0.25f;
    EXPECT_LT(Play(false), atStart);
    EXPECT_EQ(OutputValue(state, 0, 0), 0.0f) << "written in the voice's own lane";

    Testing::Set(lane.GetSteps().GetStepAt(0)->GetValueMode(), StepSeqStep::kValueSampleHold);
    source.value = 0.25f;
    // The step start takes the source at 0.25, so it gives the same value as the continuous mode
    // did with that source.
    EXPECT_FLOAT_EQ(Play(true), moved);
    source.value = -0.25f;
    EXPECT_FLOAT_EQ(Play(false), moved) << "Value + S & H Mod holds the value of the step start";
}

// protoc shows the stored value mode as the list position: "Value * Random +"
// under the name of 2 and "Value + S & H Mod" under the name of 3.
TEST_F(StepSeqLaneModulationTest, AWrittenLaneDecodedByProtoc)
{
    // A separate lane outside the program, so the fixture's modulation has no part in the bytes.
    StepSeqLane written;
    written.GetStepList()->CreateChildObjectsDirectly(0, 2);
    Testing::Set(written.GetSteps().GetStepAt(0)->GetValueMode(), StepSeqStep::kValueRandomUnipolar);
    Testing::Set(written.GetSteps().GetStepAt(1)->GetValueMode(), StepSeqStep::kValueSampleHold);
    Testing::Set(written.GetSteps().GetStepAt(1)->GetStepValue(), -25);
    std::string bytes;
    ASSERT_TRUE(written.WriteToBuffer(bytes));
    const std::string text = DecodeWithProtoc(bytes, "ZarnProtocolMessage.StepSeqLane",
                                              "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.proto");
    const std::size_t first = text.find("value_mode: VALUE_MODE_SAMPLE_HOLD");
    const std::size_t second = text.find("value_mode: VALUE_MODE_RANDOM_UNIPOLAR");
    // Both finds must succeed before the order is compared: npos is the largest value, so a
    // missing second name would pass the comparison.
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    // The value is stored as a signed percent and not as the fraction -0.25.
    EXPECT_NE(text.find("value: -25"), std::string::npos) << text;
    // The use_shape field is written even though the test never switches it on.
    EXPECT_NE(text.find("use_shape {"), std::string::npos) << text;
}

} // namespace StepSeqLaneModulationTests
} // namespace Quorvane
