// The remote descriptor: what it answers from its digest, what it asks, its
// caches and its reload.

#include <gtest/gtest.h>

#include "API/Client/ParameterDescriptorRemapping.h"
#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "API/Client/ParameterDescriptorRemappingSet.h"
#include "API/Client/RemoteParameterDescriptor.h"
#include "ClientTestSupport.h"
#include "Parameter/Descriptors/ParameterControlTaper.h"

namespace Quorvane {
namespace RemoteParameterDescriptorTests {

using Testing::JoinedClient;
using Testing::ScriptedServer;
using Digest = ZarnProtocolMessage::GetParameterDescriptorDigestResponse;

// Drives a RemoteParameterDescriptor against a scripted server and tells, mostly by counting
// requests, which answers come from the digest or a cache and which cost a round trip. The fixture
// joins the client first; a test then hands the descriptor a digest or lets the client fetch one,
// scripts the server's response or error ahead of the call that needs it, and compares results
// with request counts. Where the server publishes a notification, Checkpoint comes before the
// expectations, so that the client has handled it by then. Int builds 32-bit values, which matters
// because values of different kinds do not compare equal.
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// GoogleTest builds a new fixture for each test, so request counts, scripted responses and client
// caches never carry over from one test to the next.
class RemoteParameterDescriptorTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can rely on a joined
    // client.
    void SetUp() override { ASSERT_TRUE(joined.Join()); }

    // Counts from the start of the test, not from the previous check, so the expected numbers are
    // cumulative: a repeated number means that the calls in between sent nothing.
    std::size_t Asked(const char* method) { return joined.server.CountRequests("ParameterDescriptorService", method); }

