/*
 * Adds fake devices to a group and checks both directions of traffic: a sent message goes out of
 * the members that have an output, and what a member receives reaches the group's listeners.
 * Membership is keyed by device id, and additions and removals are reported to a separate device
 * listener. Listeners are allowed to send and to unregister while they are being called. The last
 * test leaves the group out and looks at the context a single input device attaches to its
 * messages.
 */
#include "MIDI/MidiDeviceGroup.h"

#include "core/MIDI/MidiTestSupport.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using MidiTest::FakeMidiDevice;
using MidiTest::RecordingDeviceListener;
using MidiTest::RecordingListener;
using ByteVector = std::vector<std::uint8_t>;

TEST(MidiDeviceGroupTest, SendMessageGoesOutOfEveryMemberWithAnOutput)
{
    MidiDeviceGroup group(MidiDeviceGroup::kExternalMidiName);
    EXPECT_EQ(group.GetName(), "External MIDI");
    auto both = std::make_shared<FakeMidiDevice>("a", "A");
    auto inputOnly = std::make_shared<FakeMidiDevice>("b", "B", true, false);
    auto outputOnly = std::make_shared<FakeMidiDevice>("c", "C", false, true);
    ASSERT_TRUE(group.AddDevice(both));
    ASSERT_TRUE(group.AddDevice(inputOnly));
    ASSERT_TRUE(group.AddDevice(outputOnly));

    // The result counts the members that sent: "a" and "c" here, while "b" has no output and is
    // skipped without an error.
    EXPECT_EQ(group.SendMessage(MidiMessage(0xB0, 7, 100)), 2);
    EXPECT_EQ(both->GetSent(), (std::vector<ByteVector>{{0xB0, 7, 100}}));
    EXPECT_TRUE(inputOnly->GetSent().empty());
    EXPECT_EQ(outputOnly->GetSent(), (std::vector<ByteVector>{{0xB0, 7, 100}}));
    // An empty message is sent by nobody, so the count is 0 although two members have an output.
    EXPECT_EQ(group.SendMessage(MidiMessage()), 0);

    ASSERT_TRUE(group.RemoveDevice("a"));
    // With "a" gone, "c" is the one member left with an output.
    EXPECT_EQ(group.SendMessage(MidiMessage(0xF8)), 1);
    EXPECT_EQ(both->GetSent().size(), 1u);
}

TEST(MidiDeviceGroupTest, MembersAreReportedAndTheirInputForwarded)
{
    MidiDeviceGroup group(MidiDeviceGroup::kExternalMidiName);
    RecordingDeviceListener membership;
    RecordingListener input;
    group.AddDeviceListener(&membership);
    group.AddMidiListener(&input);

    auto first = std::make_shared<FakeMidiDevice>("hw:1,0,0", "Keys");
    auto second = std::make_shared<FakeMidiDevice>("hw:2,0,0", "Pads");
    EXPECT_TRUE(group.AddDevice(first));
    EXPECT_TRUE(group.AddDevice(second));
    EXPECT_FALSE(group.AddDevice(first));  // once only
    // A different object with an id already present is refused too: the id decides, not the
    // address.
    EXPECT_FALSE(group.AddDevice(std::make_shared<FakeMidiDevice>("hw:1,0,0", "Same id")));
    EXPECT_FALSE(group.AddDevice(nullptr));

    first->DeliverMessage(MidiMessage(0x90, 60, 100));
    second->DeliverMessage(MidiMessage(0xF8));
    const auto entries = input.GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    // The source pointer is how a listener tells which member a message came from.
    EXPECT_EQ(entries[0].context.source, first.get());
    EXPECT_EQ(entries[0].context.kind, kMidiSourceExternal);
    EXPECT_EQ(entries[1].context.source, second.get());

    EXPECT_TRUE(group.RemoveDevice("hw:1,0,0"));
    EXPECT_FALSE(group.RemoveDevice("hw:1,0,0"));
    first->DeliverMessage(MidiMessage(0x90, 61, 100));  // no longer a member
    EXPECT_EQ(input.GetCount(), 2u);
    // Removal also takes the group's own listener off the device, which lives on here because the
    // test still holds it.
    EXPECT_EQ(first->GetListenerCount(), 0u);

    group.RemoveAllDevices();
    // The three refused additions and the failed second removal leave no event behind.
    EXPECT_EQ(membership.GetEvents(),
              (std::vector<std::string>{"+hw:1,0,0", "+hw:2,0,0", "-hw:1,0,0", "-hw:2,0,0"}));
    EXPECT_EQ(group.GetDeviceCount(), 0u);
}

