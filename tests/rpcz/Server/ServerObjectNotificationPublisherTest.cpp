/*
 * Checks which message subscribers receive when objects or parameter descriptors change. Some
 * tests call the publisher's listener operations directly, others change real objects and let the
 * notification reach the publisher; mSubscriber then collects what was sent. StartAndSubscribe has
 * to come before either, since the publishers exist only between Start and Stop. The fixture's
 * record object, with a parameter and three children, supplies the ids, values and child positions
 * that the messages are compared with.
 */
#include "rpcz/Server/ServerObjectNotificationPublisher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/Uuid.h"
#include "rpcz/Server/ServerParameterDescriptorNotificationPublisher.h"
#include "tests/rpcz/Server/ServerTestSupport.h"

namespace Quorvane::Testing::ServerTesting {
namespace {

// An object with a database identity and object info of its own.
class RecordObject : public ServerObject {
public:
    using ServerObject::ServerObject;
    // Null while hasInfo is false, so a test can switch the object info on without replacing the
    // object.
    Msg::ObjectInfo* GetObjectInfo() override { return hasInfo ? &info : nullptr; }
    Uuid GetDatabaseUuid() override { return uuid; }
    std::int64_t GetDatabaseRowId() override { return rowId; }
    Uuid GetCopiedFromDatabaseUuid() override { return copiedFromUuid; }
    std::int64_t GetCopiedFromDatabaseRowId() override { return copiedFromRowId; }

    Msg::ObjectInfo info;
    bool hasInfo = false;
    Uuid uuid;
    std::int64_t rowId = 0;
    Uuid copiedFromUuid;
    std::int64_t copiedFromRowId = 0;
};

// Gives the raw bytes of the UUID, the form in which the messages carry it, and not its text form.
std::string Bytes(const Uuid& uuid)
{
    return std::string(reinterpret_cast<const char*>(uuid.GetBytes().data()), uuid.GetBytes().size());
}

class NotificationPublisherTest : public ServerFixture {
protected:
    NotificationPublisherTest()
    {
        // The starting value of 42 is what the "value changed" case expects, both as a number and
        // as text.
        mRecord.AddParameter(&mLevel, "Level", &mDescriptor, ParameterValue(std::int32_t{42}));
        // The parameter is child 0 already, so these become children 1, 2 and 3, the positions
        // that the child cases use.
        for (ServerObject* child : {&mFirst, &mSecond, &mThird})
            mRecord.AddChildObject(child);
        mRoot.AddChildObject(&mRecord);
    }
    // The record and its children are members here and are destroyed before the base fixture's
    // mRoot. So the server goes first, while the objects still exist, and the root then lets go of
    // its children.
    ~NotificationPublisherTest() override
    {
        mServer.reset();
        mRoot.RemoveChildObjects(0, mRoot.GetNumChildren(), false);
    }

    // Valid only between Start and Stop, as the pointer is null at other times.
    ObjectListener& Publisher() { return *mContext.GetNotificationState().GetNotificationPublisher(); }