    JoinedClient joined;
};

TEST_F(RemoteParameterDescriptorTest, StringListTextsAreAnsweredLocally)
{
    // The range 1 to 3 has three values but only two texts follow, which leaves 3 valid as a
    // number but without a local text. The minimum of 1 also shows that the index is the value
    // less the minimum.
    Digest digest = Testing::IntDescriptorDigest("Mode", 1, 3);
    digest.mutable_value_descriptor()->set_type(ZarnProtocolMessage::ParameterDescriptor::STRING_LIST);
    digest.add_string_list_value("One");
    digest.add_string_list_value("Two");
    ZarnProtocolMessage::ConvertValueToTextResponse text;
    text.set_text("from the server");
    joined.server.SetResponse("ParameterDescriptorService", "ConvertValueToText", text);
    RemoteParameterDescriptor descriptor(joined.client, 5, digest);
    EXPECT_EQ(descriptor.GetType(), ParameterDescriptor::STRING_LIST);
    // 2 - 1 = 1 picks the second text.
    EXPECT_EQ(descriptor.ConvertValueToText(Int(2)), "Two");
    EXPECT_EQ(Asked("ConvertValueToText"), 0u);
    // 3 - 1 = 2 lies past the two texts and 0 - 1 = -1 lies before them; both fall back to the
    // server instead of reading outside the list.
    EXPECT_EQ(descriptor.ConvertValueToText(Int(3)), "from the server");
    EXPECT_EQ(descriptor.ConvertValueToText(Int(0)), "from the server");
    EXPECT_EQ(Asked("ConvertValueToText"), 2u);
    joined.server.SetError("ParameterDescriptorService", "ConvertValueToText", -6, "no");
    // The same value got a text from the server just before, so "Invalid" also shows that texts
    // from the server are not kept.
    EXPECT_EQ(descriptor.ConvertValueToText(Int(0)), "Invalid");
}

TEST_F(RemoteParameterDescriptorTest, ValidValuesAreAskedUntilTheirListCameOnce)
{
    RemoteParameterDescriptor descriptor(joined.client, 5, Testing::IntDescriptorDigest("Level", 0, 3));
    ZarnProtocolMessage::IsValidValueResponse valid;
    valid.set_is_valid(true);
    joined.server.SetResponse("ParameterDescriptorService", "IsValidValue", valid);
    // The same value is asked twice on purpose: a single answer is not remembered, so the count
    // reaches 2.
    EXPECT_TRUE(descriptor.IsValidValue(Int(1)));
    EXPECT_TRUE(descriptor.IsValidValue(Int(1)));
    EXPECT_EQ(Asked("IsValidValue"), 2u);
    ZarnProtocolMessage::GetValidValuesResponse list;
    // The list leaves out 1, while the scripted IsValidValue response would still call it valid. A
    // false for 1 further down can therefore only come from the list.
    list.add_valid_value()->set_int_value(0);
    list.add_valid_value()->set_int_value(2);
    joined.server.SetResponse("ParameterDescriptorService", "GetValidValues", list);
    std::vector<ParameterValue> values;
    // Besides filling the caller's vector, a successful call keeps the list in the descriptor, and
    // IsValidValue answers from it from then on.
    ASSERT_TRUE(descriptor.GetValidValues(values));
    EXPECT_EQ(values, (std::vector<ParameterValue>{Int(0), Int(2)}));
    EXPECT_TRUE(descriptor.IsValidValue(Int(2)));
    EXPECT_FALSE(descriptor.IsValidValue(Int(1)));
    EXPECT_FALSE(descriptor.IsValidValue(ParameterValue(std::int64_t{2}))) << "kinds differ";
    EXPECT_EQ(Asked("IsValidValue"), 2u);
    ASSERT_TRUE(descriptor.GetValidValues(values));
    EXPECT_EQ(Asked("GetValidValues"), 1u);
}

TEST_F(RemoteParameterDescriptorTest, CachedValueGroups)
{
    Digest digest = Testing::IntDescriptorDigest("Shape", 0, 3);
    // Groups are stored by position, one entry per value from 0 up; here only the values 0 and 1
    // have one, although the range goes to 3.
    digest.add_value_group(4);
    digest.add_value_group(5);
    digest.mutable_value_descriptor()->add_value_group_name("Soft");
    digest.mutable_value_descriptor()->add_value_group_name("Hard");
    RemoteParameterDescriptor descriptor(joined.client, 5, digest);
    EXPECT_EQ(descriptor.GetValueGroup(Int(1)), 5);
    // -1 and 2 both miss the two stored entries. Once groups are cached, a miss gives 0 and is not
    // passed on to the server, unlike a missing string list text.
    EXPECT_EQ(descriptor.GetValueGroup(Int(-1)), 0);
    EXPECT_EQ(descriptor.GetValueGroup(Int(2)), 0);
    EXPECT_EQ(descriptor.GetValueGroup(ParameterValue(1.0f)), 4) << "not an int: index 0";
    EXPECT_EQ(descriptor.GetNumValueGroups(), 2);
    // The argument is a position, not a group number: 1 gives the second name, not the name of a
    // group numbered 1. Past the end the result is an empty string, never null, so callers can
    // print it directly.
    EXPECT_STREQ(descriptor.GetValueGroupName(1), "Hard");
    EXPECT_STREQ(descriptor.GetValueGroupName(2), "");
    EXPECT_EQ(Asked("GetValueGroup"), 0u);

    // A new digest without groups: the next call asks.
    descriptor.LoadDigest(Testing::IntDescriptorDigest("Shape", 0, 3));
    ZarnProtocolMessage::GetValueGroupResponse group;
    group.set_value_group(9);
    joined.server.SetResponse("ParameterDescriptorService", "GetValueGroup", group);
    // 9 is in neither digest, so it must come from the server. The reload dropped the old groups;
    // had they stayed, the answer would still be 5.
    EXPECT_EQ(descriptor.GetValueGroup(Int(1)), 9);
    EXPECT_EQ(Asked("GetValueGroup"), 1u);
}

TEST_F(RemoteParameterDescriptorTest, AReloadKeepsWhatANewDigestDoesNotCarry)
{
    Digest first = Testing::IntDescriptorDigest("Select", 0, 10);
    first.add_associated_database_type(4);
    first.add_associated_database_type(5);
    // Two break points make a taper that runs from value 0 at position 0 to value 10 at position
    // 1.
    auto* point = first.mutable_value_descriptor()->mutable_control_taper()->mutable_piecewise_linear()->add_break_point();
    point->set_control_position(0.0f);
    point->mutable_value()->set_int_value(0);
    point = first.mutable_value_descriptor()->mutable_control_taper()->mutable_piecewise_linear()->add_break_point();
    point->set_control_position(1.0f);
    point->mutable_value()->set_int_value(10);
    first.set_associated_root_object_id(12);
    RemoteParameterDescriptor descriptor(joined.client, 5, first);
    const int* types = descriptor.GetAssociatedDatabaseTypes();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], 4);
    EXPECT_EQ(types[1], 5);
    // A zero follows the last type and ends the array. Callers get a bare pointer without a count,
    // so this terminator is their only way to find the end.
    EXPECT_EQ(types[2], 0);
    ParameterControlTaper* taper = descriptor.GetControlTaper();
    ASSERT_NE(taper, nullptr);

    // This digest has a new maximum but neither database types nor a taper. The maximum is
    // replaced, while the two absent parts keep their earlier state.
    descriptor.LoadDigest(Testing::IntDescriptorDigest("Select", 0, 20));
    EXPECT_EQ(descriptor.GetMaximumInt(), 20);
    ASSERT_NE(descriptor.GetAssociatedDatabaseTypes(), nullptr);
    EXPECT_EQ(descriptor.GetAssociatedDatabaseTypes()[1], 5) << "the old type array stays";
    EXPECT_EQ(descriptor.GetControlTaper(), taper) << "and the old taper";
    // Reads through the pointer taken before the reload. If LoadDigest released or moved the
    // array, a caller still holding that pointer would read freed memory.
    EXPECT_EQ(types[0], 4) << "a pointer handed out earlier stays valid";
}

