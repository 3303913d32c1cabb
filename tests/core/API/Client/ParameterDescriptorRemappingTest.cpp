// Remappings: the linear and table kinds, their message form and sets.

#include <gtest/gtest.h>

#include <cmath>

#include "API/Client/ParameterDescriptorRemapping.h"
#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "API/Client/ParameterDescriptorRemappingSet.h"
#include "API/Client/ParameterDescriptorStorage.h"
#include "API/Client/ParameterDescriptorTableRemapping.h"
#include "Parameter/Descriptors/ParameterTextConverter.h"
#include "Parameter/ParameterDescriptor.pb.h"

namespace Quorvane {
namespace {

using Message = ZarnProtocolMessage::ParameterDescriptorRemapping;

// Checks how parameter values are converted between a server's range and a client's. The helpers
// fill protobuf messages, Create turns a message into a linear or table remapping, and each
// conversion takes the server's descriptor along with the value, since the remapping itself holds
// just the client's range. The last test puts several remappings into a set and reads, writes,
// finds and removes them.
ParameterDescriptorStorage IntRange(int minimum, int maximum)
{
    ZarnProtocolMessage::ParameterDescriptor message;
    message.mutable_min_value()->set_int_value(minimum);
    message.mutable_max_value()->set_int_value(maximum);
    ParameterDescriptorStorage storage;
    storage.LoadFromMessage(message);
    return storage;
}

// The name "Level" is fixed here, so a test that needs several entries of one name gets them
// without more work.
Message Linear(int minimum, int maximum)
{
    Message message;
    message.set_remap_from_descriptor_name("Level");
    message.set_transform_type(Message::TRANSFORM_LINEAR);
    message.mutable_remap_to_descriptor()->mutable_min_value()->set_int_value(minimum);
    message.mutable_remap_to_descriptor()->mutable_max_value()->set_int_value(maximum);
    return message;
}

// In a table, "from" holds the client's value and "to" the server's: an entry 2, 20 makes ToServer
// turn 2 into 20 and ToClient turn 20 into 2.
void AddEntry(Message& message, int from, int to)
{
    auto* entry = message.add_transform_table();
    entry->mutable_from()->set_int_value(from);
    entry->mutable_to()->set_int_value(to);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

TEST(ParameterDescriptorRemappingTest, LinearIntsRoundHalvesAwayFromZero)
{
    // The message's range 0 to 100 is the client's side; the descriptor passed with each call
    // gives the server's side.
    const auto remapping = ParameterDescriptorRemapping::Create(Linear(0, 100));
    ASSERT_NE(remapping, nullptr);
    EXPECT_EQ(remapping->GetTransformType(), 0);
    const ParameterDescriptorStorage server = IntRange(0, 127);
    // The distance from one minimum is scaled by the ratio of the spans: 64 * 100 / 127 is 50.39,
    // so 50. Back again, 50 * 127 / 100 is 63.5, a half that goes up to 64.
    EXPECT_EQ(remapping->ToClient(server, Int(64)), Int(50)) << "50.39";
    EXPECT_EQ(remapping->ToServer(server, Int(50)), Int(64)) << "63.5";
    EXPECT_EQ(remapping->ToClient(server, Int(127)), Int(100));
    EXPECT_EQ(remapping->ToClient(server, Int(254)), Int(200)) << "nothing is clamped";
    // A string goes as 0.
    EXPECT_EQ(remapping->ToClient(server, ParameterValue("seven")), Int(0));
    const ParameterDescriptorStorage offset = IntRange(10, 20);
    // The string counts as 0, which lies 10 below the server's minimum: (0 - 10) * 100 / 10 is
    // -100. With a minimum of 0, as above, the same string gives 0.
    EXPECT_EQ(remapping->ToClient(offset, ParameterValue("seven")), Int(-100));
}

TEST(ParameterDescriptorRemappingTest, LinearFloatsUseZeroForBoundsThatAreNotFloats)
{
    Message message;
    message.set_transform_type(Message::TRANSFORM_LINEAR);
    message.mutable_remap_to_descriptor()->mutable_min_value()->set_float_value(0.0f);
    message.mutable_remap_to_descriptor()->mutable_max_value()->set_float_value(2.0f);
    const auto remapping = ParameterDescriptorRemapping::Create(message);
    ZarnProtocolMessage::ParameterDescriptor floats;
    floats.mutable_min_value()->set_float_value(-1.0f);
    floats.mutable_max_value()->set_float_value(1.0f);
    ParameterDescriptorStorage server;
    server.LoadFromMessage(floats);
    // Both spans are 2, so the value just moves by the difference of the minimums: 0.5 - (-1) + 0
    // is 1.5, and 1.5 - 0 + (-1) is 0.5 on the way back.
    EXPECT_EQ(remapping->ToClient(server, ParameterValue(0.5f)), ParameterValue(1.5f));
    EXPECT_EQ(remapping->ToServer(server, ParameterValue(1.5f)), ParameterValue(0.5f));
    // Int bounds on the server count as 0 to 0 for a float value: the
    // target's minimum.
    EXPECT_EQ(remapping->ToClient(IntRange(0, 127), ParameterValue(0.5f)), ParameterValue(0.0f));
}

TEST(ParameterDescriptorRemappingTest, EqualBoundsGiveTheTargetMinimum)
{
    const auto remapping = ParameterDescriptorRemapping::Create(Linear(5, 5));
    // The source span is 0 here in both directions, so there is no ratio to scale by; the result
    // is the minimum of the range converted to.
    const ParameterDescriptorStorage server = IntRange(3, 3);
    EXPECT_EQ(remapping->ToClient(server, Int(3)), Int(5));
    EXPECT_EQ(remapping->ToServer(server, Int(5)), Int(3));
    // Only the client's span is 0 in this case, and it is the source of the conversion, so the
    // server's minimum 0 comes out.
    EXPECT_EQ(remapping->ToServer(IntRange(0, 10), Int(5)), Int(0));
}

TEST(ParameterDescriptorRemappingTest, TablesInBothDirections)
{
    Message message;
    message.set_remap_from_descriptor_name("Mode");
    message.set_transform_type(Message::TRANSFORM_TABLE);
    AddEntry(message, 1, 10);
    AddEntry(message, 2, 20);
    const auto remapping = ParameterDescriptorRemapping::Create(message);
    ASSERT_NE(remapping, nullptr);
    EXPECT_EQ(remapping->GetTransformType(), 1);
    const ParameterDescriptorStorage server = IntRange(0, 100);
    EXPECT_EQ(remapping->ToServer(server, Int(2)), Int(20));
    // The two directions treat a miss differently: a client value without an entry goes to the
    // server unchanged, while an unknown server value falls back to a client key of the table.
    EXPECT_EQ(remapping->ToServer(server, Int(3)), Int(3));
    EXPECT_EQ(remapping->ToClient(server, Int(20)), Int(2));
    EXPECT_EQ(remapping->ToClient(server, Int(30)), Int(1)) << "no match: the smallest key";
}

TEST(ParameterDescriptorRemappingTest, ARepeatedKeyKeepsTheLastServerValue)
{
    Message message;
    message.set_transform_type(Message::TRANSFORM_TABLE);
    AddEntry(message, 5, 50);
    AddEntry(message, 5, 55);
    const auto remapping = ParameterDescriptorRemapping::Create(message);
    const ParameterDescriptorStorage server = IntRange(0, 100);
    // The cast is valid because a message of the table type makes a table remapping. The two
    // entries share the key 5, so one remains.
    EXPECT_EQ(static_cast<ParameterDescriptorTableRemapping&>(*remapping).GetEntryCount(), 1u);
    EXPECT_EQ(remapping->ToServer(server, Int(5)), Int(55));
    Message stored;
    // Writing starts from the merged table and not from the message it was read from, so the
    // replaced value 50 is gone in the stored form too.
    remapping->WriteToMessage(stored);
    ASSERT_EQ(stored.transform_table_size(), 1);
    EXPECT_EQ(stored.transform_table(0).to().int_value(), 55);
}

TEST(ParameterDescriptorRemappingTest, AnEmptyTableLeavesValuesAsTheyAre)
{
    Message message;
    message.set_transform_type(Message::TRANSFORM_TABLE);
    const auto remapping = ParameterDescriptorRemapping::Create(message);
    const ParameterDescriptorStorage server = IntRange(0, 100);
    // With no entries there is no smallest key to fall back to, so even the direction to the
    // client passes the value through.
    EXPECT_EQ(remapping->ToClient(server, Int(7)), Int(7));
    EXPECT_EQ(remapping->ToServer(server, Int(7)), Int(7));
}

TEST(ParameterDescriptorRemappingTest, TextConvertersExceptForStringTypes)
{
    for (const auto type : {ZarnProtocolMessage::ParameterDescriptor::STRING,
                            ZarnProtocolMessage::ParameterDescriptor::STRING_LIST}) {
        Message message = Linear(0, 10);
        message.mutable_remap_to_descriptor()->set_type(type);
        EXPECT_EQ(ParameterDescriptorRemapping::Create(message)->GetTextConverter(), nullptr);
    }
    Message numeric = Linear(0, 10);
    const auto remapping = ParameterDescriptorRemapping::Create(numeric);
    ASSERT_NE(remapping->GetTextConverter(), nullptr);
    // Neither direction of the text conversion clamps to the range 0 to 10: -7 is printed as it
    // is, and "12abc" gives 12, the number before the first letter.
    EXPECT_EQ(remapping->GetTextConverter()->ConvertValueToText(-7), "-7");
    EXPECT_EQ(remapping->GetTextConverter()->ConvertTextToValue("12abc"), 12);
}

TEST(ParameterDescriptorRemappingTest, MessagesAndSets)
{
    Message unknown = Linear(0, 10);
    // The value 7 is neither of the two kinds, and Create answers with null instead of a default
    // kind, so callers must check its result.
    unknown.set_transform_type(static_cast<Message::TransformType>(7));
    EXPECT_EQ(ParameterDescriptorRemapping::Create(unknown), nullptr);

    google::protobuf::RepeatedPtrField<Message> messages;
    *messages.Add() = Linear(0, 100);
    *messages.Add() = unknown;
    Message second = Linear(0, 5);
    second.set_remap_from_descriptor_name("Level");
    *messages.Add() = second;
    ParameterDescriptorRemappingSet set;
    // Of the three messages the middle one is of the unknown kind; it is dropped without ending
    // the read, so the entry after it still arrives.
    set.ReadAll(messages);
    EXPECT_EQ(set.GetCount(), 2u) << "the unknown kind is skipped";
    EXPECT_EQ(set.Find("Level")->GetClientDescriptor().GetMaximumInt(), 100) << "the first of a name";
    EXPECT_EQ(set.Find("Cutoff"), nullptr);

    google::protobuf::RepeatedPtrField<Message> written;
    set.WriteAll(written);
    ASSERT_EQ(written.size(), 2);
    // The entries are written in the order they were read, so the one with maximum 100 comes first
    // again.
    EXPECT_EQ(written.Get(0).remap_from_descriptor_name(), "Level");
    EXPECT_EQ(written.Get(0).transform_type(), Message::TRANSFORM_LINEAR);
    EXPECT_EQ(written.Get(0).remap_to_descriptor().max_value().int_value(), 100);

    const auto first = set.Find("Level");
    // Removes the one remapping it is given, not the name: the second "Level" stays and is what
    // Find returns next.
    set.Remove(first);
    EXPECT_EQ(set.Find("Level")->GetClientDescriptor().GetMaximumInt(), 5);
}

} // namespace
} // namespace Quorvane
