/*
 * Checks how an LFO is stored in its message and recalled from it. The model keeps scaled
 * integers, such as thousandths of a hertz and times counted in steps, while the message holds
 * hertz, seconds, percent and degrees, so storing and recalling convert in opposite directions.
 * Edit gives the tests a model whose settings differ from what an empty message gives, which makes
 * a lost or skipped field visible. The tests then cover defaults, a full round trip, absent and
 * out-of-range fields, the enclosing modulator message and buffers, and a decode with protoc.
 */
#include "SubRate/Components/Modulator/LFO/LFO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Storage/NoteLength.pb.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "core/SubRate/Components/Modulator/LFO/LfoTestSupport.h"

namespace Quorvane {
namespace LfoStoredFormTests {

using Testing::Int;
using Testing::LfoFixture;

class LfoStoredFormTest : public LfoFixture {
protected:
    // A non-default LFO.
    void Edit(LFO& model)
    {
        Set(model.GetWaveform(), 7);
        Set(model.GetFrequency(), 12345);
        Set(model.GetShape(), -40);
        Set(model.GetOffset(), 25);
        // Fade and delay count steps, 750 to the second at a step interval of 1, so 375 is 0.5 s
        // and 1500 is 2 s.
        Set(model.GetFade(), 375);
        Set(model.GetDelay(), 1500);
        Set(model.GetStartPhaseRandom(), 1);
        Set(model.GetStartPhase(), -90);
        Set(model.GetSyncNotes(), 1);
        Set(model.GetMidiSync().GetTempoSync(), 1);
        // This is the model's own number for an eighth note; the message holds the NoteLength enum
        // value, which is 5.
        Set(model.GetMidiSync().GetNoteLength(), 9);
        Set(model.GetMidiSync().GetNoteLengthMultiplier(), 3);
        Set(model.GetTrigger().GetSource(), 447);
        Set(model.GetTrigger().GetThresholdParameter(), -20);
    }
};

// Presence is checked apart from the values because protobuf reads an absent field as 0 or false,
// which for some fields would look the same as a stored default.
TEST_F(LfoStoredFormTest, ANewLfoWritesEveryFieldInStoredUnits)
{
    for (const bool voice : {false, true}) {
        LFO& model = Make(1, voice);
        ZarnProtocolMessage::LFO message;
        model.Store(message);
        EXPECT_EQ(message.waveform().value(), ZarnProtocolMessage::LFO::TRIANGLE);
        EXPECT_FLOAT_EQ(message.frequency_hz().value(), 2.0f);
        EXPECT_TRUE(message.has_shape());
        EXPECT_TRUE(message.has_offset());
        EXPECT_TRUE(message.has_start_phase_random());
        EXPECT_TRUE(message.has_start_phase_degrees());
        EXPECT_TRUE(message.has_delay_secs());
        EXPECT_TRUE(message.has_fade_secs());
        EXPECT_TRUE(message.has_trigger());
        // Voice and common LFOs differ in two fields: trigger-at-note-on and Sync Notes are
        // written by the voice kind only.
        EXPECT_EQ(message.trigger().has_trigger_at_note_on(), voice);
        EXPECT_FLOAT_EQ(message.trigger().threshold_signed_percent().value(), 50.0f);
        EXPECT_FALSE(message.midi_sync().midi_sync_on().value());
        EXPECT_EQ(message.midi_sync().duration().value(), ZarnProtocolMessage::NOTE_LENGTH_QUARTER);
        EXPECT_EQ(message.midi_sync().times().value(), 1);
        EXPECT_EQ(message.has_sync_notes(), voice);  // only voice LFOs have it
    }
}

// Goes from the model to the message and on into other LFOs, with the message values checked in
// between. Without that middle check, a wrong scale used in both directions would cancel out.
TEST_F(LfoStoredFormTest, StoredAndRecalled)
{
    LFO& model = Make(1, true);
    Edit(model);
    ZarnProtocolMessage::LFO message;
    model.Store(message);
    EXPECT_EQ(message.waveform().value(), ZarnProtocolMessage::LFO::EXP_SAW_DOWN);
    EXPECT_FLOAT_EQ(message.frequency_hz().value(), 12.345f);
    EXPECT_FLOAT_EQ(message.shape().value(), -40.0f);
    EXPECT_FLOAT_EQ(message.offset().value(), 25.0f);
    EXPECT_FLOAT_EQ(message.fade_secs().value(), 0.5f);
    EXPECT_FLOAT_EQ(message.delay_secs().value(), 2.0f);
    EXPECT_TRUE(message.start_phase_random().value());
    EXPECT_FLOAT_EQ(message.start_phase_degrees().value(), -90.0f);
    EXPECT_TRUE(message.sync_notes().value());
    EXPECT_EQ(message.midi_sync().duration().value(), ZarnProtocolMessage::NOTE_LENGTH_EIGHTH);
    EXPECT_EQ(message.midi_sync().times().value(), 3);

    // A new LFO receives the message, so its values cannot be left over from Edit.
    LFO other(&context, 1, true);
    other.Recall(message);
    EXPECT_EQ(other.GetWaveform().GetIntValue(), 7);
    EXPECT_EQ(other.GetFrequency().GetIntValue(), 12345);
    EXPECT_EQ(other.GetShape().GetIntValue(), -40);
    EXPECT_EQ(other.GetOffset().GetIntValue(), 25);
    EXPECT_EQ(other.GetFade().GetIntValue(), 375);
    EXPECT_EQ(other.GetDelay().GetIntValue(), 1500);
    EXPECT_TRUE(other.GetStartPhaseRandom().IsOn());
    EXPECT_EQ(other.GetStartPhase().GetIntValue(), -90);
    // The phase of -90 is kept even though the parameter is disabled; the enabled state follows
    // from the recalled Start Phase Random.
    EXPECT_FALSE(other.GetStartPhase().IsEnabled());  // Start Phase Random is on
    EXPECT_TRUE(other.GetSyncNotes().IsOn());
    EXPECT_TRUE(other.GetMidiSync().GetTempoSync().IsOn());
    EXPECT_EQ(other.GetMidiSync().GetNoteLength().GetIntValue(), 9);
    EXPECT_EQ(other.GetMidiSync().GetNoteLengthMultiplier().GetIntValue(), 3);
    EXPECT_EQ(other.GetTrigger().GetSource().GetSourceId(), 447);
    EXPECT_EQ(other.GetTrigger().GetThresholdParameter().GetIntValue(), -20);

    // Times counted at another step interval are read back in its steps.
    LFO slower(&context, 2, true);
    slower.Recall(message);
    EXPECT_EQ(slower.GetDelay().GetIntValue(), 750);
    EXPECT_EQ(slower.GetFade().GetIntValue(), 188);  // round(0.5 s × 375)

    // A common LFO neither writes nor reads Sync Notes.
    LFO common(&context, 1, false);
    common.Recall(message);
    EXPECT_FALSE(common.GetSyncNotes().IsOn());
    ZarnProtocolMessage::LFO written;
    common.Store(written);
    EXPECT_FALSE(written.has_sync_notes());
}

// Three kinds of input are recalled: an empty message, waveform numbers the model may not know and
// values beyond the ranges. Each must leave valid settings behind.
TEST_F(LfoStoredFormTest, AbsentFieldsAndFallbacks)
{
    LFO& model = Make(1, true);
    // The model is edited first so that every absent field has to overwrite something; a recall
    // that skipped absent fields would leave the edited values.
    Edit(model);
    model.Recall(ZarnProtocolMessage::LFO::default_instance());
    EXPECT_EQ(model.GetWaveform().GetIntValue(), 0);
    EXPECT_EQ(model.GetFrequency().GetIntValue(), 1);  // 0 Hz clipped to 0.001 Hz
    EXPECT_EQ(model.GetShape().GetIntValue(), 0);
    EXPECT_EQ(model.GetOffset().GetIntValue(), 0);
    EXPECT_EQ(model.GetFade().GetIntValue(), 0);
    EXPECT_EQ(model.GetDelay().GetIntValue(), 0);
    EXPECT_FALSE(model.GetStartPhaseRandom().IsOn());
    EXPECT_EQ(model.GetStartPhase().GetIntValue(), 0);
    EXPECT_FALSE(model.GetSyncNotes().IsOn());
    EXPECT_FALSE(model.GetMidiSync().GetTempoSync().IsOn());
    // Note length and multiplier do not become 0 like most absent fields: they fall back to the
    // quarter note, which is 12 in the model, and to 1.
    EXPECT_EQ(model.GetMidiSync().GetNoteLength().GetIntValue(), 12);
    EXPECT_EQ(model.GetMidiSync().GetNoteLengthMultiplier().GetIntValue(), 1);
    // An absent trigger is the empty one: no source, threshold 0, at-note-on off.
    EXPECT_EQ(model.GetTrigger().GetSource().GetSourceId(), 0);
    EXPECT_EQ(model.GetTrigger().GetThresholdParameter().GetIntValue(), 0);
    EXPECT_FALSE(model.GetTrigger().GetAtNoteOn().IsOn());
    EXPECT_TRUE(model.GetStartPhase().IsEnabled());

    struct Case {
        int stored;
        int waveform;
    };
    // A number outside the waveforms falls back to 0 and is not moved to the nearest one: 25 gives
    // 0, while 18 and 13 are kept.
    for (const Case c : {Case{25, 0}, Case{-1, 0}, Case{18, 18}, Case{13, 13}}) {
        ZarnProtocolMessage::LFO message;
        message.mutable_waveform()->set_value(c.stored);
        model.Recall(message);
        EXPECT_EQ(model.GetWaveform().GetIntValue(), c.waveform) << c.stored;
    }
    ZarnProtocolMessage::LFO fast;
    fast.mutable_frequency_hz()->set_value(99.0f);
    fast.mutable_shape()->set_value(250.0f);
    fast.mutable_start_phase_degrees()->set_value(-400.0f);
    fast.mutable_delay_secs()->set_value(60.0f);
    // These values clip to the end of the range. The phase is not wrapped, since -400 degrees
    // would then be -40 and not -180, and 60 s would be 45000 steps but stops at 16500, which is
    // 22 s.
    model.Recall(fast);
    EXPECT_EQ(model.GetFrequency().GetIntValue(), 32000);
    EXPECT_EQ(model.GetShape().GetIntValue(), 100);
    EXPECT_EQ(model.GetStartPhase().GetIntValue(), -180);
    EXPECT_EQ(model.GetDelay().GetIntValue(), 16500);
}

// Covers the two other ways an LFO travels: as the lfo member of a Modulator message and as
// serialized bytes.
TEST_F(LfoStoredFormTest, TheModulatorMemberAndBuffers)
{
    LFO& model = Make(1, true);
    Edit(model);
    ZarnProtocolMessage::Modulator modulator;
    model.WriteToModulatorMessage(modulator);
    ASSERT_TRUE(modulator.has_lfo());
    LFO other(&context, 1, true);
    other.ReadFromModulatorMessage(modulator);
    EXPECT_EQ(other.GetFrequency().GetIntValue(), 12345);

    std::string buffer;
    ASSERT_TRUE(model.WriteToBuffer(buffer));
    LFO copy(&context, 1, true);
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetMidiSync().GetNoteLength().GetIntValue(), 9);
    // The length is passed along with the bytes, so the string does not depend on a terminating
    // zero. A failed read must leave the earlier settings alone, which the note length of 9 shows.
    EXPECT_FALSE(copy.ReadFromBuffer(std::string("\x0a\xff", 2)));
    EXPECT_EQ(copy.GetMidiSync().GetNoteLength().GetIntValue(), 9);
}

using TestSupport::SourceRoot;

// Compares the written bytes with the schema through protoc, so an error shared by the model's
// writer and reader would still be found.
TEST_F(LfoStoredFormTest, AWrittenMessageDecodesWithTheSchemaTool)
{
    LFO& model = Make(1, true);
    Edit(model);
    ZarnProtocolMessage::LFO message;
    model.Store(message);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "quorvane_lfo_stored_form.bin";
    // The temporary stream closes the file at the end of the statement, before the tool opens it.
    std::ofstream(file, std::ios::binary) << message.SerializeAsString();
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(), "--decode=ZarnProtocolMessage.LFO",
                              "SubRate/Components/Modulator/LFO/LFO.proto"},
                             file.string(), false)
            .Transcript();
    // The tool has finished and its output is held in decoded, so the file can go before the
    // checks and is removed even when one of them fails.
    std::filesystem::remove(file);
    EXPECT_EQ(decoded.rfind("waveform {\n  value: 7\n", 0), 0u) << decoded;
    // The line break in front of the name ties the match to a field at the top level, because
    // protoc indents the fields of nested messages.
    EXPECT_NE(decoded.find("\nfrequency_hz {\n  value: 12.345\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nshape {\n  value: -40\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\ndelay_secs {\n  value: 2\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nfade_secs {\n  value: 0.5\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nstart_phase_degrees {\n  value: -90\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("midi_sync {\n  midi_sync_on {\n    value: true\n"), std::string::npos) << decoded;
    // Here the eighth note appears as 5, its number in the schema, and not as the model's 9.
    EXPECT_NE(decoded.find("duration {\n    value: 5\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("times {\n    value: 3\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nsync_notes {\n  value: true\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("threshold_signed_percent {\n    value: -20\n"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

} // namespace LfoStoredFormTests
} // namespace Quorvane
