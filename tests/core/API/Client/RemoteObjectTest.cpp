// The proxy of a remote object: what it answers from its digest, what it
// asks, and its references.

#include <gtest/gtest.h>

#include "API/Client/PendingClientCalls.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/RemoteParameterDescriptor.h"
#include "ClientTestSupport.h"
#include "Storage/CodedStream.h"

namespace Quorvane {
namespace {

using Testing::Digest;
using Testing::JoinedClient;
using Testing::ObjectTable;
using Testing::ScriptedServer;
using Testing::ValueDigest;
using ZarnProtocolMessage::ServerPublishMessage;

// Scripted tree: 1 holds 10 and 11, and 10 holds 20 and 21. The program carries nearly all digest
// fields, 20 is a parameter with a value, and the names "1" and "Object" are there for the display
// path rules.
class RemoteObjectTest : public ::testing::Test {
protected:
    // The server must exist before the table that scripts it, so joined is declared ahead of
    // table.
    RemoteObjectTest() : table(joined.server)
    {
        table.AddDescriptor(100, Testing::IntDescriptorDigest("Level", 0, 127));
        auto root = Digest(1, "", "", {}, {10, 11});
        table.Add(root);
        auto program = Digest(10, "Program", "|Program", {1}, {20, 21});
        program.set_is_storable(true);
        program.set_storage_type_name("Program");
        program.set_storage_version(3);
        program.set_child_storage_type_name("Layer");
        program.add_database_type(4);
        program.set_database_row_id(77);
        program.mutable_object_info()->set_uuid(std::string(16, '\x5a'));
        // One byte short of a UUID on purpose: the proxy must answer null instead of a partly
        // filled id.
        program.set_copied_from_database_uuid(std::string(15, '\x01'));
        program.set_copied_from_database_row_id(5);
        table.Add(program);
        table.Add(ValueDigest(20, "Level", "|Program|Level", 100, 64, "64", {10, 1}));
        table.Add(Digest(21, "1", "|Program|1", {10, 1}));
        table.Add(Digest(11, "Object", "|Object", {1}));
    }

    void SetUp() override { ASSERT_TRUE(joined.Join()); }

