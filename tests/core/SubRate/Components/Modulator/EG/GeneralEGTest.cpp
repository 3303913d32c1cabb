/*
 * Checks the general envelope's parameters, its exchange with protocol messages and the models
 * that registration makes. Most message tests write one envelope out, alter the message where
 * needed and read it into an envelope, then compare the parameters. Two of them go on to run a
 * lane, to show how an envelope behaves after reading an incomplete message. The parameters are in
 * steps and whole percent while the messages carry seconds and floats, so a round trip also
 * exercises the conversions.
 */
#include "SubRate/Components/Modulator/EG/GeneralEG.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SubRate/Components/Modulator/EG/AdsrEG.h"
#include "SubRate/Components/Modulator/EG/RegisterEGModulators.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "core/SubRate/Components/Modulator/EG/EGTestSupport.h"

namespace Quorvane {
namespace GeneralEGTests {

using Testing::EGTestBase;
using Testing::Int;

// Group indices for GetTime, GetCurve and GetLevel, in the order of the message's stages. With the
// values of Shape, D reads 150 steps (the second stage) and R reads 300 (the fourth).
constexpr int A = EGBase::kAttackGroup;
constexpr int D = EGBase::kDecayGroup;
constexpr int S = EGBase::kSlopeGroup;
constexpr int R = EGBase::kReleaseGroup;

// Keeps the order of the children, so comparing the result checks their order as well as their
// names.
std::vector<std::string> ChildNames(Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChildObject(i)->GetName());
    return names;
}

class GeneralEGTest : public EGTestBase {
protected:
    // Runs one step per block; the final argument gives the trigger its at-note-on switch, as for
    // a voice slot.
    GeneralEG eg{&sources, 1, true};

    // A shape that differs from the defaults in every value.
    void Shape(GeneralEG& target)
    {
        Set(target.GetStartLevelParameter(), -10);
        // Gives times of 75, 150, 225 and 300 steps (0.1 to 0.4 s), curves 1 to 4 and levels -30,
        // -10, 10 and 30. No two groups share a value, so swapped stages would show.
        for (int g = 0; g < 4; ++g) {
            Set(target.GetTime(g), 75 * (g + 1));
            Set(target.GetCurve(g), g + 1);
            Set(target.GetLevel(g), 20 * g - 30);
        }
    }
};

TEST_F(GeneralEGTest, ChildrenAndDefaults)
{
    EXPECT_EQ(ChildNames(eg), (std::vector<std::string>{"Trigger", "Start Level", "Attack Time", "Attack Curve",
                                                        "Attack Level", "Decay Time", "Decay Curve", "Break Level",
                                                        "Slope Time", "Slope Curve", "Sustain Level", "Release Time",
                                                        "Release Curve", "Release Level"}));
    // The last argument leaves Release Level out of the children, 13 in place of 14, and the third
    // drops the trigger's at-note-on switch.
    GeneralEG without(&sources, 1, false, "EG", true, false);
    EXPECT_EQ(without.GetNumChildren(), 13);
    EXPECT_EQ(ChildNames(without.GetTrigger()).size(), 2u);
    // Times are in steps: 750 is one second and 38 about 0.05 s. With no attack time the default
    // shape begins at 100 % and decays to 0.
    const int times[4] = {0, 750, 750, 38};
    const int curves[4] = {0, 6, 6, 6};
    const int levels[4] = {100, 0, 0, 0};
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(eg.GetTime(g).GetIntValue(), times[g]) << g;
        EXPECT_EQ(eg.GetCurve(g).GetIntValue(), curves[g]) << g;
        EXPECT_EQ(eg.GetLevel(g).GetIntValue(), levels[g]) << g;
    }
    EXPECT_EQ(eg.GetStartLevelParameter().GetIntValue(), 0);
    EXPECT_STREQ(eg.GetTypeName(), "EG");
    EXPECT_STREQ(eg.GetDisplayName(), "EG");
    EXPECT_STREQ(eg.GetStorageTypeName(), "EG");
    EXPECT_EQ(eg.GetFixedCost(), 900u);
    EXPECT_EQ(eg.GetSourceCategory(), kSourceCategoryEG);
    EXPECT_TRUE(eg.HasOutput(0));
    EXPECT_FALSE(eg.HasOutput(1));
}

