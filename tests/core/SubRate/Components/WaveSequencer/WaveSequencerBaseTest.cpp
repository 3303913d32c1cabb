/*
 * Drives a wave sequencer through its stored form and through the life of a note, and checks the
 * state that results. The storage tests write the sequencer to bytes or a message and read it into
 * a second one. The note tests build lanes first, then prepare a note with two voices, attach both
 * in turn and run blocks. Results are read from two places: the per-note state, which holds the
 * step positions and the current voice, and the patch block of each voice, which holds the levels
 * and offsets the lanes wrote. Lanes have to be built before the note starts, since the first step
 * is taken at the start.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerBase.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Bank/PCM/SampleStartUsageRecord.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthStep.h"
#include "SubRate/Components/RhythmicStepGenerator/VolumeLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VolumeStep.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ProtocDecode.h"
#include "WaveSequencerTestSupport.h"

namespace Quorvane::Testing {
namespace WaveSequencerBaseTests {

using NoteState = WaveSequencerSubRateParams;
using EntryState = NoteState::EntryState;

// Adds lane helpers to the shared fixture, whose `sequencer`, `pool`, `patch` and `voices` the
// tests use directly. Order gives slot indices in processing order, while Types gives the lane
// type of each slot in slot order, so the two lists can't be compared element by element.
class WaveSequencerBaseTest : public testing::Test, public WaveSequencerFixture {
protected:
    static std::vector<int> Order(RhythmicStepGenerator& generator)
    {
        // The processing order is cut to the number of slots that exist now, so entries past the
        // last slot never reach a comparison.
        const auto& order = generator.GetLaneList().GetProcessingOrder();
        return std::vector<int>(order.begin(), order.begin() + generator.GetLaneList().GetNumChildren());
    }
    static std::vector<int> Types(RhythmicStepGenerator& generator)
    {
        std::vector<int> types;
        for (int i = 0; i < generator.GetLaneList().GetNumChildren(); ++i)
            types.push_back(generator.GetLaneList().GetSlot(i)->GetType());
        return types;
    }
    static std::string Written(WaveSequencerBase& sequencer)
    {
        std::string bytes;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so can't
        // be used in a function that returns a string. After a failed write the caller still gets
        // whatever bytes there are.
        EXPECT_TRUE(sequencer.WriteToBuffer(bytes));
        return bytes;
    }
    // The Volume lane (slot 5) with `count` steps looped without end, step i
    // at `decibels[i]`.
    VolumeLane& BuildVolume(const std::vector<int>& decibels)
    {
        // The result is dereferenced at once, so a Volume lane has to exist: call this before a
        // test clears the slots or changes the type of slot 5.
        auto& volume = static_cast<VolumeLane&>(*sequencer.FindLaneOfType(kLaneTypeVolume));
        const int count = static_cast<int>(decibels.size());
        // The steps are created first, because the loop below fetches each one by index.
        volume.GetStepList()->CreateChildObjectsDirectly(0, count);
        SequenceControl& control = volume.GetSequenceControl();
        // Step indices count from 0, so two steps give 1 both for the end and for the loop end. An
        // empty list would give -1, so pass at least one value.
        SetIndex(control.GetEndStepIndex(), count - 1);
        SetIndex(&control.GetLoopEndStepIndex(), count - 1);
        SetParameter(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
        for (int i = 0; i < count; ++i)
            SetParameter(volume.GetSteps().GetStepAt(i)->GetVolume(), decibels[static_cast<std::size_t>(i)]);
        return volume;
    }
};

TEST_F(WaveSequencerBaseTest, IdentityChildrenAndDefaultLanes)
{
    // A second sequencer with its own name and index shows that both come from the constructor:
    // one name answers all three name getters.
    QX5WaveSequencer other("Wave Sequence Zone 3", 2);
    EXPECT_STREQ(other.GetName(), "Wave Sequence Zone 3");
    EXPECT_STREQ(other.GetTypeName(), "Wave Sequence Zone 3");
    EXPECT_STREQ(other.GetDisplayName(), "Wave Sequence Zone 3");
    EXPECT_EQ(other.GetIndex(), 2);
    EXPECT_EQ(sequencer.GetTypeNumber(), 9);
    EXPECT_EQ(sequencer.GetGeneratorKind(), 0);
    EXPECT_EQ(sequencer.GetOutputCount(), 1);
    EXPECT_EQ(sequencer.GetFixedCost(), 1000u);
    EXPECT_TRUE(sequencer.IsStorable());
    EXPECT_STREQ(sequencer.GetStorageTypeName(), "WaveSequencer");
    const int* types = sequencer.GetDatabaseTypes();
    EXPECT_EQ(types[0], 9);
    EXPECT_EQ(types[1], 0);

    const std::vector<std::string> children = {"Trigger",     "Use Master", "Master Control", "Timing Lane",
                                               "Value Lanes", "Name",       "Sync All Notes"};
    // Stops the test on a mismatch, because the loop runs to the sequencer's own child count and
    // would otherwise read past the end of `children`.
    ASSERT_EQ(sequencer.GetNumChildren(), static_cast<int>(children.size()));
    for (int i = 0; i < sequencer.GetNumChildren(); ++i)
        EXPECT_EQ(sequencer.GetChildObject(i)->GetName(), children[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(std::string(sequencer.GetNameParameter().GetValue().GetString()), "");
    EXPECT_FALSE(sequencer.IsSyncAllNotesOn());
    // By slot: Sample (3), Pitch (4), Shape (9), Gate (8), Step Seq (5), Volume (7). Later tests
    // address lanes by these positions, for example slot 2 for Shape and slot 0 for Sample.
    EXPECT_EQ(Types(sequencer), (std::vector<int>{3, 4, 9, 8, 5, 7}));
}

// The name parameter wins when it is set, and the index then plays no part. When it is empty the
// name is built from the index plus one, so index 4 gives "Wave Sequence 5".
TEST_F(WaveSequencerBaseTest, NamesItsModulationSource)
{
    struct Case {
        const char* name;
        int index;
        const char* expected;
    };
    const Case cases[] = {
        {"", 0, "Wave Sequence 1"},
        {"", 4, "Wave Sequence 5"},
        {"Glass Pad", 0, "Glass Pad"},
        {"Glass Pad", 7, "Glass Pad"},
    };
    for (const Case& c : cases) {
        QX5WaveSequencer named("Wave Sequence", c.index);
        named.GetNameParameter().SetValue(ParameterValue(c.name), Object::DIRECT);
        // The sequencer also has a GetName without arguments, its object name. Calling through the
        // base reference picks the modulation source's GetName, which has to agree with
        // GetSourceName.
        const ModulationSource& source = named;
        EXPECT_EQ(source.GetName(0), c.expected) << c.name << " " << c.index;
        EXPECT_EQ(named.GetSourceName(), c.expected);
    }
}

TEST_F(WaveSequencerBaseTest, ANewSlotOffersTheWaveSequenceKindsOnly)
{
    // Without slots (an empty stored generator) a new slot has room for
    // every kind the wave sequencer admits.
    ZarnProtocolMessage::WaveSequencer empty;
    sequencer.ReadFromMessage(empty);
    ASSERT_EQ(sequencer.GetLaneList().GetNumChildren(), 0);
    ASSERT_EQ(sequencer.GetLaneList().CreateChildObject(0, 1, Object::DIRECT), 1);
    // A reference to the live descriptor of slot 0, not a snapshot: the checks further down use it
    // again after the slot's type and its neighbours have changed.
    ValueLaneTypeParameterDescriptor& offered = sequencer.GetLaneList().GetSlot(0)->GetTypeDescriptor();
    std::vector<int> kinds;
    // Runs through the types in ascending number, so the expected list is sorted by type number
    // and not by slot.
    for (int type = 0; type < kLaneTypeCount; ++type) {
        if (offered.IsTypeAllowed(type))
            kinds.push_back(type);
    }
    EXPECT_EQ(kinds, (std::vector<int>{kLaneTypeOff, kLaneTypeSample, kLaneTypePitch, kLaneTypeStepSequencer,
                                       kLaneTypeVolume, kLaneTypeGate, kLaneTypeShape}));

    // Set to a kind, the slot offers its own; the others stay on offer
    // until another slot takes them.
    sequencer.GetLaneList().GetSlot(0)->GetTypeParameter().SetValue(Int(kLaneTypePitch), Object::DIRECT);
    ASSERT_EQ(sequencer.GetLaneList().CreateChildObject(1, 1, Object::DIRECT), 1);
    EXPECT_TRUE(offered.IsTypeAllowed(kLaneTypePitch));
    EXPECT_FALSE(sequencer.GetLaneList().GetSlot(1)->GetTypeDescriptor().IsTypeAllowed(kLaneTypePitch));
    EXPECT_TRUE(sequencer.GetLaneList().GetSlot(1)->GetTypeDescriptor().IsTypeAllowed(kLaneTypeSample));
    // No slot holds a Vector EG here, so the refusal comes from what the sequencer admits and not
    // from another slot having taken the kind.
    EXPECT_FALSE(sequencer.GetLaneList().GetSlot(1)->GetTypeDescriptor().IsTypeAllowed(kLaneTypeVectorEG));
}

TEST_F(WaveSequencerBaseTest, AFreshSequencerKeepsItsAddingOrderUntilARead)
{
    // Slot indices in the order the lanes were added: Volume, Sample, Pitch, Step Seq, Gate,
    // Shape.
    EXPECT_EQ(Order(sequencer), (std::vector<int>{5, 0, 1, 4, 3, 2}));
    // A type change does not sort.
    sequencer.GetLaneList().GetSlot(4)->GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    // Turning slot 4 off and back to its old type leaves the types as they were, so a changed
    // order could only come from a sort on type change.
    sequencer.GetLaneList().GetSlot(4)->GetTypeParameter().SetValue(Int(kLaneTypeStepSequencer), Object::DIRECT);
    EXPECT_EQ(Order(sequencer), (std::vector<int>{5, 0, 1, 4, 3, 2}));

    QX5WaveSequencer reader("Wave Sequence", 1);
    // The stored form keeps the slots in place, so the types match the writer's; only the
    // processing order is built anew by the read.
    ASSERT_TRUE(reader.ReadFromBuffer(Written(sequencer)));
    EXPECT_EQ(Types(reader), (std::vector<int>{3, 4, 9, 8, 5, 7}));
    // Step Seq, Shape, Volume, Gate, Pitch, Sample.
    EXPECT_EQ(Order(reader), (std::vector<int>{4, 2, 5, 3, 1, 0}));
}

TEST_F(WaveSequencerBaseTest, StorageKeepsNameSyncAndTheWholeGenerator)
{
    sequencer.GetNameParameter().SetValue(ParameterValue("Glass Pad"), Object::DIRECT);
    sequencer.GetSyncAllNotes().SetValue(Int(1), Object::DIRECT);
    sequencer.GetUseMaster().SetValue(Int(1), Object::DIRECT);
    BuildTiming(3, 40);
    BuildVolume({-60, 0});
    // Slot 2, the Shape lane, is switched off before writing. An Off slot is stored like the
    // others and comes back as type 0, so the slots behind it keep their positions.
    sequencer.GetLaneList().GetSlot(2)->GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    const std::string bytes = Written(sequencer);

    QX5WaveSequencer copy("Wave Sequence", 0);
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(std::string(copy.GetNameParameter().GetValue().GetString()), "Glass Pad");
    EXPECT_TRUE(copy.IsSyncAllNotesOn());
    EXPECT_TRUE(copy.GetUseMaster().IsOn());
    EXPECT_EQ(Types(copy), (std::vector<int>{3, 4, 0, 8, 5, 7}));
    EXPECT_EQ(copy.GetTimingLane().GetStepCount(), 3);
    EXPECT_EQ(copy.FindLaneOfType(kLaneTypeVolume)->GetStepCount(), 2);
    // Writing the copy has to give the same bytes again. This covers the values not compared one
    // by one, such as the step contents.
    EXPECT_EQ(Written(copy), bytes);

    // A buffer that does not parse leaves the sequencer as it was.
    EXPECT_FALSE(copy.ReadFromBuffer(std::string("\x1a\xff\xff\x01", 4)));
    EXPECT_EQ(Written(copy), bytes);

    // Absent fields read as their empty messages.
    copy.ReadFromMessage(ZarnProtocolMessage::WaveSequencer());
    EXPECT_EQ(std::string(copy.GetNameParameter().GetValue().GetString()), "");
    EXPECT_FALSE(copy.IsSyncAllNotesOn());
    // An absent generator leaves no slots at all, not the six default lanes a newly built
    // sequencer has.
    EXPECT_EQ(copy.GetLaneList().GetNumChildren(), 0);
}

TEST_F(WaveSequencerBaseTest, ATriggerInTheStoredGeneratorIsIgnoredAndNeverWritten)
{
    ZarnProtocolMessage::WaveSequencer message;
    sequencer.WriteToMessage(message);
    EXPECT_FALSE(message.rhythmic_step_generator().has_trigger());
    // The trigger is put into the message by hand, because the sequencer's own output has none, as
    // the check above shows.
    message.mutable_rhythmic_step_generator()->mutable_trigger()->mutable_trigger_at_note_on()->set_value(true);
    QX5WaveSequencer reader("Wave Sequence", 0);
    ASSERT_TRUE(reader.ReadFromBuffer(message.SerializeAsString()));
    ZarnProtocolMessage::WaveSequencer again;
    reader.WriteToMessage(again);
    EXPECT_FALSE(again.rhythmic_step_generator().has_trigger());
    // The lanes arrive as usual, so a stored trigger is passed over without making the read fail
    // or cutting it short.
    EXPECT_EQ(Types(reader), (std::vector<int>{3, 4, 9, 8, 5, 7}));
}

TEST_F(WaveSequencerBaseTest, TheWrittenMessageHoldsExactlyItsFields)
{
    sequencer.GetNameParameter().SetValue(ParameterValue("Glass Pad"), Object::DIRECT);
    sequencer.GetSyncAllNotes().SetValue(Int(1), Object::DIRECT);
    // Decodes the bytes with protoc and the .proto file, so field names and nesting are checked
    // apart from the reading code of the sequencer.
    const std::string decoded = TestSupport::DecodeWithProtoc(Written(sequencer), "ZarnProtocolMessage.WaveSequencer",
                                                             "SubRate/Components/WaveSequencer/WaveSequencer.proto");
    ASSERT_EQ(decoded.find("failed"), std::string::npos) << decoded;
    // The fields at the top level, as protoc names them (unknown fields
    // would show as numbers).
    std::vector<std::string> fields;
    std::istringstream lines(decoded);
    for (std::string line; std::getline(lines, line);) {
        // Nested lines are indented and a closing brace stands alone, so what remains are
        // top-level fields. The name ends at the first space or colon: `sync_all_notes {` gives
        // "sync_all_notes" and `name: "Glass Pad"` gives "name".
        if (!line.empty() && line[0] != ' ' && line[0] != '}')
            fields.push_back(line.substr(0, line.find_first_of(" :")));
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"name", "sync_all_notes", "rhythmic_step_generator"})) << decoded;
    // rfind with start position 0 can only match at the very beginning, so this tests that the
    // text starts with the name field.
    EXPECT_EQ(decoded.rfind("name: \"Glass Pad\"\n", 0), 0u) << decoded;
    EXPECT_NE(decoded.find("sync_all_notes {\n  value: true\n"), std::string::npos) << decoded;
    // Two spaces of indent mean one level down, that is, directly inside the generator. The line
    // break in front keeps deeper lines from matching.
    EXPECT_EQ(decoded.find("\n  trigger {"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\n  value_lanes {"), std::string::npos) << decoded;
}

// Covers the two ways an attach changes nothing: a voice without per-note state succeeds, while a
// note in the wrong entry state is refused.
TEST_F(WaveSequencerBaseTest, AttachingFailsUnlessTheNoteWaitsForItsVoices)
{
    Voice* plain = PlainVoice();
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(sequencer.AttachVoice(*plain));  // no per-note state: nothing to do

    const EntryState refused[] = {EntryState::kFree, EntryState::kActive, EntryState::kReleasing};
    for (EntryState entry : refused) {
        // Each state gets a note of its own, so nothing left by an earlier attempt can hide a
        // write.
        Note note = PrepareNote(sequencer);
        ASSERT_NE(note.voices[1], nullptr);
        note.state->entryState = entry;
        EXPECT_FALSE(sequencer.AttachVoice(*note.voices[0])) << static_cast<int>(entry);
        // The refusal has to come before anything is written: no count, no voice pointer, and the
        // voice's patch block still at -1, the value it holds before an attach.
        EXPECT_EQ(note.state->attachedVoiceCount, 0u);
        EXPECT_EQ(note.state->voices[0], nullptr);
        EXPECT_EQ(patch.Of(*note.voices[0]).crossfadeLevel, -1.0f);
    }
}

// Follows a note through both attaches. The first only records its voice and sets up its patch
// block; the second makes the note active and starts the lanes.
TEST_F(WaveSequencerBaseTest, TheSecondVoiceStartsTheNote)
{
    BuildTiming(2, 10);
    Note note = PrepareNote(sequencer);
    NoteState& state = *note.state;
    ASSERT_TRUE(sequencer.AttachVoice(*note.voices[0]));
    EXPECT_EQ(state.attachedVoiceCount, 1u);
    EXPECT_EQ(state.voices[0], note.voices[0]);
    // One voice is not enough: the note keeps waiting and `started` stays 0 until its partner
    // arrives.
    EXPECT_EQ(state.entryState, EntryState::kWaitingForVoices);
    EXPECT_EQ(state.started, 0);
    EXPECT_EQ(patch.Of(*note.voices[0]).crossfadeLevel, 1.0f);
    EXPECT_EQ(patch.Of(*note.voices[0]).stepMarker, 0xFFFFFFFFu);

    ASSERT_TRUE(sequencer.AttachVoice(*note.voices[1]));
    EXPECT_EQ(state.attachedVoiceCount, 2u);
    EXPECT_EQ(state.voices[1], note.voices[1]);
    EXPECT_EQ(state.entryState, EntryState::kActive);
    EXPECT_EQ(state.started, 1);
    EXPECT_EQ(state.currentVoice, 0u);
    // The note runs on the vector lane of its first voice. Its running word has all bits set while
    // it runs and is 0 before that.
    EXPECT_EQ(state.running[note.voices[0]->GetVectorLane()], 0xFFFFFFFFu);
    EXPECT_EQ(state.masterState, nullptr);  // "Sync All Notes" off
    // The first step belongs to voice 0, so that voice begins at crossfade level 1 and its partner
    // at 0.
    EXPECT_EQ(patch.Of(*note.voices[1]).crossfadeLevel, 0.0f);
    EXPECT_EQ(patch.Of(*note.voices[1]).stepMarker, 0xFFFFFFFFu);
    // The oscillator reads the first voice's note word for both.
    EXPECT_EQ(note.voices[1]->GetInitialState()->noteWord, 0x1000u);
    EXPECT_EQ(note.voices[0]->GetInitialState()->noteWord, 0x1000u);
}

// A parent that keeps its subtree from being modified directly, as an
// active performance does, so that slot edits pause the sequencer.
class ActiveRoot : public ServerObject {
public:
    ActiveRoot() : ServerObject("Root") {}
    bool CanModifyDirectly() override { return directly; }
    // True at first so that the test can add the sequencer as a child, false during the slot edit,
    // and true again before the child is removed.
    bool directly = true;
};

TEST_F(WaveSequencerBaseTest, ANoteAttachedDuringALaneEditStartsAfterIt)
{
    BuildTiming(2, 10);
    ActiveRoot root;
    root.AddChildObject(&sequencer);
    context.GetSubrateTransactionFifo().SetBypassed(true);
    root.directly = false;
    Note note = PrepareNote(sequencer);
    NoteState& state = *note.state;
    const int lane = note.voices[0]->GetVectorLane();
    // The code runs inside the pause, so the attaches and the block below meet a sequencer with a
    // lane on hold. A failed ASSERT in the lambda leaves only the lambda, not the test.
    sequencer.GetLaneList().GetSlot(2)->PauseSubrateWhileRunningTask([&] {
        ASSERT_TRUE(sequencer.IsAnyLaneSlotPaused());
        EXPECT_TRUE(sequencer.AttachVoice(*note.voices[0]));
        EXPECT_TRUE(sequencer.AttachVoice(*note.voices[1]));
        Block();
        // Waiting: no cursor, no sequence touched while a lane may change.
        EXPECT_EQ(state.entryState, EntryState::kActive);
        EXPECT_EQ(state.started, 0);
        EXPECT_EQ(state.running[lane], 0u);
        EXPECT_EQ(state.timing.resetDone, 0);
        EXPECT_EQ(state.timing.stepCounter, 0);
    });
    ASSERT_FALSE(sequencer.IsAnyLaneSlotPaused());
    Block();  // the start
    EXPECT_EQ(state.started, 1);
    EXPECT_EQ(state.running[lane], 0xFFFFFFFFu);
    EXPECT_EQ(state.timing.resetDone, 1);
    EXPECT_EQ(state.timing.stepCounter, 1);
    // The block above performed the start without using up time, so ten more blocks finish the
    // first step of 10: eleven blocks in all, after which step 1 plays on voice 1.
    for (int i = 0; i < 10; ++i)
        Block();
    EXPECT_EQ(state.records[NoteState::kTimingRecord].step, 1);
    EXPECT_EQ(state.currentVoice, 1u);
    root.directly = true;
    // The sequencer belongs to the fixture and outlives `root`, a local of this test, so it is
    // taken out before `root` is destroyed.
    root.RemoveChildObjects(0, 1, false);
}

TEST_F(WaveSequencerBaseTest, AThirdVoiceIsCountedAndDoesNotRestartTheNote)
{
    BuildTiming(2, 10);
    Note note = StartNote(sequencer);
    NoteState& state = *note.state;
    // With steps of 10 blocks, 15 blocks end in the middle of step 1, so a restart would show as a
    // return to step 0.
    for (int i = 0; i < 15; ++i)
        Block();
    ASSERT_EQ(state.records[NoteState::kTimingRecord].step, 1);
    const std::int32_t counter = state.timing.stepCounter;
    const std::uint32_t current = state.currentVoice;

    // A copy of one of the note's initial states, as a unison voice has.
    VoiceInitialState* copy = voices.initialStates.Acquire(*note.voices[0]->GetInitialState());
    Voice* third = voices.pool.AllocateVoice(copy, nullptr, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(sequencer.AttachVoice(*third));
    EXPECT_EQ(state.attachedVoiceCount, 3u);
    // Attaching the same voice again raises the count once more: it counts attach calls, not
    // different voices. Only the first two voices are kept in `voices`.
    EXPECT_TRUE(sequencer.AttachVoice(*third));
    EXPECT_EQ(state.attachedVoiceCount, 4u);
    EXPECT_EQ(state.entryState, EntryState::kActive);
    EXPECT_EQ(state.records[NoteState::kTimingRecord].step, 1);
    EXPECT_EQ(state.timing.stepCounter, counter);
    EXPECT_EQ(state.currentVoice, current);
    EXPECT_EQ(state.voices[0], note.voices[0]);
    EXPECT_EQ(state.voices[1], note.voices[1]);
    // The extra voice takes no part in the crossfade, so its patch block stays at the value from
    // before any attach.
    EXPECT_EQ(patch.Of(*third).crossfadeLevel, -1.0f);
}

TEST_F(WaveSequencerBaseTest, EveryStepChangeHandsTheStepToTheOtherVoice)
{
    BuildTiming(2, 10);
    VolumeLane& volume = BuildVolume({-60, 0});
    const float gain0 = volume.GetSteps().GetStepAt(0)->GetGainForLane(nullptr, 0);
    // A value of -60 gives a gain of about 0.5, as -6 dB does: 10^(-6/20) = 0.501. The numbers
    // handed to BuildVolume therefore count tenths of a decibel.
    ASSERT_NEAR(gain0, 0.5f, 0.01f);
    Note note = StartNote(sequencer);
    NoteState& state = *note.state;
    // The Volume lane reached the voice of the first step only.
    EXPECT_FLOAT_EQ(patch.Of(*note.voices[0]).stepLevel, gain0);
    EXPECT_EQ(patch.Of(*note.voices[1]).stepLevel, -1.0f);

    // Models the rule independently: whenever the step counter moves, the expected voice flips
    // between 0 and 1. Comparing after each block also catches a hand-over that comes a block
    // early or late.
    std::int32_t counter = state.timing.stepCounter;
    std::uint32_t expected = state.currentVoice;
    int changes = 0;
    for (int i = 0; i < 45; ++i) {
        Block();
        if (state.timing.stepCounter != counter) {
            counter = state.timing.stepCounter;
            expected ^= 1u;
            ++changes;
        }
        ASSERT_EQ(state.currentVoice, expected) << "block " << i;
    }
    // Steps of 10 blocks change at blocks 10, 20, 30 and 40, so 45 blocks hold four changes. Since
    // both lanes have two steps, step 0 lands on voice 0 and step 1 on voice 1 each time round.
    EXPECT_EQ(changes, 4);
    // The second step played on the second voice at 0 dB, the third again
    // on the first.
    EXPECT_FLOAT_EQ(patch.Of(*note.voices[1]).stepLevel, 1.0f);
    EXPECT_FLOAT_EQ(patch.Of(*note.voices[0]).stepLevel, gain0);

    // The legato source's positions come from the sequencer: six lanes, the
    // master and the timing lane.
    std::array<RhythmicStepGeneratorLaneSnapshot, 8> snapshot{};
    int written = 0;
    ASSERT_TRUE(pool.TransferLegato(&patch, 0, snapshot.data(), 8, true, &written));
    EXPECT_EQ(written, 8);
    // The timing lane comes last in the snapshot, behind the six value lanes and the master, hence
    // index 7.
    EXPECT_EQ(snapshot[7].unmappedStep, state.records[NoteState::kTimingRecord].step);
    EXPECT_EQ(snapshot[7].stepCount, 2);

    // The hook itself, and only for the sequencer's own notes.
    sequencer.MasterResyncHook(nullptr, 0, state);
    // One call flips the current voice once, even though no step has changed.
    EXPECT_EQ(state.currentVoice, expected ^ 1u);
    // A plain generator state of the base type. Having this sequencer as owner does not make it
    // one of its notes, so the hook and IsReleased must not treat it as a NoteState.
    RhythmicStepGeneratorSubRateParams foreign(&mapPool, 0);
    foreign.owner = &sequencer;
    sequencer.MasterResyncHook(nullptr, 0, foreign);
    EXPECT_FALSE(sequencer.IsReleased(foreign));
}

TEST_F(WaveSequencerBaseTest, TheCurrentVoiceTakesThePitchLane)
{
    BuildTiming(2, 10);
    Note note = StartNote(sequencer);
    EXPECT_EQ(patch.Of(*note.voices[1]).pitchLaneOffset, -1);
    // The offset of the first voice is checked only if the Pitch lane has steps, because a lane
    // without steps has nothing to hand over.
    const bool pitchHasSteps = sequencer.FindLaneOfType(kLaneTypePitch)->GetStepCount() > 0;
    if (pitchHasSteps) {
        EXPECT_EQ(patch.Of(*note.voices[0]).pitchLaneOffset, 0);
    }
    auto& noteVoices = static_cast<WaveSequencerNoteVoices&>(*note.state->laneValues.noteVoices);
    EXPECT_EQ(noteVoices.GetCurrentVoice(), note.voices[0]);
    EXPECT_EQ(noteVoices.GetCurrentVoicePitchTerm().offset, &patch.Of(*note.voices[0]).pitchLaneOffset);
    EXPECT_EQ(noteVoices.GetCurrentVoicePitchTerm().key, 60);
    // Looks a voice up by vector and lane, whether or not it is the current one. Lane 3 holds
    // neither of the note's voices, so the term below has no offset to point at.
    EXPECT_EQ(noteVoices.GetLanePitchTerm(note.voices[1]->GetVector(), note.voices[1]->GetVectorLane()).offset,
              &patch.Of(*note.voices[1]).pitchLaneOffset);
    EXPECT_EQ(noteVoices.GetLanePitchTerm(note.voices[1]->GetVector(), 3).offset, nullptr);
    // The current voice is looked up at each call and not remembered, so changing the index is
    // enough to redirect the step level pointer.
    note.state->currentVoice = 1;
    EXPECT_EQ(noteVoices.GetCurrentVoiceStepLevel(), &patch.Of(*note.voices[1]).stepLevel);

    // A patch without the blocks names nothing.
    patch.withBlocks = false;
    EXPECT_EQ(noteVoices.GetCurrentVoiceStepLevel(), nullptr);
    EXPECT_EQ(noteVoices.GetCurrentVoicePitchTerm().offset, nullptr);
}

TEST_F(WaveSequencerBaseTest, SyncAllNotesLetsANewNoteFollowTheOldest)
{
    struct Case {
        bool sync;
        int expectedStep;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.sync);
        // A new sequencer for each round, so that a note from the round before can't act as the
        // oldest one.
        QX5WaveSequencer own("Wave Sequence", 0);
        BuildTiming(own, 3, 10);
        own.GetSyncAllNotes().SetValue(Int(c.sync ? 1 : 0), Object::DIRECT);

        Note first = StartNote(own);
        // The first step lasts 10 blocks, so after 14 the first note is inside step 1. Without
        // sync the second note starts at step 0; with sync it joins at step 1.
        for (int i = 0; i < 14; ++i)
            Block();
        ASSERT_EQ(first.state->records[NoteState::kTimingRecord].step, 1);
        // With sync on, the oldest note is its own master, so its pointer leads back to itself and
        // not to null.
        EXPECT_EQ(first.state->masterState, c.sync ? first.state : nullptr);

        Note second = StartNote(own);
        EXPECT_EQ(second.state->masterState, c.sync ? first.state : nullptr);
        EXPECT_EQ(second.state->records[NoteState::kTimingRecord].step, c.expectedStep);
        if (c.sync) {
            EXPECT_DOUBLE_EQ(second.state->timing.stepRemaining, first.state->timing.stepRemaining);
            EXPECT_EQ(second.state->timing.stepCounter, first.state->timing.stepCounter);
        }
        // Both notes were started on `own`, which ends with this round, so they are let go before
        // it is destroyed.
        pool.FreeAndDetach(0, *first.state);
        pool.FreeAndDetach(0, *second.state);
    }
}

// The slot step of the block in which a note starts: a fresh Time-mode
// note does not run there, so its first step of 10 blocks changes exactly
// 10 blocks later; a note that continues an earlier one (Sync All Notes)
// runs on with it in that block, and a Tempo-mode note counts the block.
TEST_F(WaveSequencerBaseTest, OnlyAFreshTimeModeNoteSkipsItsStartBlock)
{
    struct Case {
        const char* name;
        bool sync;
        bool tempo;
        bool skipsStartBlock;
    };
    for (const Case c : {Case{"fresh", false, false, true}, Case{"continuing", true, false, false},
                         Case{"tempo", false, true, false}}) {
        SCOPED_TRACE(c.name);
        QX5WaveSequencer own("Wave Sequence", 0);
        BuildTiming(own, 3, 10);
        own.GetSyncAllNotes().SetValue(Int(c.sync ? 1 : 0), Object::DIRECT);
        if (c.tempo)
            SetParameter(static_cast<TimingLane&>(own.GetTimingLane()).GetMode(), TimingLane::kTempoMode);
        Note first = StartNote(own);
        for (int i = 0; i < 4; ++i)
            Block();

        // The start block: the event stage's start, then its slot step.
        Note second = StartNote(own);
        NoteState& state = *second.state;
        EXPECT_EQ(state.hasStartBlock, c.skipsStartBlock ? 1 : 0);
        const double remaining = state.timing.stepRemaining;
        const double firstRemaining = first.state->timing.stepRemaining;
        // Only the slot step runs here, not a whole Block, so the effect of the start block can be
        // seen by itself.
        pool.RunSlotStep(0);
        // In Time mode one slot step takes 1.0 from the time left in the step. In Tempo mode this
        // value stays as it is here.
        EXPECT_EQ(first.state->timing.stepRemaining, c.tempo ? firstRemaining : firstRemaining - 1.0);
        if (c.sync) {
            // The notes run on lanes 0 and 2 of one vector: the copy of the
            // first note's running words leaves the second note's lane
            // running.
            ASSERT_NE(second.voices[0]->GetVectorLane(), first.voices[0]->GetVectorLane());
            EXPECT_EQ(state.timing.stepRemaining, first.state->timing.stepRemaining);
            // Twenty blocks with steps of 10 cross two step changes, so the notes have to stay
            // together over a change and not just within one step.
            for (int block = 0; block < 20; ++block) {
                Block();
                ASSERT_EQ(state.timing.stepCounter, first.state->timing.stepCounter) << "block " << block;
            }
            EXPECT_EQ(state.records[NoteState::kTimingRecord].step,
                      first.state->records[NoteState::kTimingRecord].step);
        } else if (c.skipsStartBlock) {
            EXPECT_EQ(state.timing.stepRemaining, remaining);
            EXPECT_EQ(state.timing.stepRemaining, 10.0);
            for (int block = 1; block <= 10; ++block) {
                Block();
                EXPECT_EQ(state.hasStartBlock, 0);
                // The counter stands at 1 after the start and reaches 2 in block 10. Had the start
                // block been counted, the change would come in block 9.
                ASSERT_EQ(state.timing.stepCounter, block < 10 ? 1 : 2) << "block " << block;
            }
        }
        pool.FreeAndDetach(0, *first.state);
        pool.FreeAndDetach(0, *second.state);
        EXPECT_EQ(state.hasStartBlock, 0);
    }
}

TEST_F(WaveSequencerBaseTest, TheSourceValueFollowsEachVoiceOfTheNote)
{
    // A voice without a note in lane 0; the note's voices in lanes 1 and 2.
    Voice* plain = PlainVoice();
    Note note = StartNote(sequencer);
    // Fixes the layout that the expected arrays rely on: the plain voice in lane 0 and the note's
    // voices in lanes 1 and 2 of the same vector.
    ASSERT_EQ(plain->GetVectorLane(), 0);
    ASSERT_EQ(note.voices[0]->GetVector(), plain->GetVector());
    ASSERT_EQ(note.voices[0]->GetVectorLane(), 1);
    ASSERT_EQ(note.voices[1]->GetVectorLane(), 2);
    NoteState& state = *note.state;
    // The note runs on its first voice's lane.
    OutputValue(state, 0, 1) = 0.25f;
    OutputValue(state, 2, 1) = 0.75f;
    OutputValue(state, 0, 0) = 9.0f;
    const ModulationSourceData& data = *plain->GetVector();
    const ModulationSource& source = sequencer;

    float values[4];
    source.GetValue(data, 0).Store(values);
    EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{0.0f, 0.25f, 0.75f, 0.0f}));
    sequencer.GetCurrentVoiceMask(data).Store(values);
    EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));

    state.currentVoice = 1;
    sequencer.SourceValue(data).Store(values);
    // With voice 1 current the two outputs change places: lane 2 now reads 0.25 and lane 1 reads
    // 0.75.
    EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{0.0f, 0.75f, 0.25f, 0.0f}));
    sequencer.GetCurrentVoiceMask(data).Store(values);
    EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));
}

TEST_F(WaveSequencerBaseTest, ReleasedOnceTheFirstVoiceIsLetGoAndNoteOffRunsABlock)
{
    BuildTiming(2, 10);
    Note note = StartNote(sequencer);
    NoteState& state = *note.state;
    EXPECT_FALSE(sequencer.IsReleased(state));
    ASSERT_TRUE(note.voices[0]->Start(1));
    ASSERT_TRUE(note.voices[1]->Start(1));
    EXPECT_FALSE(sequencer.IsReleased(state));
    // Releasing the second voice alone is not enough. Only the release of voice 0 makes the note
    // count as released.
    ASSERT_TRUE(note.voices[1]->Release(64, 2));
    EXPECT_FALSE(sequencer.IsReleased(state));
    ASSERT_TRUE(note.voices[0]->Release(64, 2));
    EXPECT_TRUE(sequencer.IsReleased(state));

    // Note-off: one block of the note, through the pool's note-off of all.
    const double remaining = state.timing.stepRemaining;
    // Cleared so that the note-off can be seen to set it again. The shrinking time left shows that
    // the note also moved on.
    state.currentState = nullptr;
    pool.NoteOffAll(0);
    EXPECT_EQ(state.currentState, &state);
    EXPECT_LT(state.timing.stepRemaining, remaining);

    // A note that has not started is left alone.
    Note waiting = PrepareNote(sequencer);
    waiting.state->currentState = waiting.state;
    sequencer.NoteOff(*waiting.state);
    EXPECT_EQ(waiting.state->currentState, waiting.state);
    // No time left was ever set, because this note had no voices attached and so never started.
    EXPECT_EQ(waiting.state->timing.stepRemaining, 0.0);
}

TEST_F(WaveSequencerBaseTest, TheSampleStepOfAVoiceStartsItsVolumeAndGateLanes)
{
    VolumeLane& volume = BuildVolume({-60, 0});
    const float gain0 = volume.GetSteps().GetStepAt(0)->GetGainForLane(nullptr, 0);
    auto& gate = static_cast<PulseWidthLane&>(*sequencer.FindLaneOfType(kLaneTypeGate));
    // Gives the Gate lane one step, so that its value takes part in the level checked below.
    gate.GetStepList()->CreateChildObjectsDirectly(0, 1);
    struct Case {
        int gatePercent;
        float level;
    };
    // The level combines both lanes: with the gate at 100 the Volume step's gain passes unchanged,
    // and with 0 the result is 0.
    for (const Case c : {Case{100, gain0}, Case{0, 0.0f}}) {
        SetParameter(gate.GetSteps().GetStepAt(0)->GetStepValue(), c.gatePercent);
        // The note is prepared but its voices are not attached, so the levels checked below come
        // from the sample step query itself.
        Note note = PrepareNote(sequencer);
        PcmOscInitOverrides overrides;
        overrides.gain = 0.5f;
        // The Sample lane has no steps: the overrides stay as they are.
        ASSERT_TRUE(sequencer.GetCurrentSampleStep(*note.voices[0], overrides));
        EXPECT_EQ(overrides.gain, 0.5f);
        EXPECT_FLOAT_EQ(patch.Of(*note.voices[0]).stepLevel, c.level) << c.gatePercent;
        // A voice without a per-note state starts no lane.
        Voice* plain = PlainVoice();
        ASSERT_TRUE(sequencer.GetCurrentSampleStep(*plain, overrides));
        EXPECT_EQ(patch.Of(*plain).stepLevel, -1.0f);
    }
    EXPECT_FALSE(sequencer.IsAnyStepReferenced());
    EXPECT_FALSE(sequencer.IsAnyStepReversed());
}

TEST_F(WaveSequencerBaseTest, WithoutASampleLaneTheZoneQueriesAnswerNothing)
{
    BuildVolume({-60, 0});
    // Turns off slot 0, the Sample lane. The query then returns false, whereas a Sample lane that
    // merely has no steps still returns true.
    sequencer.GetLaneList().GetSlot(0)->GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    Note note = PrepareNote(sequencer);
    PcmOscInitOverrides overrides;
    overrides.gain = 0.5f;
    EXPECT_FALSE(sequencer.GetCurrentSampleStep(*note.voices[0], overrides));
    EXPECT_EQ(overrides.gain, 0.5f);
    // The query ends before it reaches the other lanes, so the Volume lane writes nothing although
    // it has steps.
    EXPECT_EQ(patch.Of(*note.voices[0]).stepLevel, -1.0f);
    EXPECT_FALSE(sequencer.IsAnyStepReferenced());
    EXPECT_FALSE(sequencer.IsAnyStepReversed());
    SampleStartUsageRecord usage;
    sequencer.RegisterSampleStarts(usage, false);
    sequencer.RegisterSampleStarts(usage, true);
    // Unregistering with nothing registered before is accepted too, and the count stays at 0.
    sequencer.UnregisterSampleStarts(0, false, false);
    EXPECT_EQ(usage.GetRegistrationCount(), 0);
}

TEST_F(WaveSequencerBaseTest, TheNotePathAllocatesNothing)
{
    BuildTiming(2, 5);
    BuildVolume({-60, 0});
    Note notes[3];
    // Notes and voices are prepared ahead of the counting scope, so only attaching, running
    // blocks, reading the source and note-off are measured. Seven voices fill more than one vector
    // of four.
    for (Note& note : notes)
        note = PrepareNote(sequencer);
    Voice* plain = PlainVoice();
    AllocationCountingScope counting;
    for (Note& note : notes) {
        sequencer.AttachVoice(*note.voices[0]);
        sequencer.AttachVoice(*note.voices[1]);
    }
    float sum = 0.0f;
    // Steps of 5 blocks make each note pass through several step changes, so the hand-over between
    // voices is measured as well. No gtest check runs in this stretch, because building a failure
    // message would itself allocate.
    for (int i = 0; i < 40; ++i) {
        Block();
        float values[4];
        sequencer.SourceValue(*plain->GetVector()).Store(values);
        sum += values[1];
    }
    pool.NoteOffAll(0);
    EXPECT_EQ(counting.GetCount(), 0u);
    (void)sum;
}

} // namespace WaveSequencerBaseTests
} // namespace Quorvane::Testing