    JoinedClient joined;
    ObjectTable table;
};

TEST_F(RemoteObjectTest, TheDigestIsAnsweredWithoutRequests)
{
    ObjectReference program = joined.client.GetObject(10);
    ASSERT_TRUE(program);
    // Counted after the proxy was fetched. The same count at the end proves that all the getters
    // in between were answered from the digest.
    const std::size_t requests = joined.server.GetRequests().size();
    EXPECT_STREQ(program->GetName(), "Program");
    EXPECT_EQ(program->GetFullPath(), "|Program");
    EXPECT_TRUE(program->IsStorable());
    EXPECT_STREQ(program->GetStorageTypeName(), "Program");
    EXPECT_EQ(program->GetStorageVersion(), 3);
    EXPECT_STREQ(program->GetChildStorageTypeName(), "Layer");
    ASSERT_NE(program->GetDatabaseTypes(), nullptr);
    EXPECT_EQ(program->GetDatabaseTypes()[0], 4);
    // The array ends with a 0 entry, which is how a caller finds its end: the one scripted type 4,
    // then 0.
    EXPECT_EQ(program->GetDatabaseTypes()[1], 0);
    EXPECT_EQ(program->GetDatabaseRowId(), 77);
    EXPECT_EQ(program->GetDatabaseUuid().ToBuffer(), std::string(16, '\x5a'));
    EXPECT_TRUE(program->GetCopiedFromDatabaseUuid().IsNull()) << "15 bytes are no UUID";
    EXPECT_EQ(program->GetCopiedFromDatabaseRowId(), 5);
    EXPECT_EQ(program->GetNumChildren(), 2);
    EXPECT_FALSE(program->HasValue());
    // An object without a value answers with one shared default descriptor and not with null. The
    // addresses are compared, so it has to be that very instance.
    EXPECT_EQ(program->GetParameterDescriptor(), &RemoteObject::GetDefaultDescriptor());
    EXPECT_TRUE(program->IsEnabled());
    EXPECT_EQ(joined.server.GetRequests().size(), requests);
}

TEST_F(RemoteObjectTest, AProxyOfIdZeroOrOfAnEmptyPathSendsNothingAndIsInvalid)
{
    // Joining has already sent requests, and the emptiness check at the end would count them.
    joined.server.ClearRequests();
    RemoteObject byId(joined.client, std::int64_t{0});
    RemoteObject byPath(joined.client, std::string());
    // Asking for the parent would need a digest. With nothing to identify the object, the proxy
    // answers without trying to fetch one.
    EXPECT_FALSE(byId.HasParent());
    EXPECT_FALSE(byPath.HasParent());
    EXPECT_FALSE(byId.IsValid());
    EXPECT_TRUE(joined.server.GetRequests().empty());
}

TEST_F(RemoteObjectTest, ChildrenAreResolvedWhenFirstAskedFor)
{
    ObjectReference program = joined.client.GetObject(10);
    joined.server.ClearRequests();
    // GetChildObject answers null for an index on either side of the list, here -1 and 2 in a list
    // of two. GetChildAt throws for the same index 2, so a caller must check the range before
    // using it.
    EXPECT_EQ(program->GetChildObject(-1), nullptr);
    EXPECT_EQ(program->GetChildObject(2), nullptr);
    // GetChildAt shows what is already there and never fetches. A null from it within the range
    // can therefore mean a child that has not been asked for.
    EXPECT_EQ(program->GetChildAt(0), nullptr) << "not resolved yet";
    EXPECT_THROW(program->GetChildAt(2), std::out_of_range);
    Object* level = program->GetChildObject(0);
    ASSERT_NE(level, nullptr);
    // The program's own digest was fetched before the requests were cleared, so the single request
    // is the child's. The second access below returns the same proxy and leaves the count at 1.
    EXPECT_EQ(joined.server.CountRequests("ObjectService", "GetDigest"), 1u);
    EXPECT_EQ(program->GetChildObject(0), level);
    EXPECT_EQ(level->GetParent(), program.Get()) << "set by the parent, no request";
    EXPECT_EQ(joined.server.CountRequests("ObjectService", "GetDigest"), 1u);
    EXPECT_EQ(program->FindChildByName("1"), program->GetChildObject(1));
    EXPECT_EQ(program->GetChildIndex(level), 0);
    EXPECT_EQ(program->GetChildIndexByName("1"), 1);
    // The path is walked step by step: down to Level, up to the program through "..", then down to
    // the child named "1".
    EXPECT_EQ(program->FindObjectByPath("Level|..|1"), program->GetChildObject(1));
}

TEST_F(RemoteObjectTest, AParentFoundByAChildIsAskedOnce)
{
    ObjectReference level = joined.client.GetObject(20);
    // The level was fetched by its own id and not through a parent's list, so its parent is still
    // unset. It is found through the first parent id in the digest, 10, and the second call must
    // return the same proxy.
    Object* parent = level->GetParent();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->GetID(), 10u);
    EXPECT_EQ(level->GetParent(), parent);
}

TEST_F(RemoteObjectTest, DisplayPaths)
{
    ObjectReference root = joined.client.GetObject(1);
    ObjectReference program = joined.client.GetObject(10);
    ObjectReference level = joined.client.GetObject(20);
    ObjectReference numbered = joined.client.GetObject(21);
    ObjectReference object = joined.client.GetObject(11);
    // The path is taken relative to the given ancestor and its parts are joined with ": ". Seen
    // from the root, "|Program|Level" gives "Program: Level"; seen from the program, "Level" alone
    // is left.
    EXPECT_EQ(level->GetDisplayPath(root.Get()), "Program: Level");
    EXPECT_EQ(level->GetDisplayPath(program.Get()), "Level");
    EXPECT_EQ(numbered->GetDisplayPath(program.Get()), "2") << "numbers shown plus one";
    EXPECT_EQ(object->GetDisplayPath(root.Get()), "") << "\"Object\" is dropped";
    EXPECT_EQ(program->GetDisplayPath(level.Get()), "") << "an ancestor path as long is no ancestor";
    // Relative to itself an object has no parts left to show, so the text is empty.
    EXPECT_EQ(level->GetDisplayPath(level.Get()), "");
}

// Writing is asynchronous: SetValue sends a request and leaves the cached value alone, and only
// the server's notification changes what GetValue answers. Repeating a value that is already under
// way or confirmed sends nothing.
TEST_F(RemoteObjectTest, SetValueIsSentOnceAndGetValueWaitsForTheNotification)
{
    ObjectReference level = joined.client.GetObject(20);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->GetValue(), ParameterValue(std::int32_t{64}));
    level->SetValue(ParameterValue(std::int32_t{70}), Object::EDIT);
    // Equal to the value just sent, so it is dropped, although GetValue still answers 64. The
    // comparison must therefore cover the pending value and not the cached one alone.
    level->SetValue(ParameterValue(std::int32_t{70}), Object::EDIT);
    EXPECT_EQ(level->GetValue(), ParameterValue(std::int32_t{64})) << "still the server's value";
    ASSERT_TRUE(joined.server.WaitForRequests("ObjectService", "SetValue", 1));
    // Waiting for one request would not notice a second one still on its way. The checkpoint gives
    // it time to arrive before the requests are counted.
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    const auto sent = joined.server.GetRequests("ObjectService", "SetValue");
    ASSERT_EQ(sent.size(), 1u);
    const auto request = sent[0].As<ZarnProtocolMessage::SetValueRequest>();
    EXPECT_EQ(request.object_path().id(), 20);
    EXPECT_EQ(request.value().int_value(), 70);
    // EDIT is sent as a user action. DIRECT, used further down, is sent as an internal change.
    EXPECT_EQ(request.change_type(), ZarnProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION);