TEST_F(GeneralEGTest, AFullMessageRoundTrips)
{
    Shape(eg);
    ZarnProtocolMessage::EG message;
    eg.WriteToMessage(message);
    ASSERT_EQ(message.stage_size(), 4);
    EXPECT_FLOAT_EQ(message.start_level_signed_percent().value(), -10.0f);
    // The second stage has 150 steps, and 150 / 750 is 0.2 s.
    EXPECT_FLOAT_EQ(message.stage(1).time_seconds().value(), 0.2f);
    EXPECT_FLOAT_EQ(message.stage(2).curve().value(), 3.0f);
    EXPECT_FLOAT_EQ(message.stage(3).level_signed_percent().value(), 30.0f);
    GeneralEG copy(&sources, 1, true);
    copy.ReadFromMessage(message);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(copy.GetTime(g).GetIntValue(), 75 * (g + 1)) << g;
        EXPECT_EQ(copy.GetCurve(g).GetIntValue(), g + 1) << g;
        EXPECT_EQ(copy.GetLevel(g).GetIntValue(), 20 * g - 30) << g;
    }
    EXPECT_EQ(copy.GetStartLevelParameter().GetIntValue(), -10);
    // Writing again into a used message keeps four entries.
    copy.WriteToMessage(message);
    EXPECT_EQ(message.stage_size(), 4);
}

TEST_F(GeneralEGTest, AShortMessageClearsTheStagesItLeavesOut)
{
    Shape(eg);
    ZarnProtocolMessage::EG message;
    eg.WriteToMessage(message);
    // Removes two entries starting at index 2, which are Slope and Release; Attack and Decay
    // remain.
    message.mutable_stage()->DeleteSubrange(2, 2);
    GeneralEG copy(&sources, 1, true);
    // The target starts with non-zero values in the groups the message lacks, so the zeros below
    // can come only from the read.
    Shape(copy);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetTime(D).GetIntValue(), 150);
    EXPECT_EQ(copy.GetLevel(D).GetIntValue(), -10);
    for (int g : {S, R}) {
        EXPECT_EQ(copy.GetTime(g).GetIntValue(), 0) << g;
        EXPECT_EQ(copy.GetCurve(g).GetIntValue(), 0) << g;
        EXPECT_EQ(copy.GetLevel(g).GetIntValue(), 0) << g;
    }
    // After Decay the envelope passes Slope in one step to a sustain of 0.
    EGSubRateParams& p = Build(copy);
    // Set before the restart, because a lane with neither a source nor this switch does not start.
    Set(copy.GetTrigger().GetAtNoteOn(), 1);
    copy.RestartLane(channel, p, 0);
    // 75 attack steps and 150 decay steps leave the lane at the entry to Slope, whose cleared time
    // of 0 lets the next step end it.
    Steps(copy, p, 75 + 150);
    EXPECT_EQ(p.stage[0], EGBase::kSlope);
    Step(copy, p);
    EXPECT_EQ(p.stage[0], EGBase::kSustain);
    EXPECT_EQ(p.outputs[0].value[0], 0.0f);
}

TEST_F(GeneralEGTest, ALongMessageUsesItsFirstFourStages)
{
    Shape(eg);
    ZarnProtocolMessage::EG message;
    eg.WriteToMessage(message);
    // Five seconds would be 3750 steps, so a surplus stage taken for the release would not read as
    // 300.
    for (int extra = 0; extra < 2; ++extra)
        message.add_stage()->mutable_time_seconds()->set_value(5.0f);
    GeneralEG copy(&sources, 1, true);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetTime(R).GetIntValue(), 300);
    copy.WriteToMessage(message);
    EXPECT_EQ(message.stage_size(), 6);  // the same message, its own four rewritten
    // An empty message gets four stages, which shows that the envelope did not keep the two extra
    // ones.
    ZarnProtocolMessage::EG fresh;
    copy.WriteToMessage(fresh);
    EXPECT_EQ(fresh.stage_size(), 4);
}

TEST_F(GeneralEGTest, ATriggerlessMessageLeavesNoSourceAndAtNoteOnOff)
{
    // Selects a source first, so that finding none after the read proves it was cleared.
    UseSourceTrigger(eg);
    ZarnProtocolMessage::EG message;
    eg.WriteToMessage(message);
    message.clear_trigger();
    eg.ReadFromMessage(message);
    EXPECT_EQ(eg.GetTrigger().GetAtNoteOn().GetIntValue(), 0);
    EXPECT_EQ(eg.GetTrigger().GetSource().GetSourceId(), 0);
    // The threshold also goes to 0, not back to the default of 50 %.
    EXPECT_EQ(eg.GetTrigger().GetThresholdParameter().GetIntValue(), 0);
    // With no source the lane never starts.
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    EXPECT_FALSE(p.IsRunning(0));
}