TEST_F(RemoteParameterDescriptorTest, ARemappingAnswersTextsWithoutTheServer)
{
    ZarnProtocolMessage::ParameterDescriptorRemapping message;
    // The remapping is tied to the descriptor by name: this must equal the "Level" in the digest
    // below.
    message.set_remap_from_descriptor_name("Level");
    message.set_transform_type(ZarnProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_LINEAR);
    message.mutable_remap_to_descriptor()->mutable_min_value()->set_int_value(0);
    message.mutable_remap_to_descriptor()->mutable_max_value()->set_int_value(100);
    message.mutable_remap_to_descriptor()->set_unit_text("%");
    auto set = std::make_shared<ParameterDescriptorRemappingSet>();
    set->Add(ParameterDescriptorRemapping::Create(message));
    // Added before the descriptor is built, so the remapping is already there when the digest is
    // taken in.
    joined.client.AddParameterDescriptorRemappings(set);

    RemoteParameterDescriptor descriptor(joined.client, 5, Testing::IntDescriptorDigest("Level", 0, 127));
    EXPECT_TRUE(descriptor.HasRemapping());
    // Limits are reported in the client's range, 100, and no longer in the digest's, 127.
    EXPECT_EQ(descriptor.GetMaximumInt(), 100);
    EXPECT_EQ(descriptor.GetMaximumValue(), Int(100));
    EXPECT_EQ(descriptor.GetUnitText(), "%");
    // 64 * 100 / 127 is about 50.4 and becomes 50; back, 50 * 127 / 100 is 63.5 and becomes 64.
    // The result is rounded: cutting off the fraction would give 63 and break the round trip.
    EXPECT_EQ(descriptor.ToClientValue(Int(64)), Int(50));
    EXPECT_EQ(descriptor.ToServerValue(Int(50)), Int(64));
    // Texts are made and read in the client's range, and the "%" unit is not part of them.
    EXPECT_EQ(descriptor.ConvertValueToText(Int(42)), "42");
    EXPECT_EQ(descriptor.ConvertTextToValue("17"), Int(17));
    EXPECT_EQ(Asked("ConvertValueToText") + Asked("ConvertTextToValue"), 0u);
    joined.client.RemoveParameterDescriptorRemappings(set);
}

TEST_F(RemoteParameterDescriptorTest, TheChangeNotificationReloadsAndEmptiesTheSourceCache)
{
    Testing::ObjectTable table(joined.server);
    table.Add(Testing::Digest(60, "LFO 1", "|LFO 1", {1}));
    table.AddDescriptor(5, Testing::IntDescriptorDigest("Level", 0, 127));
    ZarnProtocolMessage::GetModulationSourceObjectResponse source;
    source.set_object_id(60);
    joined.server.SetResponse("ParameterDescriptorService", "GetModulationSourceObject", source);
    // The client supplies this descriptor and loads its digest from the table, whereas other tests
    // construct one directly.
    auto descriptor = joined.client.GetParameterDescriptor(5);
    ASSERT_TRUE(descriptor->IsDigestLoaded());
    Object* lfo = descriptor->GetModulationSourceObject(3);
    ASSERT_NE(lfo, nullptr);
    // The second call returns the stored pointer, so the request count stays at 1.
    EXPECT_EQ(descriptor->GetModulationSourceObject(3), lfo);
    EXPECT_EQ(Asked("GetModulationSourceObject"), 1u);

    // The counter is a plain int without a lock; the test reads it only after Checkpoint has
    // returned.
    class Listener : public ParameterDescriptor::Listener {
    public:
        void ParameterDescriptorChanged(ParameterDescriptor*) override { ++changed; }
        int changed = 0;
    } listener;
    descriptor->AddListener(&listener);
    // Another id never reaches it.
    ZarnProtocolMessage::ServerPublishMessage other = ScriptedServer::Notification(6);
    // Calling the mutable accessor is enough to select this kind of message, even though no field
    // in it is filled.
    other.mutable_parameter_descriptor_changed();
    joined.server.Publish(other);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(listener.changed, 0);

    // Its own: even a reload that fails tells the listeners.
    table.AddDescriptor(5, Testing::IntDescriptorDigest("Level", 0, 127));
    joined.server.SetError("ParameterDescriptorService", "GetDigest", -6, "gone");
    ZarnProtocolMessage::ServerPublishMessage own = ScriptedServer::Notification(5);
    own.mutable_parameter_descriptor_changed();
    joined.server.Publish(own);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(listener.changed, 1);
    EXPECT_EQ(descriptor->GetMaximumInt(), 127) << "the failed reload changed nothing";
    // The returned object does not matter here, only that the call has to ask again and raises the
    // count from 1 to 2.
    descriptor->GetModulationSourceObject(3);
    EXPECT_EQ(Asked("GetModulationSourceObject"), 2u) << "the source cache was emptied";
    // The listener lives on the stack, so it must be unregistered, with any running callback
    // finished, before the test returns.
    descriptor->RemoveListenerAndWait(&listener);
}

