/*
 * Tests the classic vector envelope both as a model and while it runs. The envelope has one set of
 * loop and time settings and passes them on to its timing lane and its vector lane, so many checks
 * look at both lanes' sequence controls. The running tests create a state, start a voice lane,
 * process it block by block and release it, reading the step records in between. The last test
 * stores the settings, reads them into a second envelope and decodes the message with protoc.
 */
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"

#include <gtest/gtest.h>

#include <string>

#include "../StepSequencer/SequencerModulatorTestSupport.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace ClassicVectorEGTests {

using Message = ZarnProtocolMessage::ClassicVectorEG;
using Params = RhythmicStepGeneratorSubRateParams;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

class ClassicVectorEGTest : public testing::Test {
protected:
    SequenceControl& TimingControl() { return envelope.GetTimingLane().GetSequenceControl(); }
    SequenceControl& VectorControl() { return envelope.GetVectorLane()->GetSequenceControl(); }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::SequencerLanes lanes;
    ChannelValues channel;
    // Declared last because a new envelope already creates its vector lane, which needs the
    // installed context and the registered lane kinds. For the same reason it is the first to be
    // destroyed.
    ClassicVectorEG envelope{nullptr};
};

TEST_F(ClassicVectorEGTest, IdentityChildrenAndFourOutputs)
{
    EXPECT_STREQ(envelope.GetTypeName(), "Classic Vector EG");
    EXPECT_STREQ(envelope.GetDisplayName(), "Classic Vector EG");
    EXPECT_EQ(envelope.GetSourceCategory(), kSourceCategoryEG);
    EXPECT_EQ(envelope.GetFixedCost(), 1000u);
    EXPECT_EQ(envelope.GetGeneratorKind(), 1);
    EXPECT_EQ(envelope.GetDatabaseTypes()[0], 11);
    EXPECT_STREQ(envelope.GetStorageTypeName(), "ClassicVectorEG");
    const char* outputs[] = {" X+", " X-", " Y+", " Y-"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(envelope.HasOutput(i));
        EXPECT_STREQ(envelope.GetOutputName(i), outputs[i]);
    }
    EXPECT_FALSE(envelope.HasOutput(4));
    const char* children[] = {"Name", "Time/Tempo Mode", "Loop Type", "Loop Repeat Count", "Volume Control",
                              "Volume Mode"};
    // Five children of the generator followed by the six listed above, which is why the loop
    // starts at index 5.
    ASSERT_EQ(envelope.GetNumChildren(), 11);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(envelope.GetChildObject(5 + i)->GetName(), children[i]);
}

TEST_F(ClassicVectorEGTest, StartsWithTheVectorLaneOfFivePointsLoopingZeroToThree)
{
    ASSERT_EQ(envelope.GetLaneList().GetNumChildren(), 1);
    DynamicRhythmicStepGeneratorLane& slot = *envelope.GetLaneList().GetSlot(0);
    EXPECT_EQ(slot.GetType(), kLaneTypeVectorEG);
    for (int type = 0; type < kLaneTypeCount; ++type) {
        // The same choice as for the step sequencer, except that the vector kind takes the place
        // of the step-sequencer kind.
        const bool offered =
            type == kLaneTypeOff || type == kLaneTypeVectorEG || type == kLaneTypeGate || type == kLaneTypeShape;
        EXPECT_EQ(slot.GetTypeDescriptor().IsTypeAllowed(type), offered) << type;
    }
    // Both lanes start with the same layout: five points, a loop over 0 to 3 and the end at 4.
    // Point 4 lies outside the loop and is reached by leaving it, which is what a release does.
    for (SequenceControl* control : {&TimingControl(), &VectorControl()}) {
        EXPECT_EQ(control->GetStepCount(), 5);
        EXPECT_EQ(control->GetEndStep(nullptr, 0), 4);
        EXPECT_EQ(control->GetLoopEnd(nullptr, 0), 3);
        EXPECT_EQ(control->GetLoopStart(nullptr, 0), 0);
        EXPECT_EQ(control->GetLoopType().GetIntValue(), SequenceControl::kForward);
        EXPECT_EQ(control->GetLoopRepeatCount().GetIntValue(), 0);
    }
    auto& timing = static_cast<TimingLane&>(envelope.GetTimingLane());
    EXPECT_FALSE(timing.IsTempoMode());
    // Compares addresses: the lane must use this very descriptor, not another one with equal
    // limits.
    EXPECT_EQ(&timing.GetStepDurationDescriptor(), &GetModulatorEnvelopeDescriptors().vectorEGStepTime);
    // Setting up the default lane and loop in the constructor must not count as an edit.
    EXPECT_FALSE(envelope.IsModified());
}