    ServerPublishMessage changed = ScriptedServer::Notification(20);
    changed.mutable_object_value_changed()->mutable_value()->set_int_value(70);
    changed.mutable_object_value_changed()->set_value_as_text("70");
    joined.server.Publish(changed);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(level->GetValue(), ParameterValue(std::int32_t{70}));
    EXPECT_EQ(level->GetValueAsText(ParameterValue(std::int32_t{70})), "70");
    level->SetValue(ParameterValue(std::int32_t{70}), Object::DIRECT);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(joined.server.CountRequests("ObjectService", "SetValue"), 1u) << "the confirmed value is not sent";
    // 71 differs from the confirmed 70, so it goes out as the second request, found at index 1 of
    // the recorded ones.
    level->SetValue(ParameterValue(std::int32_t{71}), Object::DIRECT);
    ASSERT_TRUE(joined.server.WaitForRequests("ObjectService", "SetValue", 2));
    EXPECT_EQ(joined.server.GetRequests("ObjectService", "SetValue")[1]
                  .As<ZarnProtocolMessage::SetValueRequest>()
                  .change_type(),
              ZarnProtocolMessage::OBJECT_CHANGED_INTERNALLY);
}

// A checkpoint must wait for the answers to earlier edits before it is sent. Otherwise another
// worker could answer it first, and the caller would still read the old value.
TEST_F(RemoteObjectTest, ACheckpointComesAfterTheEditsSentBeforeIt)
{
    // The server handles a connection's requests on several workers: an
    // edit answered late (its notification published just before its
    // answer) must still be told before the next checkpoint returns.
    ObjectReference level = joined.client.GetObject(20);
    ASSERT_TRUE(level);
    ServerPublishMessage changed = ScriptedServer::Notification(20);
    changed.mutable_object_value_changed()->mutable_value()->set_int_value(90);
    changed.mutable_object_value_changed()->set_value_as_text("90");
    ScriptedServer& server = joined.server;
    // The message is captured by copy, because the handler runs later on the server's side. The
    // server is captured by reference and outlives the handler's use as part of the fixture.
    server.SetHandler("ObjectService", "SetValue", [&server, changed](const Testing::RecordedRequest&) {
        ScriptedServer::Answer answer;
        // The delay gives a checkpoint sent too early ample time to overtake the edit, which would
        // show as 64 in the check below.
        answer.delayMs = 300;
        answer.before = [&server, changed] { server.Publish(changed); };
        return answer;
    });
    level->SetValue(ParameterValue(std::int32_t{90}), Object::EDIT);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(level->GetValue(), ParameterValue(std::int32_t{90}));
    const auto requests = server.GetRequests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().method, "Checkpoint") << "asked once the edit was answered";

    // An edit that is never answered holds a checkpoint back for the
    // request time-out only.
    server.SetSilent("ObjectService", "SetValue");
    // Far below the 5000 given to Checkpoint, so the wait for the unanswered edit ends in time for
    // the checkpoint itself to succeed.
    joined.client.SetRequestTimeout(200);
    level->SetValue(ParameterValue(std::int32_t{91}), Object::EDIT);
    EXPECT_TRUE(joined.client.Checkpoint(5000));
}

