/*
 * Checks that a performance survives being written and read back, and that reading copes with
 * content that does not fit. One filled performance serves as the source; its serialized bytes are
 * compared before and after, and single values are then looked at to tell what differs. Other
 * tests build protocol messages by hand to go past the limits or to name audio ports, and pass
 * them straight to Recall. The file test writes real files to a temporary folder and expects a
 * refused one to leave the performance as it was.
 */
#include "Bank/Performance.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Bank/Program.h"
#include "Bank/ScaleAndKey.h"
#include "TestSupport/ProtocDecode.h"
#include "core/Bank/PerformanceTestRig.h"

namespace Quorvane::Testing {
namespace {

using Message = ZarnProtocolMessage::Performance;

// Supplies the filled performance and its byte form. Comparing two byte strings covers the whole
// stored state in one check, whatever the tests look at singly.
class PerformanceStorageTest : public PerformanceTestRig {
protected:
    // Instrument, aux and instrument tracks: track 0 feeds bus "Drums" and
    // sends to bus "FX"; track 2 feeds the aux track, which feeds "FX";
    // three macros, two scale entries and changed global values.
    void BuildFullPerformance(Performance& target)
    {
        // Tracks and buses come before the routes, because a route is given as a group and a
        // position within it. The aux group counts aux tracks alone, so its position 0 is track 1
        // here.
        AddTracks(target, {TrackType::Instrument, TrackType::Aux, TrackType::Instrument, TrackType::Off});
        AddBuses(target, {"Drums", "FX"});
        InstrumentTrack& first = TrackAs<InstrumentTrack>(target, 0);
        RouteTo(first.GetOutput().GetBus(), OutputBusSelector::kBusGroup, 0);
        // A failed ASSERT leaves just this function; the calling test goes on with what has been
        // built so far.
        ASSERT_EQ(first.GetSends().CreateChildObject(0, 1, Object::DIRECT), 1);
        RouteTo(first.GetSends().GetSend(0)->GetBus(), OutputBusSelector::kBusGroup, 1);
        RouteTo(TrackAs<InstrumentTrack>(target, 2).GetOutput().GetBus(), OutputBusSelector::kAuxTrackGroup, 0);
        RouteTo(TrackAs<AuxTrack>(target, 1).GetOutput().GetBus(), OutputBusSelector::kBusGroup, 1);
        target.GetTracks().GetTrack(2)->DynamicTrackBase::GetNameParameter().SetValue(TextValue("Lead"),
                                                                                      Object::DIRECT);

        ASSERT_EQ(target.GetMacroModifiers().CreateChildObject(-1, 3, Object::DIRECT), 3);
        target.GetMacroModifiers().GetMacro(1)->GetNameParameter().SetValue(TextValue("Brightness"), Object::DIRECT);
        ASSERT_EQ(target.GetScaleList().CreateChildObject(-1, 2, Object::DIRECT), 2);
        target.GetNameParameter().SetValue(TextValue("Live Set"), Object::DIRECT);
        // A new performance has tempo 12000 and zero for the shifts and the pitch range, so a
        // value lost on the way would show as its default.
        target.GetTempo().SetValue(IntValue(9050), Object::DIRECT);
        target.GetOctaveShift().SetValue(IntValue(1), Object::DIRECT);
        target.GetTranspose().SetValue(IntValue(-5), Object::DIRECT);
        target.GetRandomPitchRange().SetValue(IntValue(125), Object::DIRECT);
        // Also enables the scale list, which the recalled copy is checked for.
        target.GetUsePerformanceScale().SetValue(IntValue(1), Object::DIRECT);
        target.GetScale().SetValue(IntValue(1), Object::DIRECT);
        target.GetHold().SetValue(IntValue(1), Object::DIRECT);
    }