TEST_F(ClassicVectorEGTest, LoopTypeActsOnBothLanes)
{
    struct Case {
        int loopType;
        int sequenceLoopType;
        int loopStart;
    };
    // Each case differs from the one before it, and the default 0->3 comes last. It therefore has
    // to be put back by the change and cannot pass merely because it was there at the start.
    const Case cases[] = {
        {ClassicVectorEG::kLoop1To3ForwardBackward, SequenceControl::kBackwardForward, 1},
        {ClassicVectorEG::kLoop2To3Forward, SequenceControl::kForward, 2},
        {ClassicVectorEG::kLoop0To3ForwardBackward, SequenceControl::kBackwardForward, 0},
        {ClassicVectorEG::kLoop1To3Forward, SequenceControl::kForward, 1},
        {ClassicVectorEG::kLoop0To3Forward, SequenceControl::kForward, 0},
    };
    // Indexed by the envelope's loop type. Type 4 reads "1<->3" and gives both lanes the loop type
    // kBackwardForward, loop start 1 and loop end 3.
    const char* texts[] = {"0->3", "1->3", "2->3", "0<->3", "1<->3"};
    for (const Case& c : cases) {
        envelope.GetLoopType().SetValue(Int(c.loopType), Object::EDIT);
        EXPECT_EQ(envelope.GetLoopType().GetValueText(false), texts[c.loopType]);
        for (SequenceControl* control : {&TimingControl(), &VectorControl()}) {
            EXPECT_EQ(control->GetLoopType().GetIntValue(), c.sequenceLoopType) << c.loopType;
            EXPECT_EQ(control->GetLoopStart(nullptr, 0), c.loopStart) << c.loopType;
            EXPECT_EQ(control->GetLoopEnd(nullptr, 0), 3) << c.loopType;
        }
    }
    // The loop types were set with EDIT, so the envelope counts as modified, unlike a newly built
    // one.
    EXPECT_TRUE(envelope.IsModified());
}

TEST_F(ClassicVectorEGTest, RepeatCountTextsAndWhatTheLanesHold)
{
    const struct {
        int count;
        const char* text;
        // What the lanes receive can differ from what is shown: 120 keeps its text "120" while the
        // lanes hold 100, and 127 reads "Inf" and becomes the lanes' endless count.
        int held;
    } cases[] = {{0, "Off", 0}, {5, "5", 5}, {120, "120", 100}, {127, "Inf", SequenceControl::kEndlessRepeatCount}};
    for (const auto& c : cases) {
        envelope.GetLoopRepeatCount().SetValue(Int(c.count), Object::DIRECT);
        EXPECT_EQ(envelope.GetLoopRepeatCount().GetValueText(false), c.text);
        EXPECT_EQ(TimingControl().GetLoopRepeatCount().GetIntValue(), c.held);
        EXPECT_EQ(VectorControl().GetLoopRepeatCount().GetIntValue(), c.held);
    }
    envelope.GetTimeTempoMode().SetValue(Int(1), Object::DIRECT);
    // The mode is set on the envelope and read from the timing lane, so this proves that the
    // setting is passed on.
    EXPECT_TRUE(static_cast<TimingLane&>(envelope.GetTimingLane()).IsTempoMode());
    EXPECT_EQ(envelope.GetTimeTempoMode().GetValueText(false), "Tempo");
    // Asks for the text of a given value; the volume mode itself is not changed.
    EXPECT_EQ(envelope.GetVolumeMode().GetValueAsText(Int(1)), "Smooth");
}