TEST_F(RemoteObjectTest, ValueTextsFromTheDigestThenFromTheDescriptor)
{
    ObjectReference level = joined.client.GetObject(20);
    ZarnProtocolMessage::ConvertValueToTextResponse text;
    text.set_text("-12 dB");
    joined.server.SetResponse("ParameterDescriptorService", "ConvertValueToText", text);
    // 64 is the digest's current value, so its text is at hand. For 3 the descriptor has to ask
    // the server, and the count of 1 below confirms that the first call did not.
    EXPECT_EQ(level->GetValueAsText(ParameterValue(std::int32_t{64})), "64") << "the digest's text";
    EXPECT_EQ(level->GetValueAsText(ParameterValue(std::int32_t{3})), "-12 dB") << "another value: asked";
    EXPECT_EQ(joined.server.CountRequests("ParameterDescriptorService", "ConvertValueToText"), 1u);
}

// The ids of new children reach the proxy twice, in the notification and in the answer to
// CreateChildObject. Whichever comes second must find them present: the list goes from 2 to 4 and
// stays there.
TEST_F(RemoteObjectTest, CreatedChildrenAreNotInsertedTwice)
{
    ObjectReference program = joined.client.GetObject(10);
    // Objects 30 and 31 have no digest in the table. The test looks at the number of entries and
    // does not resolve these children.
    ZarnProtocolMessage::CreateChildResponse created;
    created.set_start_index(2);
    created.add_child_object_id(30);
    created.add_child_object_id(31);
    joined.server.SetResponse("ObjectService", "CreateChildObject", created);
    // The notification comes first.
    ServerPublishMessage added = ScriptedServer::Notification(10);
    added.mutable_object_child_added()->set_start_index(2);
    added.mutable_object_child_added()->add_child_object_id(30);
    added.mutable_object_child_added()->add_child_object_id(31);
    joined.server.Publish(added);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(program->GetNumChildren(), 4);
    // The answer repeats index 2 with the ids 30 and 31, which the notification has already put
    // there, so nothing is inserted.
    EXPECT_EQ(program->CreateChildObject(2, 2, Object::DIRECT), 2);
    EXPECT_EQ(program->GetNumChildren(), 4);
    const auto request =
        joined.server.GetRequests("ObjectService", "CreateChildObject").front().As<ZarnProtocolMessage::CreateChildRequest>();
    EXPECT_EQ(request.change_type(), ZarnProtocolMessage::OBJECT_CHANGED_INTERNALLY);
    EXPECT_EQ(request.num_objects(), 2);
}

TEST_F(RemoteObjectTest, FailedRequestsGiveNeutralAnswers)
{
    ObjectReference program = joined.client.GetObject(10);
    for (const char* method : {"WriteToBuffer", "ReadFromBuffer", "DebugString", "HasDefaultSettings",
                               "RecallDefaultSettings", "WriteToDatabase", "CopyFromDatabase", "CanCreateType",
                               "HasDynamicChildren", "DeleteChildObject", "CreateChildObject"})
        joined.server.SetError("ObjectService", method, -6, "failed");
    // The text that is there beforehand shows that a failed write leaves the caller's buffer
    // untouched instead of clearing it.
    std::string buffer = "kept";
    EXPECT_FALSE(program->WriteToBuffer(buffer));
    EXPECT_EQ(buffer, "kept");
    EXPECT_FALSE(program->ReadFromBuffer("x"));
    EXPECT_EQ(program->DebugString(), "");
    EXPECT_FALSE(program->HasDefaultSettings());
    EXPECT_FALSE(program->RecallDefaultSettings());
    EXPECT_EQ(program->WriteToDatabase(3, nullptr), 0);
    EXPECT_FALSE(program->CopyFromDatabase(3, Object::EDIT));
    EXPECT_FALSE(program->CanCreateType("Layer"));
    EXPECT_FALSE(program->HasDynamicChildren());
    EXPECT_FALSE(program->DeleteChildObject(0, 1, Object::EDIT));
    EXPECT_EQ(program->CreateChildObject(0, 1, Object::EDIT), 0);
    // The failed deletion and creation must not have touched the cached list, which still has the
    // two children of the digest.
    EXPECT_EQ(program->GetNumChildren(), 2);
}

