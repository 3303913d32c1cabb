// How a common effect LFO reads stored messages: each field through its
// parameter's storage conversion, clipped to its range; a stored choice
// that no choice maps to reads as the list's fallback.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace CommonFxLfoStorageTests {

using Message = ZarnProtocolMessage::CommonFxLfo;

// Braces fix the type as a 32-bit integer and refuse a narrowing conversion, so the tests hand
// parameters integer steps and not floats.
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Holds one LFO with what it needs around it. Member order matters: the context is built and
// installed before the LFO is constructed, and destruction runs the other way, so the LFO goes
// first, while its modulation context and the installed context still exist.
class CommonFxLfoStorageTest : public testing::Test {
protected:
    // Runs after all members are built, so the pointer passed here already refers to a finished
    // modulation context.
    CommonFxLfoStorageTest() { lfo.Initialize(0, &modulation); }

    Context context;
    Context::ScopedInstall install{&context};
    Testing::SettableContext modulation;
    CommonFxLfo lfo{"Common Effect LFO 1"};
};

// Each row plants one raw value in an otherwise default message, moves the live parameters
// elsewhere and reads the message back. A read that skips a field therefore leaves a visibly wrong
// value behind.
TEST_F(CommonFxLfoStorageTest, ReadsEachFieldClippedToItsRange)
{
    enum Field { kFrequency, kTempoSync, kBpm, kBaseNote, kTimes, kThreshold };
    const struct {
        const char* what;
        Field field;
        // A float for all fields, so one table can serve them; the two choice fields are cast to
        // int when they are put in the message.
        float stored;
        // In the parameter's integer steps: thousandths of a hertz, hundredths of a BPM, or a
        // choice's value. 0.7 Hz is 700 and 120.5 BPM is 12050. For Base Note the stored number
        // and the value differ: stored 3 is value 12, "1/4".
        int value;
        const char* text;  // the value's text, or null
    } cases[] = {
        {"0.0005 Hz clipped up to 0.02 Hz", kFrequency, 0.0005f, 20, nullptr},
        {"25 Hz clipped to 20 Hz", kFrequency, 25.0f, 20000, nullptr},
        {"0.7 Hz", kFrequency, 0.7f, 700, nullptr},
        {"Tempo Sync BPM", kTempoSync, 2.0f, 2, "BPM"},
        {"Tempo Sync 7 reads as Off", kTempoSync, 7.0f, 0, "Off"},
        {"Tempo Sync -1 reads as Off", kTempoSync, -1.0f, 0, "Off"},
        {"BPM below 40 clipped", kBpm, 10.0f, 4000, nullptr},
        {"BPM above 300 clipped", kBpm, 400.0f, 30000, nullptr},
        {"BPM 120.5", kBpm, 120.5f, 12050, nullptr},
        {"Base Note stored 3", kBaseNote, 3.0f, 12, "1/4"},
        {"Base Note stored 7", kBaseNote, 7.0f, 6, "1/16"},
        {"Base Note stored 12, no choice, reads as 1/32", kBaseNote, 12.0f, 3, "1/32"},
        {"Base Note stored 99, no choice, reads as 1/32", kBaseNote, 99.0f, 3, "1/32"},
        {"Base Note stored Off reads as the shortest choice", kBaseNote, 20.0f, 1, "1/32 triplet"},
        {"Times 0 clipped to 1", kTimes, 0.0f, 1, nullptr},
        {"Times 40 clipped to 32", kTimes, 40.0f, 32, nullptr},
        {"Times 2.4 reads as 2", kTimes, 2.4f, 2, nullptr},
        {"Threshold 150 % clipped", kThreshold, 150.0f, 100, nullptr},
        {"Threshold -5 % clipped", kThreshold, -5.0f, 0, nullptr},
        {"Threshold 33.6 % reads as 34", kThreshold, 33.6f, 34, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The LFO is shared by the rows, so the defaults are restored before writing; otherwise
        // the message would carry what the previous row read.
        lfo.SetDefaultValues();
        Message message;
        // Fills the whole message with defaults, which gives the fields not under test known
        // contents: 700, 4000 and 1 for the three checked at the end of the loop.
        lfo.WriteToMessage(message);
        IntParameter* parameter = nullptr;
        switch (c.field) {
        case kFrequency:
            message.mutable_lfo_speed_hz()->set_value(c.stored);
            parameter = &lfo.GetFrequency();
            break;
        case kTempoSync:
            // The cast loses nothing here because the table's choice numbers are whole, including
            // -1 and 7, which match no choice.
            message.mutable_lfo_sync()->set_value(static_cast<int>(c.stored));
            parameter = &lfo.GetTempoSync();
            break;
        case kBpm:
            message.mutable_lfo_bpm()->set_value(c.stored);
            parameter = &lfo.GetBpm();
            break;
        case kBaseNote:
            message.mutable_lfo_base_note()->set_value(static_cast<int>(c.stored));
            parameter = &lfo.GetBaseNote();
            break;
        case kTimes:
            message.mutable_lfo_times()->set_value(c.stored);
            parameter = &lfo.GetTimes();
            break;
        case kThreshold:
            message.mutable_reset_threshold_unsigned_percent()->set_value(c.stored);
            parameter = &lfo.GetResetTriggerThreshold();
            break;
        }
        // Every other parameter away from its default, to be read back.
        lfo.GetFrequency().SetValue(Int(5000), Object::DIRECT);
        lfo.GetBpm().SetValue(Int(20000), Object::DIRECT);
        lfo.GetTimes().SetValue(Int(9), Object::DIRECT);
        // The parameter read away from the value it should read.
        const ParameterDescriptor& descriptor = *parameter->GetParameterDescriptor();
        // Picks an end of the range that differs from the expected value. For 0.0005 Hz the result
        // is 20, the minimum, so the parameter starts at the maximum; for 0.7 Hz it starts at the
        // minimum.
        const int away = c.value == descriptor.GetMinimumInt() ? descriptor.GetMaximumInt() : descriptor.GetMinimumInt();
        // Has to follow the three calls above, since the parameter under test may be one of those
        // and would otherwise keep their value.
        parameter->SetValue(Int(away), Object::DIRECT);
        // Goes through serialized bytes, so parsing is covered as well as the conversion of each
        // field.
        ASSERT_TRUE(lfo.ReadFromBuffer(message.SerializeAsString()));
        EXPECT_EQ(parameter->GetIntValue(), c.value);
        if (c.text != nullptr) {
            // The text is looked up from the value that was read, which ties the stored number to
            // the choice a user sees and not just to an integer.
            EXPECT_EQ(parameter->GetValueAsText(Int(parameter->GetIntValue())), c.text);
        }
        // Skipped for the field under test, which holds the row's value. The others must have
        // returned from 5000, 20000 and 9 to what the message carries.
        if (c.field != kFrequency) {
            EXPECT_EQ(lfo.GetFrequency().GetIntValue(), 700);
        }
        if (c.field != kBpm) {
            EXPECT_EQ(lfo.GetBpm().GetIntValue(), 4000);
        }
        if (c.field != kTimes) {
            EXPECT_EQ(lfo.GetTimes().GetIntValue(), 1);
        }
    }
}

// An absent field reads as its empty wrapper, the stored 0 clipped, and
// the choice lists' zeros: "Off", "Whole", no source.
TEST_F(CommonFxLfoStorageTest, AnEmptyMessageReadsStoredZeros)
{
    // Any Tempo Sync other than Off disables Frequency, so starting from 1 makes the IsEnabled
    // check at the end meaningful.
    lfo.GetTempoSync().SetValue(Int(1), Object::DIRECT);
    // A source other than 0, so that reading "no source" is a real change.
    lfo.GetResetTriggerSource().SetValue(Int(447), Object::DIRECT);
    // An empty string is a valid protobuf message with no fields set, so reading it succeeds.
    ASSERT_TRUE(lfo.ReadFromBuffer(std::string()));
    const std::vector<int> values = {lfo.GetFrequency().GetIntValue(),
                                     lfo.GetTempoSync().GetIntValue(),
                                     lfo.GetBpm().GetIntValue(),
                                     lfo.GetBaseNote().GetIntValue(),
                                     lfo.GetTimes().GetIntValue(),
                                     lfo.GetResetTriggerSource().GetIntValue(),
                                     lfo.GetResetTriggerThreshold().GetIntValue()};
    // Frequency, BPM and Times rise from 0 to their minimums 20, 4000 and 1. Base Note becomes 18
    // because stored 0 is itself a choice, "Whole"; the list's fallback for unmatched numbers
    // would have given 3. Threshold 0 is in range and stays, unlike its default of 50.
    EXPECT_EQ(values, (std::vector<int>{20, 0, 4000, 18, 1, 0, 0}));
    EXPECT_EQ(lfo.GetBaseNote().GetValueAsText(Int(18)), "Whole");
    EXPECT_TRUE(lfo.GetFrequency().IsEnabled());  // "Tempo Sync" Off again
}

} // namespace CommonFxLfoStorageTests
} // namespace Quorvane