    // Declared before mLevel, which refers to it, so it is destroyed after it.
    BasicParameterDescriptor mDescriptor{"Publisher Test Level", 0, 100, nullptr, ParameterDescriptor::NUMERIC_INT,
                                         nullptr, false};
    RecordObject mRecord{"Record"};
    IntParameter mLevel;
    ServerObject mFirst{"First"};
    ServerObject mSecond{"Second"};
    ServerObject mThird{"Third"};
};

// Messages carry ids as signed 64-bit numbers, so the object's id is cast before it is compared.
std::int64_t Id(Object& object)
{
    return static_cast<std::int64_t>(object.GetID());
}

TEST_F(NotificationPublisherTest, EveryListenerOperationPublishesItsCase)
{
    ASSERT_TRUE(StartAndSubscribe());
    mRecord.info.set_name("Stored Name");
    mRecord.hasInfo = true;
    // Two different UUIDs, so a message that mixes up the object's own identity with that of its
    // source can't pass.
    const Uuid uuid = Uuid::Parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    const Uuid copied = Uuid::Parse("11223344-5566-7788-99aa-bbccddeeff00");

    struct Case {
        const char* name;
        std::function<void(ObjectListener&)> operation;
        Msg::ServerPublishMessage::ServerMessageTypeCase expectedCase;  // NOT_SET: nothing published
        std::int64_t objectId;
        // Left empty where the message case and the object id already say everything.
        std::function<void(const Msg::ServerPublishMessage&)> check;
    };
    using M = Msg::ServerPublishMessage;
    // The cases run in this order and share mRecord, so a change made by one stays for those after
    // it. The three database cases rely on that: no identity, then a row, then a copy.
    const std::vector<Case> cases = {
        {"deleted", [&](ObjectListener& p) { p.ObjectDeleted(&mFirst); }, M::kObjectDeleted, Id(mFirst), {}},
        {"enablement", [&](ObjectListener& p) { p.ObjectEnablementChanged(&mFirst); }, M::kObjectEnablementChanged,
         Id(mFirst), [](const M& m) { EXPECT_TRUE(m.object_enablement_changed().enabled()); }},
        {"renamed", [&](ObjectListener& p) { p.ObjectRenamed(&mSecond); }, M::kObjectRenamed, Id(mSecond),
         [](const M& m) { EXPECT_EQ(m.object_renamed().name(), "Second"); }},
        {"about to change", [&](ObjectListener& p) { p.ObjectValueAboutToChange(&mLevel); },
         M::SERVER_MESSAGE_TYPE_NOT_SET, 0, {}},
        {"value changed", [&](ObjectListener& p) { p.ObjectValueChanged(&mLevel); }, M::kObjectValueChanged, Id(mLevel),
         [](const M& m) {
             // The operation is given only the object, so the number and its text are read from
             // the parameter when the message is made.
             EXPECT_EQ(m.object_value_changed().value().int_value(), 42);
             EXPECT_EQ(m.object_value_changed().value_as_text(), "42");
         }},
        {"descriptor reassigned", [&](ObjectListener& p) { p.ObjectValueDescriptorReassigned(&mLevel); },
         M::kObjectValueDescriptorReassigned, Id(mLevel),
         [&](const M& m) {
             EXPECT_EQ(m.object_value_descriptor_reassigned().value_descriptor_id(),
                       static_cast<std::int64_t>(mDescriptor.GetID()));
         }},
        {"info", [&](ObjectListener& p) { p.ObjectInfoChanged(&mRecord); }, M::kObjectInfoChanged, Id(mRecord),
         [](const M& m) { EXPECT_EQ(m.object_info_changed().info().name(), "Stored Name"); }},
        {"no info", [&](ObjectListener& p) { p.ObjectInfoChanged(&mFirst); }, M::kObjectInfoChanged, Id(mFirst),
         [](const M& m) { EXPECT_FALSE(m.object_info_changed().has_info()); }},
        {"no database identity", [&](ObjectListener& p) { p.ObjectDatabaseIdChanged(&mRecord); },
         M::kObjectDatabaseIdChanged, Id(mRecord),
         [](const M& m) {
             const auto& changed = m.object_database_id_changed();
             EXPECT_TRUE(changed.uuid().empty());
             EXPECT_EQ(changed.row_id(), 0);
             EXPECT_TRUE(changed.copied_from_uuid().empty());
             EXPECT_EQ(changed.copied_from_row_id(), 0);
         }},
        {"a database row",
         [&](ObjectListener& p) {
             // Changed inside the operation and not before the table, so that the case above still
             // sees a record without an identity.
             mRecord.uuid = uuid;
             mRecord.rowId = 12;
             p.ObjectDatabaseIdChanged(&mRecord);
         },
         M::kObjectDatabaseIdChanged, Id(mRecord),
         [&](const M& m) {
             const auto& changed = m.object_database_id_changed();
             EXPECT_EQ(changed.uuid(), Bytes(uuid));
             EXPECT_EQ(changed.row_id(), 12);
             EXPECT_TRUE(changed.copied_from_uuid().empty());
         }},
        {"copied from a row",
         [&](ObjectListener& p) {
             // Only the row id goes back to 0; mRecord.uuid keeps its value from the case above.
             // The message must still have an empty uuid, so a row id of 0 means that no identity
             // is published.
             mRecord.rowId = 0;
             mRecord.copiedFromUuid = copied;
             mRecord.copiedFromRowId = 34;
             p.ObjectDatabaseIdChanged(&mRecord);
         },
         M::kObjectDatabaseIdChanged, Id(mRecord),
         [&](const M& m) {
             const auto& changed = m.object_database_id_changed();
             EXPECT_TRUE(changed.uuid().empty());
             EXPECT_EQ(changed.row_id(), 0);
             EXPECT_EQ(changed.copied_from_uuid(), Bytes(copied));
             EXPECT_EQ(changed.copied_from_row_id(), 34);
         }},
        {"child about to change", [&](ObjectListener& p) { p.ChildAboutToChange(&mRecord, 1, &mFirst); },
         M::SERVER_MESSAGE_TYPE_NOT_SET, 0, {}},
        {"child changed", [&](ObjectListener& p) { p.ChildChanged(&mRecord, 2, &mThird); }, M::kObjectChildChanged,
         Id(mRecord),
         [&](const M& m) {
             EXPECT_EQ(m.object_child_changed().child_index(), 2);
             // The pointer passed is the old child, here mThird. The new one is looked up in the
             // record at index 2, which is mSecond.
             EXPECT_EQ(m.object_child_changed().new_child_object_id(), Id(mSecond));
             EXPECT_EQ(m.object_child_changed().old_child_object_id(), Id(mThird));
         }},
        {"three children added at 1", [&](ObjectListener& p) { p.ChildAdded(&mRecord, 1, 3); },
         M::kObjectChildAdded, Id(mRecord),
         [&](const M& m) {
             EXPECT_EQ(m.object_child_added().start_index(), 1);
             // The call gives only start 1 and count 3; the ids come from the record's children 1
             // to 3.
             EXPECT_EQ(std::vector<std::int64_t>(m.object_child_added().child_object_id().begin(),
                                                 m.object_child_added().child_object_id().end()),
                       (std::vector<std::int64_t>{Id(mFirst), Id(mSecond), Id(mThird)}));
         }},
        {"children removed", [&](ObjectListener& p) { p.ChildRemoved(&mRecord, 2, 5); }, M::kObjectChildDeleted,
         Id(mRecord),
         [](const M& m) {
             // The numbers are passed on as given: a count of 5 is published though the record has
             // only four children.
             EXPECT_EQ(m.object_child_deleted().start_index(), 2);
             EXPECT_EQ(m.object_child_deleted().num_objects(), 5);
         }},
        {"rearranged", [&](ObjectListener& p) { p.ChildRearranged(&mRecord, {2, 0, 1, 3}); },
         M::kObjectChildRearranged, Id(mRecord),
         [](const M& m) {
             EXPECT_EQ(std::vector<int>(m.object_child_rearranged().index().begin(),
                                        m.object_child_rearranged().index().end()),
                       (std::vector<int>{2, 0, 1, 3}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // None of these objects was marked as published, yet direct calls do publish. The mark is
        // thus checked before a notification gets to the publisher, not inside it.
        c.operation(Publisher());
        // Drained after each operation, so a message can't be counted for the next case. The wait
        // also gives an unwanted message time to arrive before silence is taken as the result.
        const std::vector<M> messages = mSubscriber->Drain(std::chrono::milliseconds(200));
        if (c.expectedCase == M::SERVER_MESSAGE_TYPE_NOT_SET) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        // Stops the test unless there is exactly one message, since the lines below read
        // messages[0].
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].server_message_type_case(), c.expectedCase);
        EXPECT_EQ(messages[0].object_id(), c.objectId);
        if (c.check)
            c.check(messages[0]);
    }
}

TEST_F(NotificationPublisherTest, ChangesPublishOnlyOnceTheObjectIsMarked)
{
    ASSERT_TRUE(StartAndSubscribe());
    // The value does change, but nobody has looked the parameter up, so nothing is sent.
    mLevel.SetValue(ParameterValue(std::int32_t{10}), Object::DIRECT);
    EXPECT_TRUE(mSubscriber->Drain().empty());

    mLevel.MarkPublished();
    // Marking the parameter marks its parent as well.
    EXPECT_TRUE(mRecord.IsPublished());
    mLevel.SetValue(ParameterValue(std::int32_t{20}), Object::DIRECT);
    mLevel.SetValue(ParameterValue(std::int32_t{30}), Object::DIRECT);
    const std::vector<Msg::ServerPublishMessage> messages = mSubscriber->Drain();
    ASSERT_EQ(messages.size(), 2u);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_TRUE(messages[i].has_object_value_changed());
        EXPECT_EQ(messages[i].object_id(), Id(mLevel));
        // Each change gets a message of its own, in order and with its own value: 20 for i = 0 and
        // 30 for i = 1. Two quick changes are not merged into one.
        EXPECT_EQ(messages[i].object_value_changed().value().int_value(), 20 + 10 * static_cast<int>(i));
    }
    // A sibling that nobody looked up stays silent.
    mSecond.Rename("Renamed");
    EXPECT_TRUE(mSubscriber->Drain().empty());
}

TEST_F(NotificationPublisherTest, NothingIsPublishedBeforeStartOrAfterStop)
{
    // Marked at the start, so the silence after Stop can't come from a missing mark.
    mLevel.MarkPublished();
    // Before Start there is no publisher at all.
    EXPECT_EQ(mContext.GetNotificationState().GetNotificationPublisher(), nullptr);
    EXPECT_EQ(mContext.GetNotificationState().GetParameterDescriptorPublisher(), nullptr);
    ASSERT_TRUE(StartAndSubscribe());
    mServer->Stop();
    EXPECT_EQ(mContext.GetNotificationState().GetNotificationPublisher(), nullptr);
    EXPECT_EQ(mContext.GetNotificationState().GetParameterDescriptorPublisher(), nullptr);
    // Takes what has arrived up to here, so the last check covers only the changes that follow.
    mSubscriber->Drain(std::chrono::milliseconds(300), true);
    mLevel.SetValue(ParameterValue(std::int32_t{77}), Object::DIRECT);
    // A publisher left over after Stop publishes nothing either.
    ServerObjectNotificationPublisher leftOver(mContext);
    leftOver.ObjectValueChanged(&mLevel);
    ServerParameterDescriptorNotificationPublisher leftOverDescriptors(mContext);
    leftOverDescriptors.ParameterDescriptorChanged(&mDescriptor);
    EXPECT_TRUE(mSubscriber->Drain(std::chrono::milliseconds(300), true).empty());
}

TEST_F(NotificationPublisherTest, DescriptorChangesPublishTheDescriptorsId)
{
    ASSERT_TRUE(StartAndSubscribe());
    ParameterDescriptorListener* publisher = mContext.GetNotificationState().GetParameterDescriptorPublisher();
    ASSERT_NE(publisher, nullptr);
    publisher->ParameterDescriptorChanged(&mDescriptor);
    publisher->ParameterDescriptorDeleted(&mDescriptor);
    const std::vector<Msg::ServerPublishMessage> messages = mSubscriber->Drain();
    // Two calls but one message: the change is published, the deletion is not.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].has_parameter_descriptor_changed());
    // The field that otherwise names an object carries the descriptor's id here, so a receiver has
    // to look at the message case first.
    EXPECT_EQ(messages[0].object_id(), static_cast<std::int64_t>(mDescriptor.GetID()));
}

} // namespace
} // namespace Quorvane::Testing::ServerTesting