TEST_F(RemoteObjectTest, BuffersStreamsAndDatabaseWrites)
{
    ObjectReference program = joined.client.GetObject(10);
    ZarnProtocolMessage::WriteToBufferResponse written;
    written.set_buffer("stored bytes");
    joined.server.SetResponse("ObjectService", "WriteToBuffer", written);
    std::string stream;
    CodedStreamOutput out(stream);
    program->WriteToStream(out);
    // The stream holds a four-byte length, lowest byte first, and then the bytes: "stored bytes"
    // has 12 characters, hence 0x0c. The explicit size 4 is needed because the literal contains
    // zero bytes, at which a plain conversion would stop.
    EXPECT_EQ(stream, std::string("\x0c\x00\x00\x00", 4) + "stored bytes");
    CodedStreamInput in(stream);
    EXPECT_TRUE(program->ReadFromStream(in));
    // The length belongs to the stream format alone: the request carries the twelve bytes without
    // it.
    EXPECT_EQ(joined.server.GetRequests("ObjectService", "ReadFromBuffer")
                  .front()
                  .As<ZarnProtocolMessage::ReadFromBufferRequest>()
                  .buffer(),
              "stored bytes");
    // Six bytes are the complete length field and two of the promised twelve bytes, so reading
    // must fail instead of passing on a shortened buffer.
    CodedStreamInput shortStream(std::string_view(stream).substr(0, 6));
    EXPECT_FALSE(program->ReadFromStream(shortStream));

    EXPECT_TRUE(program->ReadFromBufferAsEditTransaction("y"));
    // The edit transaction uses the same request as a plain read and differs in the undo flag. It
    // was sent last, hence back().
    EXPECT_TRUE(joined.server.GetRequests("ObjectService", "ReadFromBuffer")
                    .back()
                    .As<ZarnProtocolMessage::ReadFromBufferRequest>()
                    .should_be_undoable());

    ZarnProtocolMessage::WriteToDatabaseResponse database;
    database.set_database_row_id(99);
    joined.server.SetResponse("ObjectService", "WriteToDatabase", database);
    const Uuid uuid = Uuid::Parse("5a61726e-0001-0000-0000-000000000001");
    // The row id returned is the one the server answered, 99, and the caller's UUID travels in the
    // request as its raw bytes.
    EXPECT_EQ(program->WriteToDatabase(5, &uuid), 99);
    EXPECT_EQ(joined.server.GetRequests("ObjectService", "WriteToDatabase")
                  .front()
                  .As<ZarnProtocolMessage::WriteToDatabaseRequest>()
                  .new_uuid(),
              uuid.ToBuffer());
}

// A proxy whose count drops to zero is handed to the client for deletion. If the count is raised
// and drops again before that, a second hand-over would delete the same proxy twice.
TEST_F(RemoteObjectTest, ACountReachingZeroTwiceHandsTheProxyToTheClientOnce)
{
    ObjectReference program = joined.client.GetObject(10);
    // A bare pointer that does not count, so the proxy can be watched after its last reference has
    // gone.
    auto* raw = static_cast<RemoteObject*>(program.Get());
    EXPECT_EQ(raw->GetReferenceCount(), 1);
    // Not joined: released proxies wait for the next join or the destructor.
    joined.client.Disconnect();
    // Comes after the disconnect on purpose. While joined, the client could delete the released
    // proxy at once, and the accesses through raw would read freed memory.
    program.Reset();
    EXPECT_TRUE(raw->IsDead());
    // Raises the count from 0 to 1, and the release brings it back to 0: the second time the count
    // reaches zero.
    raw->AddReference();
    raw->Release();
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    // Joining lets the client dispose of the released proxies, so raw must not be used from here
    // on.
    ASSERT_TRUE(joined.Join());
    ObjectReference fresh = joined.client.GetObject(10);
    ASSERT_TRUE(fresh);
    // The client must not give out the released proxy again for the same id, but one that is
    // alive.
    EXPECT_FALSE(static_cast<RemoteObject*>(fresh.Get())->IsDead());
}