// A listener that removes itself while being called, and sends through the
// group from inside the callback.
class SelfRemovingListener : public MidiInputDevice::Listener {
public:
    explicit SelfRemovingListener(MidiDeviceGroup& group) : mGroup(group) {}
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        ++mCalls;
        // This would deadlock if the group held a non-recursive lock, also taken by SendMessage,
        // while calling its listeners.
        mGroup.SendMessage(message);
        // Changes the listener list while the group is still working through it.
        mGroup.RemoveMidiListener(this);
    }
    int mCalls = 0;

private:
    MidiDeviceGroup& mGroup;
};

TEST(MidiDeviceGroupTest, ListenersMayCallBackIntoTheGroup)
{
    MidiDeviceGroup group("Echo");
    auto device = std::make_shared<FakeMidiDevice>("x", "X");
    group.AddDevice(device);
    SelfRemovingListener selfRemoving(group);
    RecordingListener after;
    // Registered first, so that its removal happens before the later listener has had its turn.
    group.AddMidiListener(&selfRemoving);
    group.AddMidiListener(&after);

    device->DeliverMessage(MidiMessage(0xC0, 1));
    device->DeliverMessage(MidiMessage(0xC0, 2));
    EXPECT_EQ(selfRemoving.mCalls, 1);
    EXPECT_EQ(after.GetCount(), 2u);  // the later listener still got both
    // The second message arrives after the removal, so it is not echoed.
    EXPECT_EQ(device->GetSent(), (std::vector<ByteVector>{{0xC0, 1}}));
}

TEST(MidiInputDeviceTest, ContextCarriesKindAndTransposition)
{
    // Without a device type the context falls back to the local kind.
    MidiInputDevice panel(std::nullopt, "Panel", false);
    MidiInputDevice keyboard(kMidiSourceKeyboard, "Keys", true);
    EXPECT_FALSE(panel.HasDeviceType());
    EXPECT_EQ(panel.MakeContext().kind, kMidiSourceLocal);
    EXPECT_FALSE(panel.MakeContext().transpose);
    EXPECT_EQ(keyboard.MakeContext().kind, kMidiSourceKeyboard);
    EXPECT_TRUE(keyboard.MakeContext().transpose);
    keyboard.SetTransposeMessages(false);
    EXPECT_FALSE(keyboard.MakeContext().transpose);

    RecordingListener listener;
    keyboard.AddListener(&listener);
    // Adding the same listener twice registers it once, so the delivery below is recorded once.
    keyboard.AddListener(&listener);
    EXPECT_EQ(keyboard.GetListenerCount(), 1u);
    // The source is left unset here; the device fills it in and passes the other fields through.
    MidiMessageContext direct;
    direct.kind = kMidiSourceKeyboard;
    direct.direct = true;
    keyboard.DeliverMessage(direct, MidiMessage(0x90, 1, 2));
    ASSERT_EQ(listener.GetCount(), 1u);
    EXPECT_EQ(listener.GetEntries()[0].context.source, &keyboard);  // the source is always the device
    EXPECT_TRUE(listener.GetEntries()[0].context.direct);
}

} // namespace
} // namespace Quorvane
