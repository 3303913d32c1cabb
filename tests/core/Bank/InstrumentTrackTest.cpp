/*
 * Checks an instrument track as a node of the performance's object tree: its children and
 * defaults, its progress entry, its stored form and the program it contains. The fixture gives the
 * performance one instrument track, and Read and Stored pass messages through the track's own
 * buffer methods, so the storage tests cover both directions. The last test installs programs in a
 * performance that has little room left for insert effects.
 */
#include "Bank/InstrumentTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Bank/InstrumentTrack.pb.h"
#include "Bank/Loading/ProgressList.h"
#include "core/Bank/TrackTestFixture.h"

namespace Quorvane::Testing {
namespace InstrumentTrackTests {

using Message = ZarnProtocolMessage::InstrumentTrack;

class InstrumentTrackTest : public TrackTest {
protected:
    InstrumentTrackTest() { performance.AddTracks({TrackType::Instrument}); }

    InstrumentTrack& Instrument() { return As<InstrumentTrack>(0); }
    // Replaces the track's content from a message by way of its serialized bytes. A failed ASSERT
    // leaves only this helper, so the calling test goes on.
    void Read(const Message& message)
    {
        std::string bytes;
        ASSERT_TRUE(message.SerializeToString(&bytes));
        ASSERT_TRUE(Instrument().ReadFromBuffer(bytes));
    }
    Message Stored()
    {
        std::string bytes;
        EXPECT_TRUE(Instrument().WriteToBuffer(bytes));
        Message message;
        EXPECT_TRUE(message.ParseFromString(bytes));
        return message;
    }
    static void AddInsertEffects(Program& program, int count)
    {
        // Fewer created than asked for is a failure, so a caller can rely on the exact count.
        ASSERT_EQ(program.GetEffectRack().GetInsertEffects().CreateChildObject(-1, count, Object::DIRECT), count);
    }
    static int InsertEffects(Program& program) { return program.GetEffectRack().GetInsertEffects().GetNumChildren(); }
};

TEST_F(InstrumentTrackTest, ANewInstrumentTrackHasItsChildrenInOrderWithTheirDefaults)
{
    InstrumentTrack& track = Instrument();
    EXPECT_EQ(ChildNames(track),
              (std::vector<std::string>{"Loading Track Data", "Program", "Arpeggiator", "Octave Shift", "Tune",
                                        "Vector EG Volume Control Output", "Output", "Sends", "Enable", "Mute",
                                        "Solo", "Enable Damper", "Enable Other Controllers", "Key Zone",
                                        "Velocity Zone", "Use Global MIDI Channel", "MIDI Input Channel"}));
    struct Default {
        const char* path;
        int value;
    };
    const Default defaults[] = {
        {"Octave Shift", 0}, {"Tune", 0}, {"Vector EG Volume Control Output", 4}, {"Output|Volume", 0},
        {"Output|Pan", 0},   {"Enable", 1}, {"Mute", 0}, {"Solo", 0}, {"Enable Damper", 1},
        {"Enable Other Controllers", 1}, {"Key Zone|Bottom Key", 0}, {"Key Zone|Top Key", 127},
        {"Velocity Zone|Bottom Velocity", 1}, {"Velocity Zone|Top Velocity", 127}, {"Use Global MIDI Channel", 1},
        {"MIDI Input Channel", -1}, {"Arpeggiator|Type", 0},
    };
    for (const Default& d : defaults)
        EXPECT_EQ(IntAt(track, d.path), d.value) << d.path;
    // Selection 4, the default in the table above, is the one shown as "Off"; 0 is a real output.
    EXPECT_EQ(track.GetVectorEGVolumeControlOutput().GetValueAsText(IntParameterValue(4)), "Off");
    EXPECT_EQ(track.GetOutput().GetVolume().GetValueAsText(IntParameterValue(-850)).find("Inf") != std::string::npos,
              true);
    EXPECT_EQ(track.GetSends().GetNumChildren(), 0);
    EXPECT_FALSE(track.GetKeyZone().GetMinimumSlopeStart().IsEnabled());
    EXPECT_FALSE(track.GetMidiInputChannel().IsEnabled());
    EXPECT_STREQ(track.GetStorageTypeName(), "InstrumentTrack");
    EXPECT_TRUE(track.IsSoundingTrack());
    EXPECT_EQ(track.GetNumPatches(), 0);
    EXPECT_EQ(track.GetNumInsertEffects(), 0);
}

TEST_F(InstrumentTrackTest, TheProgressListShowsTheTrackWhileItsDataLoads)
{
    // The fixture's constructor has already built the track, so the list joins the context later
    // than the track that must find it.
    ProgressList& progress = context.GetComponents().Emplace<ProgressList>();
    InstrumentTrack& track = Instrument();
    ObjectIdParameter& reference = track.GetProgressReference();
    EXPECT_STREQ(reference.GetName(), "Loading Track Data");
    EXPECT_EQ(reference.GetValue().GetAsInt64(), static_cast<std::int64_t>(track.GetLoadingTrackData().GetID()));
    // The reference belongs to the track but has no parent until a load is under way; being listed
    // means being a child of the progress list.
    EXPECT_EQ(reference.GetParent(), nullptr);

    // Steps of a load: (done of 4, listed afterwards).
    const struct {
        std::int64_t done;
        bool listed;
    } steps[] = {{1, true}, {2, true}, {4, false}, {3, true}};
    // The step back from 4 to 3 shows that listing follows the current progress and not a one-time
    // finish: a track that was taken off the list comes back. It also leaves the track listed for
    // the removal below.
    track.GetLoadingTrackData().SetTotal(4, true);
    for (const auto& step : steps) {
        track.GetLoadingTrackData().SetProgress(step.done);
        EXPECT_EQ(reference.GetParent() == &progress, step.listed) << step.done;
        EXPECT_EQ(progress.GetNumChildren(), step.listed ? 1 : 0) << step.done;
    }
    // A track that goes while loading leaves the list.
    performance.tracks.RemoveChildObjects(0, 1, true);
    EXPECT_EQ(progress.GetNumChildren(), 0);
}

TEST_F(InstrumentTrackTest, TheProgramNodeStandsForTheProgram)
{
    ProgramContainer& container = Instrument().GetProgramContainer();
    Program& program = container.GetProgram();
    EXPECT_STREQ(container.GetName(), "Program");
    // The container shows the program's children as its own, so a path through the track needs no
    // extra level for the program.
    EXPECT_EQ(ChildNames(container), ChildNames(program));
    EXPECT_EQ(container.FindObjectByPath("Name"), &program.GetNameParameter());
    // The program's own paths run through the container and find it again.
    EXPECT_EQ(performance.FindObjectByPath(program.GetNameParameter().GetFullPath().c_str()),
              &program.GetNameParameter());
    EXPECT_EQ(performance.FindObjectByPath(program.GetFullPath().c_str()), &program);
    // Both answer the same ID, so a lookup by ID can't tell the container from its program.
    EXPECT_EQ(program.GetID(), container.GetID());
    EXPECT_STREQ(container.GetStorageTypeName(), "Program");

    std::string bytes;
    program.GetNameParameter().SetValue(ParameterValue("Lead"), Object::DIRECT);
    ASSERT_TRUE(container.WriteToBuffer(bytes));
    ZarnProtocolMessage::Program stored;
    ASSERT_TRUE(stored.ParseFromString(bytes));
    EXPECT_EQ(stored.name(), "Lead");
    stored.set_name("Pad");
    // Recalled in place (a buffer read through the node is a program change).
    container.Recall(stored);
    // The recall changes the existing program, so pointers and references to it stay good;
    // InstallProgram below puts another object in its place.
    EXPECT_EQ(&container.GetProgram(), &program);
    EXPECT_EQ(std::string(program.GetNameParameter().GetValue().GetString()), "Pad");

    // A swapped-in program takes the old one's place; the old one lives on
    // with its holder, outside the tree.
    auto next = std::make_shared<Program>("Program", &Instrument());
    // The caller gets the old program back as a shared pointer. Holding it here keeps the
    // reference `program` usable in the checks that follow.
    std::shared_ptr<Program> old = container.InstallProgram(next);
    EXPECT_EQ(old.get(), &program);
    EXPECT_EQ(&container.GetProgram(), next.get());
    EXPECT_EQ(old->GetParent(), nullptr);
    EXPECT_EQ(next->GetParent(), &container);
    EXPECT_EQ(container.FindObjectByPath("Name"), &next->GetNameParameter());
}

TEST_F(InstrumentTrackTest, TranspositionAndTuneOfTheTrack)
{
    struct Case {
        int octaves;
        int cents;
        int semitones;
        int offset;
    };
    // Octaves count 12 semitones each, and the tune is in 1/65536 semitone: -50 cents give -50 *
    // 65536 / 100 = -32768. Fractions are cut toward zero: one cent is 655.36 and gives 655, and
    // -1 gives -655, where rounding down would give -656.
    const Case cases[] = {{-3, -50, -36, -32768}, {3, 100, 36, 65536}, {0, 1, 0, 655}, {1, -1, 12, -655}};
    for (const Case& c : cases) {
        Instrument().GetOctaveShift().SetValue(IntParameterValue(c.octaves), Object::DIRECT);
        Instrument().GetTune().SetValue(IntParameterValue(c.cents), Object::DIRECT);
        EXPECT_EQ(Instrument().GetTransposeSemitones(), c.semitones) << c.octaves;
        EXPECT_EQ(Instrument().GetTuneOffset(), c.offset) << c.cents;
    }
}

TEST_F(InstrumentTrackTest, TheVectorEGSelectionReadsThroughItsStoredNumbers)
{
    struct Case {
        bool present;
        int stored;
        int selection;
    };
    // Before each read the selection is "Y-" (3).
    const Case cases[] = {{true, 1, 0}, {true, 2, 1}, {true, 3, 2}, {true, 4, 3}, {true, 0, 4},
                          {true, 5, 4}, {true, 7, 4}, {true, -1, 4}, {false, 0, 3}};
    for (const Case& c : cases) {
        Instrument().GetVectorEGVolumeControlOutput().SetValue(IntParameterValue(3), Object::DIRECT);
        Message message;
        // A present field with value 0 and a missing field are different cases: calling the
        // mutable accessor is what makes the field present, even when 0 is then set.
        if (c.present)
            message.mutable_vector_eg_volume_control_output_select()->set_value(c.stored);
        Read(message);
        EXPECT_EQ(Instrument().GetVectorEGVolumeControlOutput().GetIntValue(), c.selection) << c.stored;
    }
    for (int selection = 0; selection < 5; ++selection) {
        Instrument().GetVectorEGVolumeControlOutput().SetValue(IntParameterValue(selection), Object::DIRECT);
        // Writing is the reverse mapping: selection 0 is stored as 1, and selection 4 wraps round,
        // (4 + 1) % 5 = 0.
        EXPECT_EQ(Stored().vector_eg_volume_control_output_select().value(), (selection + 1) % 5) << selection;
    }
}

TEST_F(InstrumentTrackTest, MissingShiftAndTuneReadAsZeroAndTuneRoundsToWholeCents)
{
    // Both start away from zero, so the zeros below can only come from reading the empty message.
    // A missing vector EG selection, by contrast, keeps its old value.
    Instrument().GetOctaveShift().SetValue(IntParameterValue(2), Object::DIRECT);
    Instrument().GetTune().SetValue(IntParameterValue(40), Object::DIRECT);
    Read(Message());
    EXPECT_EQ(Instrument().GetOctaveShift().GetIntValue(), 0);
    EXPECT_EQ(Instrument().GetTune().GetIntValue(), 0);
    Message message;
    message.mutable_tune_cents()->set_value(12.6f);
    Read(message);
    EXPECT_EQ(Instrument().GetTune().GetIntValue(), 13);
}

TEST_F(InstrumentTrackTest, EveryFieldIsWrittenAndAnUnbuiltArpeggiatorIsKeptWhole)
{
    // The track still has its defaults here, so the fields are written even when nothing was
    // changed.
    Message stored = Stored();
    EXPECT_TRUE(stored.has_common());
    EXPECT_TRUE(stored.has_program());
    EXPECT_TRUE(stored.has_arpeggiator());
    EXPECT_TRUE(stored.has_octave_shift());
    EXPECT_TRUE(stored.has_tune_cents());
    EXPECT_TRUE(stored.has_vector_eg_volume_control_output_select());

    Message message;
    // Only marks the note-repeat part as present. The arpeggiator stays "Off" after the read, so
    // the part has to be carried along unread for the next write to contain it.
    message.mutable_arpeggiator()->mutable_arpeggiator_note_repeat();
    message.mutable_program()->set_name("Keys");
    Read(message);
    EXPECT_EQ(Instrument().GetArpeggiator().GetType(), DynamicArpeggiatorType::Off);
    stored = Stored();
    EXPECT_TRUE(stored.arpeggiator().has_arpeggiator_note_repeat());
    EXPECT_EQ(stored.program().name(), "Keys");

    // Once the slot's kind is chosen, the slot's own content is written.
    Instrument().GetArpeggiator().GetTypeParameter().SetValue(IntParameterValue(1), Object::DIRECT);
    // The type ends at 0, as it was after the read, yet the kept part is gone: choosing a type
    // drops it, whatever the type is afterwards.
    Instrument().GetArpeggiator().GetTypeParameter().SetValue(IntParameterValue(0), Object::DIRECT);
    EXPECT_FALSE(Stored().arpeggiator().has_arpeggiator_note_repeat());
}

TEST_F(InstrumentTrackTest, AttachingLeavesOutWhatExceedsThePerformanceAndSaysSo)
{
    struct Case {
        int elsewhere;
        int current;
        int incoming;
        int kept;
    };
    // The performance has room for 14 insert effects. Those of the program being replaced don't
    // count: with 11 elsewhere and 2 in the current program, all 3 incoming ones fit, as 11 + 3 =
    // 14. With 13 elsewhere only one of 3 is kept.
    const Case cases[] = {{13, 0, 3, 1}, {11, 2, 3, 3}, {12, 0, 3, 2}, {14, 0, 2, 0}, {0, 3, 3, 3}};
    for (const Case& c : cases) {
        performance.outputInsertEffects = c.elsewhere;
        // From the second case on, this is the copy installed by the case before, so its remaining
        // effects are deleted first.
        Program& current = Instrument().GetProgramContainer().GetProgram();
        if (InsertEffects(current) > 0)
            current.GetEffectRack().GetInsertEffects().DeleteChildObject(0, InsertEffects(current), Object::DIRECT);
        // With nothing counted elsewhere, the current program gets its effects in full; the case's
        // own count is put back before the install under test.
        performance.outputInsertEffects = 0;
        AddInsertEffects(current, c.current);
        performance.outputInsertEffects = c.elsewhere;

        // The pool's program and the track's copy of it.
        Program pooled;
        AddInsertEffects(pooled, c.incoming);
        std::string bytes;
        ASSERT_TRUE(pooled.WriteToBuffer(bytes));
        auto copy = std::make_shared<Program>("Program", &Instrument());
        ASSERT_TRUE(copy->ReadFromBuffer(bytes));
        // Reading the copy leaves nothing out, so any effects missing later were dropped by
        // InstallProgram.
        ASSERT_EQ(InsertEffects(*copy), c.incoming);

        testing::internal::CaptureStderr();
        Instrument().GetProgramContainer().InstallProgram(copy);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(InsertEffects(*copy), c.kept) << c.elsewhere;
        // Only the track's copy is shortened; the pooled program keeps its effects.
        EXPECT_EQ(InsertEffects(pooled), c.incoming) << c.elsewhere;
        if (c.kept == c.incoming) {
            EXPECT_EQ(output, "") << c.elsewhere;
            continue;
        }
        // The text stops before a possible plural ending, so it matches one effect left out as
        // well as several.
        const std::string left = std::to_string(c.incoming - c.kept) + " insert effect";
        EXPECT_EQ(output.rfind("WARNING: track \"Instrument Track 1\"", 0), 0u) << output;
        EXPECT_NE(output.find(left), std::string::npos) << output;
        // One newline means one warning for the whole install, not one for each effect left out.
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

} // namespace InstrumentTrackTests
} // namespace Quorvane::Testing