TEST_F(RemoteObjectTest, ObjectSelectorsReferToTheObjectTheirValueNames)
{
    auto selector = Testing::IntDescriptorDigest("Program Select", 0, 1000);
    // Starts from an ordinary integer descriptor. The type alone turns the parameter into a
    // selector.
    selector.mutable_value_descriptor()->set_type(ZarnProtocolMessage::ParameterDescriptor::OBJECT_SELECTOR);
    table.AddDescriptor(101, selector);
    auto digest = ValueDigest(40, "Target", "|Target", 101, 0, "", {1});
    // The value names the target by its id, here the program's 10. It replaces the 0 that
    // ValueDigest had put in.
    digest.mutable_value()->set_int_64_value(10);
    table.Add(digest);
    ObjectReference target = joined.client.GetObject(40);
    ASSERT_TRUE(target);
    ObjectReference referenced = target->GetReferencedObject();
    ASSERT_TRUE(referenced);
    EXPECT_EQ(referenced->GetID(), 10u);
    ObjectReference program = joined.client.GetObject(10);
    // An object that is no selector refers to itself, so callers need not tell the two cases
    // apart.
    EXPECT_EQ(program->GetReferencedObject(), program);
}

TEST_F(RemoteObjectTest, AsynchronousRequestsCarryTheirFields)
{
    ObjectReference program = joined.client.GetObject(10);
    ObjectReference level = joined.client.GetObject(20);
    // UNDO_REDO is sent as an internal change, the same as DIRECT.
    program->RearrangeChildObject({1, 0}, Object::UNDO_REDO);
    level->SetValueByRelativeSteps(-3, true, Object::EDIT);
    level->SuggestValue(ParameterValue(std::int32_t{12}));
    // The calls return before their requests arrive, and the order of arrival is not relied upon:
    // each kind is waited for by its own name before it is read.
    ASSERT_TRUE(joined.server.WaitForRequests("ObjectService", "SuggestValue", 1));
    ASSERT_TRUE(joined.server.WaitForRequests("ObjectService", "RearrangeChildObject", 1));
    ASSERT_TRUE(joined.server.WaitForRequests("ObjectService", "SetValueByRelativeSteps", 1));
    const auto rearranged = joined.server.GetRequests("ObjectService", "RearrangeChildObject")
                                .front()
                                .As<ZarnProtocolMessage::RearrangeChildRequest>();
    EXPECT_EQ(rearranged.index_size(), 2);
    EXPECT_EQ(rearranged.change_type(), ZarnProtocolMessage::OBJECT_CHANGED_INTERNALLY);
    const auto steps = joined.server.GetRequests("ObjectService", "SetValueByRelativeSteps")
                           .front()
                           .As<ZarnProtocolMessage::SetValueByRelativeStepsRequest>();
    EXPECT_EQ(steps.step(), -3);
    EXPECT_TRUE(steps.coarse_change());
    EXPECT_EQ(joined.server.GetRequests("ObjectService", "SuggestValue")
                  .front()
                  .As<ZarnProtocolMessage::SuggestValueRequest>()
                  .value()
                  .int_value(),
              12);
}

TEST_F(RemoteObjectTest, AnUnansweredAsynchronousRequestDoesNotOutliveTheClient)
{
    // The server takes the request but does not answer it, which leaves the call open for the rest
    // of the test.
    joined.server.SetSilent("ObjectService", "SetValue");
    ObjectReference level = joined.client.GetObject(20);
    level->SetValue(ParameterValue(std::int32_t{1}), Object::EDIT);
    // Once the request has arrived, the call has certainly been started, and with no answer coming
    // its record has to be among the pending ones.
    ASSERT_TRUE(joined.server.WaitForRequests("ObjectService", "SetValue", 1));
    EXPECT_EQ(joined.client.GetPendingCalls().GetCount(), 1u);
    // Disconnects with the call still open. The fixture then destroys the client, so a fault in
    // the clean-up would show after the test body.
    joined.client.Disconnect();
    // Its record stays until the RPC layer lets it go; the client's
    // destructor frees it with the layer.
}

} // namespace
} // namespace Quorvane