TEST_F(ClassicVectorEGTest, NoteOffDuringTheLoopGoesToStepFourAtOnce)
{
    // Endless, so that the loop is still running after 2000 blocks and the release is what ends
    // it.
    envelope.GetLoopRepeatCount().SetValue(Int(127), Object::DIRECT);
    ModulatorParamsStorage storage;
    Params& state = static_cast<Params&>(*envelope.CreateSubRateParams(&storage));
    // A lane that was never started does not move.
    envelope.ReleaseVoiceLane(&channel, state, 1);
    EXPECT_EQ(state.running[1], 0u);
    EXPECT_EQ(state.records[Params::kTimingRecord].step, 0);
    {
        // Opened after the state has been created, so that the count covers just the start, the
        // processing and the release. None of these may allocate memory.
        Testing::AllocationCountingScope counting;
        envelope.StartVoiceLane(&channel, state, 0);
        for (int block = 0; block < 2000; ++block)
            envelope.ProcessSubRate(channel, state, LaneMaskOfLane(0));
        // Shows that the envelope is still inside the loop; otherwise step 4 below would prove
        // nothing about the release.
        EXPECT_LT(state.records[Params::kTimingRecord].step, 4);
        envelope.ReleaseVoiceLane(&channel, state, 0);
        EXPECT_EQ(counting.GetCount(), 0u);
    }
    // The vector lane keeps its position in a record of its own, found by its state index. The
    // release has to move both records, or the points would no longer follow the timing.
    const int vectorRecord = envelope.GetVectorLane()->GetStateIndex();
    EXPECT_EQ(state.records[Params::kTimingRecord].step, 4);
    EXPECT_EQ(state.records[static_cast<std::size_t>(vectorRecord)].step, 4);
    EXPECT_EQ(envelope.GetVectorLane()->GetCurrentStep(&channel, 0, state), 4);
    // The release point is the end: the sequence rests there and does not
    // go round the loop again.
    for (int block = 0; block < 2000; ++block) {
        // The lane stays in the mask after its release, so the sequence goes on being processed
        // and must hold its place without help.
        envelope.ProcessSubRate(channel, state, LaneMaskOfLane(0));
        ASSERT_EQ(state.records[Params::kTimingRecord].step, 4) << "block " << block;
        ASSERT_EQ(envelope.GetVectorLane()->GetCurrentStep(&channel, 0, state), 4) << "block " << block;
    }
}

TEST_F(ClassicVectorEGTest, ReleaseStepLastsItsOwnDurationWhereverTheNoteOffFalls)
{
    // Time mode without crossfades: steps 0 to 3 last 20 blocks, the release
    // point 15. What was left of the interrupted step is not added to it.
    TimingLane& timing = static_cast<TimingLane&>(envelope.GetTimingLane());
    timing.GetXFadeType().SetValue(Int(TimingLane::kXFadeOff), Object::DIRECT);
    for (int step = 0; step < 5; ++step)
        timing.GetSteps().GetStepAt(step)->GetDurationTime().SetValue(Int(step < 4 ? 20 : 15), Object::DIRECT);
    envelope.GetLoopRepeatCount().SetValue(Int(127), Object::DIRECT);
    // With a loop of 4 * 20 = 80 blocks these fall at different places: 5 is in step 0 with 15
    // blocks left, 30 in step 1 with 10 left, 59 in step 2 with 1 left, and 140 is 60 blocks into
    // the second round, at the very start of step 3.
    for (const int blocksBeforeNoteOff : {5, 30, 59, 140}) {
        // A new state for each case, so that the note-off position is counted from step 0; the
        // envelope and its settings are shared.
        ModulatorParamsStorage storage;
        Params& state = static_cast<Params&>(*envelope.CreateSubRateParams(&storage));
        envelope.StartVoiceLane(&channel, state, 0);
        for (int block = 0; block < blocksBeforeNoteOff; ++block)
            envelope.ProcessSubRate(channel, state, LaneMaskOfLane(0));
        ASSERT_LT(state.records[Params::kTimingRecord].step, 4);
        envelope.ReleaseVoiceLane(&channel, state, 0);
        // Checked before another block runs: the release itself sets the full 15 blocks. Adding
        // the rest of the interrupted step would give 30 for the first case and 25 for the second.
        EXPECT_DOUBLE_EQ(state.timing.stepRemaining, 15.0) << blocksBeforeNoteOff;
        EXPECT_FLOAT_EQ(state.timing.gateLength, 15.0f) << blocksBeforeNoteOff;
        int blocks = 0;
        // Counts blocks until the incoming level drops below 1. The limit of 100 ends the loop if
        // that never happens, and the count then fails the check for 15.
        while (blocks < 100 && state.timing.incomingLevel >= 1.0f) {
            envelope.ProcessSubRate(channel, state, LaneMaskOfLane(0));
            ++blocks;
        }
        EXPECT_EQ(blocks, 15) << blocksBeforeNoteOff;
    }
}

