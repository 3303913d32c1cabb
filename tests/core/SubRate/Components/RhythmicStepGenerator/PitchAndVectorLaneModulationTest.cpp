/*
 * Runs the pitch and vector lanes with real voices and a modulation source, then has protoc decode
 * the messages they write. Both lanes hang in the program as children while the fixture keeps
 * ownership. A test attaches a source to a step parameter, sets `source.value`, and calls
 * ApplyStep with the voice's own data and lane, since the modulated value is read at that moment.
 * Results come back through `noteVoices` for pitch and through `state` for the vector position.
 */
#include <gtest/gtest.h>

#include "SubRate/Components/RhythmicStepGenerator/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {
namespace PitchAndVectorLaneModulationTests {

// The current voice's pitch-lane term; the voices' step levels are not used.
class PitchTermVoices : public RhythmicStepGeneratorNoteVoices {
public:
    float* GetCurrentVoiceStepLevel() override { return nullptr; }
    float* GetStepLevel(Voice&) override { return nullptr; }
    // The lane writes through the returned pointer, so `current` holds the last pitch written,
    // with 65536 per semitone.
    RhythmicStepGeneratorPitchTerm GetCurrentVoicePitchTerm() override { return {&current, 60}; }

    std::int32_t current = 0;
};

// The pitch and vector lanes over real voices: modulated step parameters
// read in the voice's own lane, and the written messages as protoc shows
// them.
class PitchAndVectorLaneModulationTest : public Testing::VoiceComponentTest {
protected:
    PitchAndVectorLaneModulationTest()
    {
        program.AddChildObject(&pitch);
        program.AddChildObject(&vector);
        pitch.GetStepList()->CreateChildObjectsDirectly(0, 2);
        AddVoice(60);
        // The second voice sits in vector lane 1, so a lane index mistaken for 0 would read the
        // wrong voice's modulation.
        voice = &AddVoice(62);
        state.laneValues.noteVoices = &noteVoices;
        state.owner = &pitch;
    }
    ~PitchAndVectorLaneModulationTest() override
    {
        // Takes both lanes out while they still exist, because the program outlives these members.
        // The call assumes that they are the last two children, so nothing may be added after
        // them.
        program.RemoveChildObjects(program.GetNumChildren() - 2, 2, false);
    }

    // Must stay declared before `state`, which is constructed with its address and destroyed
    // before it.
    RhythmicStepGeneratorStepListMapPool pool;
    RhythmicStepGeneratorSubRateParams state{&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind};
    PitchTermVoices noteVoices;
    PitchLane pitch;
    VectorEGLane vector;
    Voice* voice = nullptr;
};

TEST_F(PitchAndVectorLaneModulationTest, ModulatedTransposeActsInTheVoicesLane)
{
    PitchStep& step = *pitch.GetSteps().GetStepAt(0);
    Testing::Set(step.GetTranspose(), 2);
    Modulate(step.GetTranspose(), kSourceId, 100);
    const ModulationSourceData* data = voice->GetVector();
    const int lane = voice->GetVectorLane();
    ASSERT_EQ(lane, 1);
    source.value = 0.0f;
    pitch.ApplyStep(data, lane, state);
    EXPECT_EQ(noteVoices.current, 2 * 65536);
    source.value = 0.5f;
    pitch.ApplyStep(data, lane, state);
    EXPECT_GT(noteVoices.current, 2 * 65536);
    // The modulated transpose is brought to a whole number before it becomes a pitch, so no
    // fraction of 65536 remains.
    EXPECT_EQ(noteVoices.current % 65536, 0) << "whole semitones";
    EXPECT_GT(pitch.GetSampleSelectTranspose(*voice, state, false), 2.0f);
}

TEST_F(PitchAndVectorLaneModulationTest, ModulatedPositionMovesThePoint)
{
    VectorEGStep& step = *vector.GetSteps().GetStepAt(0);
    Testing::Set(step.GetXPosition(), 10);
    Modulate(step.GetXPosition(), kSourceId, 100);
    const ModulationSourceData* data = voice->GetVector();
    const int lane = voice->GetVectorLane();
    source.value = 0.0f;
    vector.ApplyStep(nullptr, lane, state); // no source data: the plain values, joystick centred
    EXPECT_NEAR(OutputValue(state, 0, lane), 10.0f / 127.0f, 1e-6f);
    source.value = 0.5f;
    vector.ApplyStep(data, lane, state);
    // `vectorStart` is on the scale of the step parameter, while the output above is divided by
    // 127: 10 there is about 0.079 here.
    EXPECT_GT(state.vectorStart[0], 10.0f);
}

TEST_F(PitchAndVectorLaneModulationTest, WrittenLanesDecodedByProtoc)
{
    Testing::Set(pitch.GetScaleType(), 2); // "Hrmnic Maj"
    Testing::Set(pitch.GetSteps().GetStepAt(1)->GetTune(), -30);
    std::string bytes;
    ASSERT_TRUE(pitch.WriteToBuffer(bytes));
    const std::string proto = "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.proto";
    std::string text = DecodeWithProtoc(bytes, "ZarnProtocolMessage.PitchLane", proto);
    // List entry 2 is stored as 20. The nested "value" comes from the wrapper message around each
    // setting, which lets a reader tell an absent field from a zero.
    EXPECT_NE(text.find("scale_type {\n  value: 20"), std::string::npos) << text;
    EXPECT_NE(text.find("value: -30"), std::string::npos) << text;
    for (const char* field : {"use_shape {", "use_scale {", "base_key {", "step_transition_type {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;

    bytes.clear();
    ASSERT_TRUE(vector.WriteToBuffer(bytes));
    text = DecodeWithProtoc(bytes, "ZarnProtocolMessage.VectorEGLane", proto);
    // In the vector lane these two settings are left out of the message, unlike the pitch lane's
    // fields above, which appear without having been set.
    EXPECT_EQ(text.find("equal_power_enable"), std::string::npos) << text;
    EXPECT_EQ(text.find("center_value"), std::string::npos) << text;
    std::size_t steps = 0;
    // Counts the step blocks in the text by searching on from one character past the last hit. The
    // fixture makes no vector steps, so the five are the lane's own.
    for (std::size_t at = text.find("steps {"); at != std::string::npos; at = text.find("steps {", at + 1))
        ++steps;
    EXPECT_EQ(steps, 5u) << text;
}

} // namespace PitchAndVectorLaneModulationTests
} // namespace Quorvane