    static std::string Serialized(Performance& source)
    {
        std::string bytes;
        // EXPECT, since ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(source.WriteToBuffer(bytes));
        return bytes;
    }
};

TEST_F(PerformanceStorageTest, StoreRecallGivesTheSameTreeRoutingAndMessage)
{
    BuildFullPerformance(*performance);
    const std::string stored = Serialized(*performance);

    Performance copy("Copy");
    ASSERT_TRUE(copy.ReadFromBuffer(stored));
    // Equal bytes would also result if a value were stored nowhere, as both sides would lack it.
    // The checks below therefore compare the copy with the values that were set.
    EXPECT_EQ(Serialized(copy), stored);

    EXPECT_EQ(copy.GetNameParameter().GetRawValue(), "Live Set");
    // Has to stop the test on failure: the loop uses four tracks without checking for null. The
    // track that is Off counts as one of them.
    ASSERT_EQ(copy.GetTracks().GetNumChildren(), 4);
    const std::vector<TrackType> kinds = {TrackType::Instrument, TrackType::Aux, TrackType::Instrument, TrackType::Off};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(copy.GetTracks().GetTrack(i)->GetTrackType(), kinds[static_cast<std::size_t>(i)]) << i;
        // Track 2 was renamed to "Lead"; the others compare the names they were created with.
        EXPECT_EQ(copy.GetTracks().GetTrack(i)->DynamicTrackBase::GetNameParameter().GetRawValue(),
                  performance->GetTracks().GetTrack(i)->DynamicTrackBase::GetNameParameter().GetRawValue())
            << i;
    }
    ASSERT_EQ(copy.GetBuses().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetBuses().GetSignal(1)->GetNameParameter().GetRawValue(), "FX");
    InstrumentTrack& first = TrackAs<InstrumentTrack>(copy, 0);
    EXPECT_EQ(RouteOf(first.GetOutput().GetBus()), (SignalPosition{OutputBusSelector::kBusGroup, 0, 0}));
    // Compares addresses: the recalled route has to end at the copy's own bus and not at the one
    // in the source performance.
    EXPECT_EQ(first.GetOutput().GetBus().GetTargetUserList(), &copy.GetBuses().GetSignal(0)->GetUserList());
    ASSERT_NE(first.GetSends().GetSend(0), nullptr);
    EXPECT_EQ(RouteOf(first.GetSends().GetSend(0)->GetBus()), (SignalPosition{OutputBusSelector::kBusGroup, 1, 0}));
    EXPECT_EQ(RouteOf(TrackAs<InstrumentTrack>(copy, 2).GetOutput().GetBus()),
              (SignalPosition{OutputBusSelector::kAuxTrackGroup, 0, 0}));
    EXPECT_EQ(RouteOf(TrackAs<AuxTrack>(copy, 1).GetOutput().GetBus()),
              (SignalPosition{OutputBusSelector::kBusGroup, 1, 0}));
    ASSERT_EQ(copy.GetMacroModifiers().GetNumChildren(), 3);
    EXPECT_EQ(copy.GetMacroModifiers().GetMacro(1)->GetNameParameter().GetRawValue(), "Brightness");
    EXPECT_EQ(copy.GetScaleList().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetScale().GetIntValue(), 1);
    EXPECT_TRUE(copy.GetScaleList().IsEnabled());
    EXPECT_EQ(copy.GetTempo().GetIntValue(), 9050);
    EXPECT_EQ(copy.GetOctaveShift().GetIntValue(), 1);
    EXPECT_EQ(copy.GetTranspose().GetIntValue(), -5);
    EXPECT_EQ(copy.GetRandomPitchRange().GetIntValue(), 125);
    EXPECT_TRUE(copy.GetHold().IsOn());
    // The order of the children counts too, since the names are compared as lists.
    EXPECT_EQ(ChildNamesOf(copy), ChildNamesOf(*performance));
}

TEST_F(PerformanceStorageTest, TheBareMessageDecodesWithProtoc)
{
    BuildFullPerformance(*performance);
    // Decodes the bytes by the message definition alone, independently of the reading code that
    // the round trip relies on.
    const std::string decoded = TestSupport::DecodeWithProtoc(
        Serialized(*performance), "ZarnProtocolMessage.Performance", "Bank/Performance.proto");
    // The helper puts this text into its result when the tool fails; without the check, such a
    // failure would look like missing fields.
    EXPECT_EQ(decoded.find("(the tool failed)"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("name: \"Live Set\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("instrument_track {"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("aux_track {"), std::string::npos) << decoded;
    // "Main" and "Line" are the audio output and input of every new performance. The source never
    // touched them, yet they are stored, and by port name.
    EXPECT_NE(decoded.find("target_port_name: \"Main\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("target_port_name: \"Line\""), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("panel_state"), std::string::npos) << decoded;
}

TEST_F(PerformanceStorageTest, RecallKeepsAtMostFourTracksFourBusesAndTwelveMacros)
{
    // Filled by hand because the performance's own lists stop at their limits and could never
    // write this many entries.
    Message message;
    for (int i = 0; i < 6; ++i) {
        message.add_track()->mutable_aux_track();
        message.add_bus()->mutable_name()->set_value("Bus " + std::to_string(i));
    }
    for (int i = 0; i < 14; ++i)
        message.add_assignable_macro_modifier();
    performance->Recall(message);
    EXPECT_EQ(performance->GetTracks().GetNumChildren(), 4);
    // With tracks 0 to 5 in the message, index 3 is the last one kept. For the buses, "Bus 3" at
    // that place shows that the first four stay and "Bus 4" and "Bus 5" are dropped.
    EXPECT_EQ(performance->GetTracks().GetTrack(3)->GetTrackType(), TrackType::Aux);
    EXPECT_EQ(performance->GetBuses().GetNumChildren(), 4);
    EXPECT_EQ(performance->GetBuses().GetSignal(3)->GetNameParameter().GetRawValue(), "Bus 3");
    EXPECT_EQ(performance->GetMacroModifiers().GetNumChildren(), 12);
}

TEST_F(PerformanceStorageTest, AudioChannelEntriesFindTheirPortByNameOrOtherName)
{
    struct Case {
        const char* portName;
        int midiChannel;
        bool matches;
    };
    // "mAIN" shows that case is ignored and "master" that the output answers to a second name.
    // "Nowhere" matches no port, so its channel 6 must not arrive.
    for (const Case& c : {Case{"Main", 3, true}, Case{"mAIN", 4, true}, Case{"master", 5, true},
                          Case{"Nowhere", 6, false}}) {
        SCOPED_TRACE(c.portName);
        // 9 is none of the expected results, so a channel left untouched by the recall can't pass
        // for one that was reset to 0 or set by an entry.
        performance->GetAudioOutputs().GetChannel(0)->GetMidiChannel().SetValue(IntValue(9), Object::DIRECT);
        Message message;
        auto* entry = message.add_audio_output_channel();
        entry->set_target_port_name(c.portName);
        entry->set_midi_channel(c.midiChannel);
        performance->Recall(message);
        // Every channel goes back to its defaults before the entries are read.
        EXPECT_EQ(performance->GetAudioOutputs().GetChannel(0)->GetMidiChannel().GetIntValue(),
                  c.matches ? c.midiChannel : 0);
    }
}

TEST_F(PerformanceStorageTest, AFileOfAnotherTypeOrVersionIsRefusedAndChangesNothing)
{
    class OtherVersion : public Performance {
    public:
        using Performance::Performance;
        // The real class has version 2, so a file written through this one differs from a valid
        // performance file in its version.
        int GetStorageVersion() override { return 1; }
    };
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("performance-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // A valid file, but of a program: it has to be refused for its type and not because it
        // can't be read.
        Program program("Program");
        ASSERT_TRUE(program.WriteToFile((folder / "program.file").string(), nullptr));
        OtherVersion old("Old");
        AddTracks(old, {TrackType::Aux});
        ASSERT_TRUE(old.WriteToFile((folder / "version1.file").string(), nullptr));
        Performance good("Good");
        AddTracks(good, {TrackType::Aux});
        ASSERT_TRUE(good.WriteToFile((folder / "good.file").string(), nullptr));
    }
    // Starts from a full performance, so that even a partial read or a reset before the refusal
    // would change the bytes.
    BuildFullPerformance(*performance);
    const std::string before = Serialized(*performance);
    for (const char* file : {"program.file", "version1.file"}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(performance->ReadFromFile((folder / file).string(), nullptr));
        EXPECT_EQ(Serialized(*performance), before);
    }
    // The counterpart to the refusals: the same folder and call succeed with a matching file, and
    // its single track replaces the four that were there.
    EXPECT_TRUE(performance->ReadFromFile((folder / "good.file").string(), nullptr));
    EXPECT_EQ(performance->GetTracks().GetNumChildren(), 1);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Quorvane::Testing