TEST_F(RemoteParameterDescriptorTest, ASourceThatTheServerReportsAsNoneIsAskedEachTime)
{
    RemoteParameterDescriptor descriptor(joined.client, 5, Testing::IntDescriptorDigest("Level", 0, 127));
    EXPECT_EQ(descriptor.GetModulationSourceObject(3), nullptr);
    // A null result is not cached, so a source that appears on the server later can still be
    // found.
    EXPECT_EQ(descriptor.GetModulationSourceObject(3), nullptr);
    EXPECT_EQ(Asked("GetModulationSourceObject"), 2u);
}

TEST_F(RemoteParameterDescriptorTest, FailedRequestsGiveNeutralAnswers)
{
    RemoteParameterDescriptor descriptor(joined.client, 5, Testing::IntDescriptorDigest("Level", 0, 127));
    for (const char* method : {"ConvertTextToValue", "ConvertValueToStorage", "ConvertValueFromStorage",
                               "IsAssociatedLeafObject", "GetValueGroup", "IsValidValue", "GetValidValues"})
        joined.server.SetError("ParameterDescriptorService", method, -6, "no");
    EXPECT_TRUE(descriptor.ConvertTextToValue("3").IsNull());
    EXPECT_TRUE(descriptor.ConvertValueToStorage(Int(3)).IsNull());
    EXPECT_TRUE(descriptor.ConvertValueFromStorage(Int(3)).IsNull());
    EXPECT_FALSE(descriptor.IsAssociatedLeafObject(ParameterValue(std::int64_t{12})));
    EXPECT_EQ(descriptor.GetValueGroup(Int(3)), 0);
    EXPECT_FALSE(descriptor.IsValidValue(Int(3)));
    // Filled beforehand to show that a failed request leaves the caller's vector as it was instead
    // of clearing it.
    std::vector<ParameterValue> values{Int(9)};
    EXPECT_FALSE(descriptor.GetValidValues(values));
    EXPECT_EQ(values.size(), 1u);

    // Set before the construction, because this constructor gets no digest and has to obtain one
    // for id 99.
    joined.server.SetError("ParameterDescriptorService", "GetDigest", -6, "no");
    RemoteParameterDescriptor unloaded(joined.client, 99);
    EXPECT_FALSE(unloaded.IsDigestLoaded());
    // Without a digest the getters still answer, with an integer type and a maximum of 0, so
    // callers that need to tell the difference must check IsDigestLoaded.
    EXPECT_EQ(unloaded.GetType(), ParameterDescriptor::NUMERIC_INT);
    EXPECT_EQ(unloaded.GetMaximumInt(), 0);
}

TEST_F(RemoteParameterDescriptorTest, TheRootObjectIsCachedUntilItIsDeleted)
{
    Testing::ObjectTable table(joined.server);
    table.Add(Testing::Digest(70, "Programs", "|Programs", {1}));
    Digest digest = Testing::IntDescriptorDigest("Program", 0, 10);
    digest.set_associated_root_object_id(70);
    RemoteParameterDescriptor descriptor(joined.client, 5, digest);
    Object* root = descriptor.GetAssociatedRootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(descriptor.GetAssociatedRootObject(), root);
    // Taken as a baseline, since earlier fetches are in this count too; only the difference of one
    // matters.
    const std::size_t asked = joined.server.CountRequests("ObjectService", "GetDigest");
    // The notification carries the object's id, 70, not the descriptor's 5: the descriptor has to
    // drop its cached root when that object goes.
    ZarnProtocolMessage::ServerPublishMessage deleted = ScriptedServer::Notification(70);
    deleted.mutable_object_deleted();
    joined.server.Publish(deleted);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    table.Add(Testing::Digest(70, "Programs", "|Programs", {1}));
    // The result is not compared with the old root, which may be gone and whose address could be
    // reused; the request count proves the new fetch.
    ASSERT_NE(descriptor.GetAssociatedRootObject(), nullptr);
    EXPECT_EQ(joined.server.CountRequests("ObjectService", "GetDigest"), asked + 1) << "fetched again";
}

} // namespace RemoteParameterDescriptorTests
} // namespace Quorvane
