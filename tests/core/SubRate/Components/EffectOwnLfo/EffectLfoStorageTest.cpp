// How an effect's own LFOs read their stored messages and write the value
// back: choices through the lists' mapping tables (a number no choice maps
// to reads as the list's fallback), numbers clipped to their ranges, an
// absent embedded message read as its empty message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Components/EffectOwnLfo/EffectMonoralLfo.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfo.pb.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnStepLfo.pb.h"
#include "SubRate/Components/EffectOwnLfo/EffectStereoLfo.h"
#include "SubRate/Components/EffectOwnLfo/EffectStereoStepLfo.h"
#include "TestSupport/DecodedText.h"
#include "TestSupport/ProtocDecode.h"

namespace Quorvane {
namespace EffectLfoStorageTests {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

class EffectLfoStorageTest : public testing::Test {
protected:
    Context context;
    // Declared after the context it points to, so it is destroyed first.
    Context::ScopedInstall install{&context};
};

// Each case stores a complete message, overwrites one field in it, recalls it and checks the
// value, its text and the number written by a second Store. Since the other fields keep valid
// stored values, a failure points at the one field under test.
TEST_F(EffectLfoStorageTest, ChoicesAndNumbersReadThroughTheirTablesAndRanges)
{
    enum Field { kWaveform, kBaseNote, kTempoSync, kLfoType, kPhaseOffset, kStepFrequency, kStepBaseNote };
    // A choice goes through the mapping table first and is clipped second. For the mono LFO a
    // stored 4 maps to 4 and is clipped to 1 ("Sine"), whereas 5 has no entry and falls back to 0
    // ("Triangle"). The step LFO has all five choices, so there 4 stays 4.
    const struct {
        const char* what;
        bool step;  // inside an EffectStereoStepLfo, else an EffectMonoralLfo
        Field field;
        // A float, so that one column serves both kinds of field. Choices are cast to int before
        // they go into the message.
        float stored;
        int value;
        const char* text;  // the value's text, or null
        // Differs from the stored number where reading loses information: Base Note 20 is read as
        // choice 1, which is written as 19, and 12 is read as choice 3, which is written as 9.
        float writtenBack;
    } cases[] = {
        {"mono waveform 1", false, kWaveform, 1, 1, "Sine", 1},
        {"mono waveform 4 reads as Sine", false, kWaveform, 4, 1, "Sine", 1},
        {"mono waveform 2 reads as Sine", false, kWaveform, 2, 1, "Sine", 1},
        {"mono waveform 5 (square) reads as Triangle", false, kWaveform, 5, 0, "Triangle", 0},
        {"mono waveform -1 reads as Triangle", false, kWaveform, -1, 0, "Triangle", 0},
        {"step waveform 4 is Random", true, kWaveform, 4, 4, "Random", 4},
        {"step waveform 3 is Step-Sin", true, kWaveform, 3, 3, "Step-Sin", 3},
        {"step waveform 6 reads as Triangle", true, kWaveform, 6, 0, "Triangle", 0},
        {"Base Note stored Off reads as 1/32 triplet", false, kBaseNote, 20, 1, "1/32 triplet", 19},
        {"Base Note stored 12 reads as 1/32", false, kBaseNote, 12, 3, "1/32", 9},
        {"Base Note stored 3 is 1/4", false, kBaseNote, 3, 12, "1/4", 3},
        {"Step Base Note stored Off", true, kStepBaseNote, 20, 1, "1/32 triplet", 19},
        {"Tempo Sync 5 reads as Off", false, kTempoSync, 5, 0, "Off", 0},
        {"Tempo Sync 1", false, kTempoSync, 1, 1, "System Tempo", 1},
        {"Sync to Common FX LFO 2", false, kLfoType, 2, 2, "Common2", 2},
        {"Sync to Common FX LFO 9 reads as Off", false, kLfoType, 9, 0, "Off", 0},
        {"Phase Offset 200 clipped", false, kPhaseOffset, 200, 180, nullptr, 180},
        {"Phase Offset -200 clipped", false, kPhaseOffset, -200, -180, nullptr, -180},
        {"Step Frequency 0.01 Hz clipped up", true, kStepFrequency, 0.01f, 50, nullptr, 0.05f},
        {"Step Frequency 60 Hz clipped down", true, kStepFrequency, 60, 50000, nullptr, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EffectStereoStepLfo step("LFO", 1, 0, 0, 0, 1.0f);
        EffectMonoralLfo mono("LFO", 1, 0, 1.0f);
        ZarnProtocolMessage::EffectStereoStepLfo stepMessage;
        ZarnProtocolMessage::EffectMonoralLfo monoMessage;
        // Filled from live objects first, because a field left out of the message would be
        // recalled as zero and change the other parameters too.
        step.Store(stepMessage);
        mono.Store(monoMessage);
        // Both arms are lvalues of the same type, so this reference points into the message that
        // is recalled later. A copy here would lose the edits made below.
        ZarnProtocolMessage::EffectMonoralLfo& monoPart =
            c.step ? *stepMessage.mutable_lfo_stereo_params()->mutable_lfo_mono_params() : monoMessage;
        ZarnProtocolMessage::EffectLfoBase& base = *monoPart.mutable_lfo_base_params();
        // Views either LFO through the mono class, whose getters cover all fields except the two
        // that belong to the step part.
        EffectMonoralLfo& lfo = c.step ? static_cast<EffectMonoralLfo&>(step) : mono;
        // Each case of the switch sets this pointer, and it is dereferenced right after. A new
        // Field value needs an entry in this switch and in the one that reads the written message.
        IntParameter* parameter = nullptr;
        switch (c.field) {
        case kWaveform:
            monoPart.mutable_lfo_waveform()->set_value(static_cast<int>(c.stored));
            parameter = &lfo.GetWaveform();
            break;
        case kBaseNote:
            base.mutable_lfo_speed_params()->mutable_lfo_base_note()->set_value(static_cast<int>(c.stored));
            parameter = &lfo.GetBaseNote();
            break;
        case kTempoSync:
            base.mutable_lfo_speed_params()->mutable_lfo_sync()->set_value(static_cast<int>(c.stored));
            parameter = &lfo.GetTempoSync();
            break;
        case kLfoType:
            base.mutable_lfo_type()->set_value(static_cast<int>(c.stored));
            parameter = &lfo.GetSyncToCommonFxLfo();
            break;
        case kPhaseOffset:
            base.mutable_common_lfo_phase()->set_value(c.stored);
            parameter = &lfo.GetPhaseOffset();
            break;
        case kStepFrequency:
            // The two step fields use stepMessage and step directly, so their table rows must have
            // the step flag set. Otherwise the mono LFO would be recalled and this parameter would
            // keep its old value.
            stepMessage.mutable_lfo_step_speed_hz()->set_value(c.stored);
            parameter = &step.GetStepFrequency();
            break;
        case kStepBaseNote:
            stepMessage.mutable_lfo_step_basenote()->set_value(static_cast<int>(c.stored));
            parameter = &step.GetStepBaseNote();
            break;
        }
        // The parameter away from the value to be read first.
        const ParameterDescriptor& descriptor = *parameter->GetParameterDescriptor();
        // Starts from the minimum, or from the maximum if the minimum is the expected result. Both
        // LFOs are built with waveform 1, so without this the "reads as Sine" rows would pass even
        // if Recall did nothing. For 0.01 Hz, expected at the minimum 50, the start is 50000.
        const int away = c.value == descriptor.GetMinimumInt() ? descriptor.GetMaximumInt() : descriptor.GetMinimumInt();
        parameter->SetValue(Int(away), Object::DIRECT);
        if (c.step)
            step.Recall(stepMessage);
        else
            mono.Recall(monoMessage);
        // Compares the raw integer: a stored 60 Hz is limited to 50 Hz, which is 50000 here.
        EXPECT_EQ(parameter->GetIntValue(), c.value);
        if (c.text != nullptr) {
            EXPECT_EQ(parameter->GetValueAsText(Int(parameter->GetIntValue())), c.text);
        }

        // Written back as the value read.
        ZarnProtocolMessage::EffectStereoStepLfo stepAgain;
        // Empty messages, so the numbers read below can only come from this second Store and not
        // from the edited input.
        ZarnProtocolMessage::EffectMonoralLfo monoAgain;
        step.Store(stepAgain);
        mono.Store(monoAgain);
        const ZarnProtocolMessage::EffectMonoralLfo& monoWritten =
            c.step ? stepAgain.lfo_stereo_params().lfo_mono_params() : monoAgain;
        const ZarnProtocolMessage::EffectLfoBase& baseWritten = monoWritten.lfo_base_params();
        // Brings choices and numbers to one type for a single comparison. The float comparison is
        // needed for values such as 0.05, which have no exact binary form.
        float written = 0.0f;
        switch (c.field) {
        case kWaveform: written = static_cast<float>(monoWritten.lfo_waveform().value()); break;
        case kBaseNote: written = static_cast<float>(baseWritten.lfo_speed_params().lfo_base_note().value()); break;
        case kTempoSync: written = static_cast<float>(baseWritten.lfo_speed_params().lfo_sync().value()); break;
        case kLfoType: written = static_cast<float>(baseWritten.lfo_type().value()); break;
        case kPhaseOffset: written = baseWritten.common_lfo_phase().value(); break;
        case kStepFrequency: written = stepAgain.lfo_step_speed_hz().value(); break;
        case kStepBaseNote: written = static_cast<float>(stepAgain.lfo_step_basenote().value()); break;
        }
        EXPECT_FLOAT_EQ(written, c.writtenBack);
    }
}

// A stereo LFO without its mono part reads that part as the empty message
// (stored zeros, clipped) and its phases from its own fields.
TEST_F(EffectLfoStorageTest, AStereoLfoWithoutItsMonoPartReadsStoredZeros)
{
    // The starting values, together with the four set below, keep nearly all parameters away from
    // the expected results, so a Recall that skipped the absent part would leave 3 Hz, shape 40
    // and the rest in place.
    EffectStereoLfo lfo("LFO", 1, 40, 10, 20, 3.0f);
    lfo.GetTempoSync().SetValue(Int(2), Object::DIRECT);
    lfo.GetBpm().SetValue(Int(12000), Object::DIRECT);
    lfo.GetTimes().SetValue(Int(4), Object::DIRECT);
    lfo.GetPhaseOffset().SetValue(Int(30), Object::DIRECT);
    // Only the stereo level's own fields are written. Calling mutable_lfo_mono_params() here would
    // create the mono part and defeat the test.
    ZarnProtocolMessage::EffectStereoLfo message;
    message.mutable_lfo_phase_right_degree()->set_value(90.0f);
    message.mutable_lfo_phase_left_degree()->set_value(-45.0f);
    lfo.Recall(message);
    // A stored zero has three outcomes: it stands where it is in range (Shape), it is clipped
    // where it is not (Frequency 20, BPM 4000, Times 1), and for Base Note it maps to a real
    // choice, 18 or "Whole".
    const struct {
        IntParameter& parameter;
        int value;
        const char* text;
    } cases[] = {
        {lfo.GetFrequency(), 20, nullptr},       {lfo.GetTempoSync(), 0, "Off"},
        {lfo.GetBpm(), 4000, nullptr},           {lfo.GetBaseNote(), 18, "Whole"},
        {lfo.GetTimes(), 1, nullptr},            {lfo.GetSyncToCommonFxLfo(), 0, "Off"},
        {lfo.GetPhaseOffset(), 0, nullptr},      {lfo.GetWaveform(), 0, "Triangle"},
        {lfo.GetShape(), 0, nullptr},            {lfo.GetPhaseRight(), 90, nullptr},
        {lfo.GetPhaseLeft(), -45, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter.GetName());
        EXPECT_EQ(c.parameter.GetIntValue(), c.value);
        if (c.text != nullptr) {
            EXPECT_EQ(c.parameter.GetValueAsText(Int(c.value)), c.text);
        }
    }
}

// A written step LFO carries every field of every level, each wrapper with
// its modulation list, as protoc reads it with the schema files.
TEST_F(EffectLfoStorageTest, AWrittenStepLfoCarriesEveryField)
{
    // Values other than zero for waveform, shape and both phases, so that the numbers checked at
    // the end can be told apart from fields that were never written.
    EffectStereoStepLfo lfo("LFO", 4, -20, 90, -45, 0.5f);
    ZarnProtocolMessage::EffectStereoStepLfo message;
    lfo.Store(message);
    // Decodes the bytes with protoc and the schema file instead of the generated classes, so the
    // check covers the serialized form and does not rely on the code that wrote it.
    const std::string text =
        TestSupport::DecodeWithProtoc(message.SerializeAsString(), "ZarnProtocolMessage.EffectStereoStepLfo",
                                      "SubRate/Components/EffectOwnLfo/EffectOwnStepLfo.proto");
    // The decoder reports a failed run inside its text. Checking this first puts the whole output
    // in the message, ahead of the block checks that would fail as a result.
    EXPECT_EQ(text.find("(the tool failed)"), std::string::npos) << text;
    const TestSupport::DecodedText step = TestSupport::DecodedText::Parse(text);
    const TestSupport::DecodedText& stereo = step.Block("lfo_stereo_params");
    const TestSupport::DecodedText& mono = stereo.Block("lfo_mono_params");
    const TestSupport::DecodedText& base = mono.Block("lfo_base_params");
    const TestSupport::DecodedText& speed = base.Block("lfo_speed_params");
    // One row per nesting level. The rows list 5, 2, 2, 2 and 5 wrappers, which makes 16, one for
    // each child parameter of the step LFO. A new parameter needs a name in the row of its level.
    const struct {
        const char* level;
        const TestSupport::DecodedText& block;
        std::vector<const char*> wrappers;
    } levels[] = {
        {"step", step, {"lfo_step_speed_hz", "lfo_step_basenote", "lfo_step_times", "lfo_step_type",
                        "common_lfo_step_phase"}},
        {"stereo", stereo, {"lfo_phase_right_degree", "lfo_phase_left_degree"}},
        {"mono", mono, {"lfo_waveform", "lfo_shape_percent"}},
        {"base", base, {"lfo_type", "common_lfo_phase"}},
        {"speed", speed, {"lfo_speed_hz", "lfo_sync", "lfo_bpm", "lfo_base_note", "lfo_times"}},
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.level);
        for (const char* wrapper : level.wrappers) {
            // Tests presence and not the value, because several parameters are at zero here, such
            // as Tempo Sync and both phase offsets, and their wrappers must be written all the
            // same.
            EXPECT_TRUE(level.block.HasBlock(wrapper)) << wrapper;
            EXPECT_TRUE(level.block.Block(wrapper).HasBlock("modulation_list")) << wrapper;
        }
    }
    EXPECT_EQ(mono.Block("lfo_waveform").Field("value"), "4");
    EXPECT_EQ(mono.Block("lfo_shape_percent").Field("value"), "-20");
    EXPECT_EQ(stereo.Block("lfo_phase_right_degree").Field("value"), "90");
    EXPECT_EQ(stereo.Block("lfo_phase_left_degree").Field("value"), "-45");
    // Choices are stored by their mapped numbers and not by their list positions: Base Note is at
    // position 12 and is stored as 3, Step Base Note is at 6 and is stored as 7.
    EXPECT_EQ(speed.Block("lfo_base_note").Field("value"), "3");    // "1/4"
    EXPECT_EQ(step.Block("lfo_step_basenote").Field("value"), "7");  // "1/16"
}

} // namespace EffectLfoStorageTests
} // namespace Quorvane