TEST_F(ClassicVectorEGTest, StoredFormKeepsEverySettingAndReadsAbsentFieldsAsZero)
{
    // The settings are all moved away from zero, since an absent field reads as zero and a lost
    // value would otherwise go unnoticed.
    envelope.GetNameParameter().SetValue(ParameterValue("Orbit"), Object::DIRECT);
    envelope.GetTimeTempoMode().SetValue(Int(1), Object::DIRECT);
    envelope.GetLoopType().SetValue(Int(ClassicVectorEG::kLoop1To3ForwardBackward), Object::DIRECT);
    envelope.GetLoopRepeatCount().SetValue(Int(127), Object::DIRECT);
    envelope.GetVolumeControl().SetValue(Int(1), Object::DIRECT);
    envelope.GetVolumeMode().SetValue(Int(1), Object::DIRECT);
    envelope.SetCopiedFromDatabaseUuid(Uuid::FromBuffer(Testing::SixteenBytes()));

    Message message;
    envelope.WriteToMessage(message);
    EXPECT_FALSE(message.has_trigger_at_note_on());
    EXPECT_FALSE(message.has_threshold_signed_percent());
    // The stored number is the loop type's own value, so the enumerators must keep their numbers
    // for stored data to stay readable.
    EXPECT_EQ(message.loop_type().value(), 4);
    EXPECT_EQ(message.volume_mode().value(), 1);

    ClassicVectorEG copy(nullptr);
    std::string bytes;
    // Goes through the serialized bytes, while `message` above is kept for protoc.
    ASSERT_TRUE(envelope.WriteToBuffer(bytes));
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(std::string(copy.GetNameParameter().GetValue().GetString()), "Orbit");
    EXPECT_EQ(copy.GetTimeTempoMode().GetIntValue(), 1);
    EXPECT_EQ(copy.GetLoopType().GetIntValue(), 4);
    EXPECT_EQ(copy.GetLoopRepeatCount().GetIntValue(), 127);
    EXPECT_TRUE(copy.GetVolumeControl().IsOn());
    EXPECT_EQ(copy.GetVolumeMode().GetIntValue(), 1);
    EXPECT_EQ(copy.GetCopiedFromDatabaseUuid().ToBuffer(), Testing::SixteenBytes());
    EXPECT_FALSE(copy.IsModified());
    // The settings act on the lanes read with the generator.
    EXPECT_TRUE(static_cast<TimingLane&>(copy.GetTimingLane()).IsTempoMode());
    EXPECT_EQ(copy.GetTimingLane().GetSequenceControl().GetLoopType().GetIntValue(), SequenceControl::kBackwardForward);

    const std::string decoded = Testing::DecodeWithProtoc(
        message, "ClassicVectorEG", "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.proto");
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.rfind("name: \"Orbit\"\n", 0), 0u) << decoded;
    // The text has to run on from the value straight into the modulation list, which shows that
    // the field is stored as a parameter with its modulation and not as a bare number.
    EXPECT_NE(decoded.find("\nloop_type {\n  value: 4\n  modulation_list"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nloop_repeat_count {\n  value: 127\n  modulation_list"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nvolume_control {\n  value: true\n  modulation_list"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nvolume_mode {\n  value: 1\n  modulation_list"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nrhythmic_step_generator {\n"), std::string::npos) << decoded;
    // The leading line break limits the search to unindented lines, so a field of this name inside
    // the generator would not count.
    EXPECT_EQ(decoded.find("\ntrigger_at_note_on"), std::string::npos) << decoded;

    // Numbers outside the lists read 0; absent fields read 0; 15 bytes of
    // id clear it.
    Message odd;
    // The loop types run from 0 to 4 and the mode is either Time or Tempo, so 7 and 5 lie outside
    // their lists.
    odd.mutable_loop_type()->set_value(7);
    odd.mutable_mode()->set_value(5);
    odd.mutable_trigger_at_note_on()->set_value(true);
    odd.set_copied_from_uuid(Testing::SixteenBytes().substr(0, 15));
    // Read into the copy that still holds the settings from above, so the zeros below show that a
    // read resets what the message leaves out.
    copy.ReadFromMessage(odd);
    EXPECT_EQ(copy.GetLoopType().GetValueText(false), "0->3");
    EXPECT_EQ(copy.GetTimeTempoMode().GetValueText(false), "Time");
    EXPECT_FALSE(copy.GetVolumeControl().IsOn());
    EXPECT_EQ(copy.GetVolumeMode().GetIntValue(), 0);
    EXPECT_EQ(copy.GetLoopRepeatCount().GetIntValue(), 0);
    EXPECT_TRUE(copy.GetCopiedFromDatabaseUuid().IsNull());
    // A message without a generator leaves no lanes at all; the vector lane of a new envelope is
    // not restored.
    EXPECT_EQ(copy.GetLaneList().GetNumChildren(), 0);
}

} // namespace ClassicVectorEGTests
} // namespace Quorvane
