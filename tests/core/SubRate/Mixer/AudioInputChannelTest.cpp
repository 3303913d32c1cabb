/*
 * Checks an audio input channel tied to a bus: its name, its MIDI channel filter, its two sets of
 * controller values, and how it is stored and recalled. The fixture binds one channel to a "Line
 * In" input, and the tests drive it through its parameter, MIDI messages or a stored message.
 * Messages change the live values and leave the snapshot values as they were.
 */
#include "SubRate/Mixer/AudioInputChannel.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Context/Context.h"
#include "SubRate/Mixer/AudioInput.h"

namespace Quorvane {
namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

class AudioInputChannelTest : public testing::Test {
protected:
    AudioInputChannelTest() { channel.Initialize(nullptr, input); }

    // The order matters: the context is built and installed before the input and the channel, and
    // members are destroyed in reverse, so the channel goes first while its bus and context still
    // exist.
    Context context;
    Context::ScopedInstall install{&context};
    AudioInput input{"Line In", "Line In", {"L", "R"}};
    AudioInputChannel channel{"0"};
};

TEST_F(AudioInputChannelTest, TakesTheBusNameAndHasOnlyItsMidiChannel)
{
    EXPECT_STREQ(channel.GetName(), "Line In");
    ASSERT_EQ(channel.GetNumChildren(), 1);
    EXPECT_STREQ(channel.GetChildObject(0)->GetName(), "MIDI Channel");
    EXPECT_EQ(channel.GetMidiChannel().GetIntValue(), 0);
    // The parameter counts from 0 while its text counts from 1.
    EXPECT_EQ(channel.GetMidiChannel().GetValueAsText(Int(0)), "1");
    EXPECT_EQ(channel.GetLiveValues().GetIndex(), 0);
    EXPECT_EQ(channel.GetSnapshotValues().GetIndex(), 1);
    EXPECT_EQ(&channel.GetLiveValues().GetChannel(), &channel);
    EXPECT_EQ(channel.GetLiveValues().GetPerformance(), nullptr);
}

TEST_F(AudioInputChannelTest, OnlyMessagesOnItsMidiChannelReachTheLiveValues)
{
    // Value 4 is matched against the low four bits of the status byte, so 0xB4 passes while 0xB5
    // and 0xB0 do not. From 0xF0 up those bits name a system message, so 0xF4 is dropped although
    // its low bits are 4.
    channel.GetMidiChannel().SetValue(Int(4), Object::DIRECT);
    const struct {
        const char* name;
        MidiMessage message;
        bool changes;
    } cases[] = {
        {"controller on its channel", MidiMessage(0xB4, 7, 90), true},
        {"controller on another channel", MidiMessage(0xB5, 7, 90), false},
        {"controller on channel 1", MidiMessage(0xB0, 7, 90), false},
        {"system exclusive", MidiMessage(0xF0, 7, 90), false},
        {"clock", MidiMessage(0xF8), false},
        {"system message whose low bits match", MidiMessage(0xF4, 7, 90), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelValues& live = channel.GetLiveValues().GetValues();
        // Without this the 90 from the first case would still be there and the later cases would
        // fail.
        live.Clear();
        channel.HandleMidiMessage(c.message);
        EXPECT_EQ(live.controllerValues[7], c.changes ? 90 : 0);
        EXPECT_EQ(channel.GetSnapshotValues().GetValues().controllerValues[7], 0);
    }
    channel.HandleMidiMessage(MidiMessage(0x94, 61, 100));
    EXPECT_EQ(channel.GetLiveValues().GetValues().lastNote, 61);
    EXPECT_EQ(channel.GetLiveValues().GetValues().heldNoteCount, 1);
    // A note-on with velocity 0 counts as the release of the note.
    channel.HandleMidiMessage(MidiMessage(0x94, 61, 0));
    EXPECT_EQ(channel.GetLiveValues().GetValues().heldNoteCount, 0);
}

TEST_F(AudioInputChannelTest, ActivationResetsBothValueSets)
{
    channel.GetLiveValues().GetValues().SetController(11, 50);
    channel.GetSnapshotValues().GetValues().SetController(11, 60);
    channel.Activate(0);
    EXPECT_EQ(channel.GetLiveValues().GetValues().controllerValues[11], 0);
    EXPECT_EQ(channel.GetSnapshotValues().GetValues().controllerValues[11], 0);
}

TEST_F(AudioInputChannelTest, StoresItsNameAndChannelAndRecallsTheChannelClipped)
{
    channel.GetMidiChannel().SetValue(Int(12), Object::DIRECT);
    AudioInputChannel::Message stored;
    channel.WriteToMessage(stored);
    EXPECT_EQ(stored.target_port_name(), "Line In");
    EXPECT_EQ(stored.midi_channel(), 12);
    EXPECT_STREQ(channel.GetStorageTypeName(), "AudioInputChannel");

    const struct {
        int stored;
        int value;
    } cases[] = {{3, 3}, {15, 15}, {16, 15}, {-1, 0}, {0, 0}};
    for (const auto& c : cases) {
        AudioInputChannel::Message message;
        message.set_target_port_name("Elsewhere");
        message.set_midi_channel(c.stored);
        std::string buffer = message.SerializeAsString();
        ASSERT_TRUE(channel.ReadFromBuffer(buffer));
        EXPECT_EQ(channel.GetMidiChannel().GetIntValue(), c.value) << c.stored;
        EXPECT_STREQ(channel.GetName(), "Line In");
    }
    // The last case left 0, so a different value is needed for the reset to prove anything.
    channel.GetMidiChannel().SetValue(Int(7), Object::DIRECT);
    channel.ResetToDefaults();
    EXPECT_EQ(channel.GetMidiChannel().GetIntValue(), 0);
}

} // namespace
} // namespace Quorvane