TEST_F(GeneralEGTest, WithoutReleaseLevelAsAChildItIsNeitherWrittenNorRead)
{
    GeneralEG without(&sources, 1, false, "EG", true, false);
    // The level can still be set when it is not a child. A non-default 40 makes its absence from
    // the message meaningful.
    Set(without.GetLevel(R), 40);
    ZarnProtocolMessage::EG message;
    without.WriteToMessage(message);
    ASSERT_EQ(message.stage_size(), 4);
    EXPECT_FALSE(message.stage(3).has_level_signed_percent());
    message.mutable_stage(3)->mutable_level_signed_percent()->set_value(70.0f);
    without.ReadFromMessage(message);
    // Neither the 70 in the message nor the earlier 40 survives: reading resets the level to 0.
    EXPECT_EQ(without.GetLevel(R).GetIntValue(), 0);
}

// The schema folders of the source tree, beside the tests.
using TestSupport::SourceRoot;

TEST_F(GeneralEGTest, AWrittenEnvelopeDecodesWithTheSchemaTool)
{
    ZarnProtocolMessage::Modulator slot;
    eg.WriteToModulatorMessage(slot);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "eg-modulator-test.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool opens it.
    std::ofstream(file, std::ios::binary) << slot.SerializeAsString();
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--decode=ZarnProtocolMessage.Modulator", "SubRate/Components/Modulator/Modulator.proto"},
                             file.string(), false)
            .Transcript();
    std::filesystem::remove(file);
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
    // Times in seconds, levels in percent and curves as floats; the voice
    // trigger writes its at-note-on switch.
    for (const char* expected :
         {"eg {\n", "    level_signed_percent {\n      value: 100\n", "    time_seconds {\n      value: 1\n",
          "    curve {\n      value: 6\n", "      value: 0.0506666675\n",
          "  trigger {\n    trigger_at_note_on {\n      value: true\n",
          "    threshold_signed_percent {\n      value: 50\n"})
        EXPECT_NE(decoded.find(expected), std::string::npos) << expected << "\n" << decoded;
    // Finding a text once says nothing about how often it occurs, so the stages are counted,
    // resuming one character past each hit.
    std::size_t stages = 0;
    for (std::size_t at = decoded.find("  stage {"); at != std::string::npos; at = decoded.find("  stage {", at + 1))
        ++stages;
    EXPECT_EQ(stages, 4u);
}

TEST_F(GeneralEGTest, RegistrationMakesBothModels)
{
    RegisterEGModulators();
    struct Case {
        int type;
        bool voice;
        const char* typeName;
        // Three children with the at-note-on switch of a voice slot, two without it.
        std::size_t triggerChildren;
    };
    for (const Case& c : {Case{2, true, "EG", 3}, Case{2, false, "EG", 2}, Case{3, true, "ADSR", 3},
                          Case{3, false, "ADSR", 2}}) {
        // The pointer takes ownership of the new model, which is freed at the end of each pass.
        std::unique_ptr<ModulatorBase> model(CreateModulatorModel(c.type, &sources, 1, c.voice));
        auto* envelope = dynamic_cast<EGBase*>(model.get());
        ASSERT_NE(envelope, nullptr) << c.type;
        EXPECT_STREQ(envelope->GetTypeName(), c.typeName);
        EXPECT_TRUE(envelope->HasBipolarLevels());
        EXPECT_EQ(ChildNames(envelope->GetTrigger()).size(), c.triggerChildren);
    }
    std::unique_ptr<ModulatorBase> slow(CreateModulatorModel(3, &sources, 4, true));
    // At four blocks per step the 90-second maximum is 67500 / 4 = 16875 steps.
    EXPECT_EQ(static_cast<EGBase*>(slow.get())->GetTimeDescriptor(A).GetMaximumInt(), 16875);
    // Clears both entries again, so that later tests do not find these models registered.
    RegisterModulatorModel(2, nullptr);
    RegisterModulatorModel(3, nullptr);
}

} // namespace GeneralEGTests
} // namespace Quorvane
