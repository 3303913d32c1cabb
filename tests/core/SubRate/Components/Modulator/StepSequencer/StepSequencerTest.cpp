/*
 * Checks the step sequencer as a model, without processing blocks: its identity, the lane kinds it
 * offers, its step indexes and its stored form. Each test builds its own sequencers while the
 * fixture keeps a context installed and the lane kinds registered. The storage tests write a
 * sequencer to a message or buffer, read that into a second one and compare, and also have protoc
 * decode the message against the .proto file. The last test goes through the modulator factory
 * instead, whose registrations it has to make and take back itself.
 */
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/Context/Context.h"
#include "SequencerModulatorTestSupport.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Components/Modulator/StepSequencer/RegisterSequencerModulators.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlStepIndex.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"

namespace Quorvane {
namespace {

using Message = ZarnProtocolMessage::StepSequencer;

class StepSequencerTest : public testing::Test {
protected:
    // The order matters: the context must exist before it is installed, and the lane kinds are
    // entered after that. A sequencer declared in a test body is destroyed before all three.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::SequencerLanes lanes;
};

TEST_F(StepSequencerTest, IdentityAndOutputs)
{
    StepSequencer sequencer(nullptr);
    EXPECT_STREQ(sequencer.GetTypeName(), "Step Sequencer");
    EXPECT_STREQ(sequencer.GetDisplayName(), "Step Sequencer");
    EXPECT_EQ(sequencer.GetSourceCategory(), kSourceCategoryLFO);
    EXPECT_EQ(sequencer.GetFixedCost(), 1000u);
    EXPECT_EQ(sequencer.GetGeneratorKind(), 2);
    EXPECT_EQ(sequencer.GetDatabaseDataType(), 10);
    EXPECT_EQ(sequencer.GetDatabaseTypes()[0], 10);
    EXPECT_EQ(sequencer.GetDatabaseTypes()[1], 0);
    // Index 0 is the sole output; the checks on 1 and -1 cover both sides of the valid range.
    EXPECT_TRUE(sequencer.HasOutput(0));
    EXPECT_FALSE(sequencer.HasOutput(1));
    EXPECT_FALSE(sequencer.HasOutput(-1));
    EXPECT_STREQ(sequencer.GetOutputName(0), " Output");
    EXPECT_STREQ(sequencer.GetStorageTypeName(), "StepSequencer");
    // The generator's children, then "Name".
    ASSERT_EQ(sequencer.GetNumChildren(), 6);
    // Indexes 0 to 4 belong to the generator, so the sequencer's own child comes at 5. A child
    // added to the generator would shift it.
    EXPECT_STREQ(sequencer.GetChildObject(5)->GetName(), "Name");
    EXPECT_EQ(std::string(sequencer.GetNameParameter().GetValue().GetString()), "");
}

TEST_F(StepSequencerTest, StartsWithOneStepSequencerLaneAndOffersItsKindsOnly)
{
    StepSequencer sequencer(nullptr);
    RhythmicStepGeneratorLaneList& list = sequencer.GetLaneList();
    ASSERT_EQ(list.GetNumChildren(), 1);
    DynamicRhythmicStepGeneratorLane& slot = *list.GetSlot(0);
    EXPECT_EQ(slot.GetType(), kLaneTypeStepSequencer);
    for (int type = 0; type < kLaneTypeCount; ++type) {
        // Being registered does not make a kind available here: the fixture makes sure the vector
        // kind can be created, yet the slot must refuse it.
        const bool offered = type == kLaneTypeOff || type == kLaneTypeStepSequencer || type == kLaneTypeGate ||
                             type == kLaneTypeShape;
        EXPECT_EQ(slot.GetTypeDescriptor().IsTypeAllowed(type), offered) << type;
    }
    // A second lane may not take the kind the first holds.
    ASSERT_EQ(list.CreateChildObjectsDirectly(1, 1), 1);
    DynamicRhythmicStepGeneratorLane& second = *list.GetSlot(1);
    // Which kinds are allowed depends on the other slots: this kind is allowed in slot 0 above and
    // refused here, while the gate kind, held by no slot, stays open.
    EXPECT_FALSE(second.GetTypeDescriptor().IsTypeAllowed(kLaneTypeStepSequencer));
    EXPECT_TRUE(second.GetTypeDescriptor().IsTypeAllowed(kLaneTypeGate));
    EXPECT_FALSE(second.GetTypeDescriptor().IsTypeAllowed(kLaneTypeVectorEG));
    // Only the kinds 3 .. 11 are appended.
    EXPECT_EQ(sequencer.AddValueLane(2), nullptr);
}

TEST_F(StepSequencerTest, StoresNameGeneratorAndCopiedFromIdAndWritesNoSupersededField)
{
    StepSequencer sequencer(nullptr);
    sequencer.GetNameParameter().SetValue(ParameterValue("Pulse"), Object::EDIT);
    sequencer.GetUseMaster().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    sequencer.SetCopiedFromDatabaseUuid(Uuid::FromBuffer(Testing::SixteenBytes()));
    // Modified after being set up here; the copy read from a buffer further down must not be,
    // because loading is not an edit.
    EXPECT_TRUE(sequencer.IsModified());

    Message message;
    sequencer.WriteToMessage(message);
    EXPECT_EQ(message.name(), "Pulse");
    EXPECT_EQ(message.copied_from_uuid(), Testing::SixteenBytes());
    EXPECT_FALSE(message.has_trigger_at_note_on());
    EXPECT_FALSE(message.has_threshold_signed_percent());
    // The trigger is stored inside the generator message, which is why the two outer fields
    // checked above stay unset.
    EXPECT_TRUE(message.rhythmic_step_generator().has_trigger());
    EXPECT_EQ(message.rhythmic_step_generator().value_lanes_size(), 1);

    std::string bytes;
    ASSERT_TRUE(sequencer.WriteToBuffer(bytes));
    StepSequencer copy(nullptr);
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(std::string(copy.GetNameParameter().GetValue().GetString()), "Pulse");
    EXPECT_TRUE(copy.GetUseMaster().IsOn());
    EXPECT_EQ(copy.GetCopiedFromDatabaseUuid().ToBuffer(), Testing::SixteenBytes());
    EXPECT_FALSE(copy.IsModified());
    std::string again;
    ASSERT_TRUE(copy.WriteToBuffer(again));
    // Writing the copy again must give the same bytes. This also covers settings that no getter
    // above looks at, since a value lost in reading would change the second buffer.
    EXPECT_EQ(again, bytes);

    // The null id is written as an empty field.
    copy.SetCopiedFromDatabaseUuid(Uuid());
    Message cleared;
    copy.WriteToMessage(cleared);
    EXPECT_TRUE(cleared.copied_from_uuid().empty());

    // `message` was filled before the copy's id was cleared, so the decoded text still has the
    // name, the master setting and the id.
    const std::string decoded = Testing::DecodeWithProtoc(
        message, "StepSequencer", "SubRate/Components/Modulator/StepSequencer/StepSequencer.proto");
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
    // rfind with position 0 can match at the start only, so this asks whether the text begins with
    // the name field.
    EXPECT_EQ(decoded.rfind("name: \"Pulse\"\n", 0), 0u) << decoded;
    EXPECT_NE(decoded.find("\nrhythmic_step_generator {\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("  use_master {\n    value: true\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\ncopied_from_uuid: \""), std::string::npos) << decoded;
    // Only the trigger inside the generator holds these names now.
    EXPECT_EQ(decoded.find("\ntrigger_at_note_on"), std::string::npos) << decoded;
    // A line break directly before the name matches an unindented line, that is a field of the
    // outer message. Fields inside the generator are indented by two spaces, as the trigger in the
    // next check is.
    EXPECT_EQ(decoded.find("\nthreshold_signed_percent"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\n  trigger {\n"), std::string::npos) << decoded;
}

TEST_F(StepSequencerTest, AnOldMessageWithOnlySupersededFieldsReadsAnEmptyGenerator)
{
    StepSequencer sequencer(nullptr);
    // The name and the id are filled in first so that the checks below show the read replacing
    // them, not merely leaving a new sequencer's values alone.
    sequencer.GetNameParameter().SetValue(ParameterValue("Before"), Object::DIRECT);
    sequencer.SetCopiedFromDatabaseUuid(Uuid::FromBuffer(Testing::SixteenBytes()));
    Message old;
    // Setting a value through the mutable accessor makes the field present, so the message really
    // carries both superseded fields.
    old.mutable_trigger_at_note_on()->set_value(true);
    old.mutable_threshold_signed_percent()->set_value(40.0f);
    // A copied-from id of 15 bytes clears the id.
    old.set_copied_from_uuid(Testing::SixteenBytes().substr(0, 15));
    sequencer.ReadFromMessage(old);
    EXPECT_EQ(std::string(sequencer.GetNameParameter().GetValue().GetString()), "");
    // A new sequencer starts with one lane. Zero lanes here means that a missing generator message
    // reads as an empty one and the default lane is not put back.
    EXPECT_EQ(sequencer.GetLaneList().GetNumChildren(), 0);
    EXPECT_TRUE(sequencer.GetCopiedFromDatabaseUuid().IsNull());
    Message written;
    sequencer.WriteToMessage(written);
    // The old values are not carried over: writing after the read leaves both fields out again.
    EXPECT_FALSE(written.has_trigger_at_note_on());
    EXPECT_FALSE(written.has_threshold_signed_percent());
    EXPECT_EQ(written.rhythmic_step_generator().value_lanes_size(), 0);
}

TEST_F(StepSequencerTest, EndAndLoopEndKeepTheirStepsWhenAStepIsAppended)
{
    // The indexes select steps, not "the last step": an appended step lies
    // after them and is not played until End is moved to it; a step inserted
    // before them moves them with their steps.
    StepSequencer sequencer(nullptr);
    RhythmicStepGeneratorLaneBase* valueLane = sequencer.FindLaneOfType(kLaneTypeStepSequencer);
    ASSERT_NE(valueLane, nullptr);
    // Both lanes go through the same steps, as each has its own step list and its own indexes.
    for (RhythmicStepGeneratorLaneBase* lane : {&sequencer.GetTimingLane(), valueLane}) {
        DynamicSizeObjectGroupBase& steps = *lane->GetStepList();
        if (steps.GetNumChildren() < 4)
            steps.CreateChildObjectsDirectly(steps.GetNumChildren(), 4 - steps.GetNumChildren());
        ASSERT_EQ(steps.GetNumChildren(), 4);
        SequenceControl& control = lane->GetSequenceControl();
        // Traced from here: four steps with End and Loop End at 3. Appending at 4 gives five steps
        // and leaves both at 3; inserting at 0 gives six steps and moves both to 4, with Start
        // going to 1.
        control.GetEndStepIndex()->SetValue(ParameterValue(std::int32_t{3}), Object::DIRECT);
        control.GetLoopEndStepIndex().SetValue(ParameterValue(std::int32_t{3}), Object::DIRECT);

        ASSERT_EQ(steps.CreateChildObjectsDirectly(4, 1), 1);
        EXPECT_EQ(lane->GetStepCount(), 5);
        EXPECT_EQ(control.GetEndStepIndex()->GetIntValue(), 3);
        EXPECT_EQ(control.GetLoopEndStepIndex().GetIntValue(), 3);
        // The resolved end step has to agree with the stored index, or playback would run on into
        // the appended step.
        EXPECT_EQ(control.GetEndStep(nullptr, 0), 3);

        ASSERT_EQ(steps.CreateChildObjectsDirectly(0, 1), 1);
        EXPECT_EQ(control.GetStartStepIndex()->GetIntValue(), 1);
        EXPECT_EQ(control.GetEndStepIndex()->GetIntValue(), 4);
        EXPECT_EQ(control.GetLoopEndStepIndex().GetIntValue(), 4);
    }
}

TEST_F(StepSequencerTest, SlotsBuildBothModelsAndStoreThemInTheirMembers)
{
    // Has to come before the two creations below, which look the models up by type number.
    RegisterSequencerModulators();
    std::unique_ptr<ModulatorBase> sequencer(
        CreateModulatorModel(static_cast<int>(CommonModulatorType::StepSequencer), nullptr, 1, true));
    std::unique_ptr<ModulatorBase> envelope(
        CreateModulatorModel(static_cast<int>(CommonModulatorType::VectorEG), nullptr, 1, true));
    // These must be ASSERTs: the static_cast further down relies on the sequencer having exactly
    // this class.
    ASSERT_NE(dynamic_cast<StepSequencer*>(sequencer.get()), nullptr);
    ASSERT_NE(dynamic_cast<ClassicVectorEG*>(envelope.get()), nullptr);

    static_cast<StepSequencer&>(*sequencer).GetNameParameter().SetValue(ParameterValue("Seq"), Object::DIRECT);
    ZarnProtocolMessage::Modulator slot;
    // Called through the base class, so the model itself picks the member of the slot message that
    // it fills.
    sequencer->WriteToModulatorMessage(slot);
    EXPECT_EQ(slot.step_sequencer().name(), "Seq");
    StepSequencer copy(nullptr);
    copy.ReadFromModulatorMessage(slot);
    EXPECT_EQ(std::string(copy.GetNameParameter().GetValue().GetString()), "Seq");
    // Reuses the slot message, so this has to stay behind the read into `copy`.
    envelope->WriteToModulatorMessage(slot);
    EXPECT_TRUE(slot.has_classic_vector_eg());
    // The registrations outlive this test's objects. Both entries are set to null so that tests
    // running later in the same process do not find these models.
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::StepSequencer), nullptr);
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::VectorEG), nullptr);
}

} // namespace
} // namespace Quorvane
