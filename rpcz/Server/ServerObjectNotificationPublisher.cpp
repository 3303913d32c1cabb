/*
 * Turns the object model's change callbacks into protobuf messages and hands them to the server.
 * The callbacks go through the Publish template, which finds the server in the context's
 * notification state, addresses the message to the object and lets the callback's lambda fill in
 * the payload. The lambda runs before Publish returns, so it may capture raw pointers and
 * references. It reads names, values and children from the object at that moment, so the callbacks
 * have to come after the change is made.
 */
#include "rpcz/Server/ServerObjectNotificationPublisher.h"

#include <cstdint>
#include <string>

#include "API/Message/ServerMessages.pb.h"
#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/Object.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/ParameterValue.h"
#include "Storage/Uuid.h"
#include "rpcz/Server/ObjectDigest.h"
#include "rpcz/Server/Server.h"
#include "rpcz/Server/Utf8Text.h"
#include "rpcz/Server/ValidUtf8Message.h"

namespace Quorvane {

namespace {

using ZarnProtocolMessage::ServerPublishMessage;

// The server that publishes for `context`; null while there is none or it
// has stopped.
Server* PublishingServer(Context& context)
{
    // Looked up for every notification and not kept, so a stopped or replaced server is noticed at
    // the next change.
    Server* server = context.GetNotificationState().GetServer();
    return server != nullptr && !server->IsStopped() ? server : nullptr;
}

std::int64_t IdOf(Object* object)
{
    // 0 tells clients that there is no object, as for a child slot that has become empty.
    return object != nullptr ? static_cast<std::int64_t>(object->GetID()) : 0;
}

std::string UuidBytes(const Uuid& uuid)
{
    // The raw bytes, not a printed form. The size is passed because a zero byte would otherwise
    // end the string early.
    const Uuid::Bytes& bytes = uuid.GetBytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Builds the notification addressed to `object` with `fill` and publishes it.
template <class Fill>
void Publish(Context& context, Object* object, Fill fill)
{
    Server* server = PublishingServer(context);
    // Tested before `fill` runs: the lambdas dereference the object without a check of their own.
    if (server == nullptr || object == nullptr)
        return;
    ServerPublishMessage message;
    message.set_object_id(IdOf(object));
    fill(message);
    server->PublishMessage(message);
}

} // namespace

ServerObjectNotificationPublisher::ServerObjectNotificationPublisher(Context& context) : mContext(context)
{
    mContext.GetNotificationState().SetNotificationPublisher(this);
}

ServerObjectNotificationPublisher::~ServerObjectNotificationPublisher()
{
    NotificationState& state = mContext.GetNotificationState();
    // Another publisher may have taken the slot since; it stays installed.
    if (state.GetNotificationPublisher() == this)
        state.SetNotificationPublisher(nullptr);
}

void ServerObjectNotificationPublisher::ObjectDeleted(Object* object)
{
    // The mutable call alone selects the payload, so the empty submessage and the object id say
    // everything.
    Publish(mContext, object, [](ServerPublishMessage& message) { message.mutable_object_deleted(); });
}

void ServerObjectNotificationPublisher::ObjectEnablementChanged(Object* object)
{
    Publish(mContext, object, [object](ServerPublishMessage& message) {
        message.mutable_object_enablement_changed()->set_enabled(object->IsEnabled());
    });
}

void ServerObjectNotificationPublisher::ObjectRenamed(Object* object)
{
    Publish(mContext, object, [object](ServerPublishMessage& message) {
        const char* name = object->GetName();
        // A null name goes out as an empty text.
        message.mutable_object_renamed()->set_name(MakeValidUtf8(name != nullptr ? name : ""));
    });
}

void ServerObjectNotificationPublisher::ObjectValueAboutToChange(Object*) {}

void ServerObjectNotificationPublisher::ObjectValueChanged(Object* object)
{
    Publish(mContext, object, [object](ServerPublishMessage& message) {
        ZarnProtocolMessage::NotifyObjectValueChanged& changed = *message.mutable_object_value_changed();
        // Read once, so that the value and its text in one message agree even if the object
        // changes in between.
        const ParameterValue value = object->GetValue();
        ToValueMessage(value, *changed.mutable_value());
        changed.set_value_as_text(MakeValidUtf8(object->GetValueAsText(value)));
    });
}

void ServerObjectNotificationPublisher::ObjectValueDescriptorReassigned(Object* object)
{
    Publish(mContext, object, [object](ServerPublishMessage& message) {
        // Id 0 is sent both for an object without a descriptor and for one whose descriptor is not
        // a ParameterDescriptor.
        auto* descriptor = dynamic_cast<ParameterDescriptor*>(object->GetParameterDescriptor());
        message.mutable_object_value_descriptor_reassigned()->set_value_descriptor_id(
            descriptor != nullptr ? static_cast<std::int64_t>(descriptor->GetID()) : 0);
    });
}

void ServerObjectNotificationPublisher::ObjectInfoChanged(Object* object)
{
    Publish(mContext, object, [object](ServerPublishMessage& message) {
        ZarnProtocolMessage::NotifyObjectInfoChanged& changed = *message.mutable_object_info_changed();
        // Without an info the message still goes out, with `info` unset. The texts are repaired in
        // the copy, which leaves the object's own info as it is.
        if (const ZarnProtocolMessage::ObjectInfo* info = object->GetObjectInfo()) {
            changed.mutable_info()->CopyFrom(*info);
            MakeMessageTextsValidUtf8(*changed.mutable_info());
        }
    });
}

void ServerObjectNotificationPublisher::ObjectDatabaseIdChanged(Object* object)
{
    Publish(mContext, object, [object](ServerPublishMessage& message) {
        ZarnProtocolMessage::NotifyObjectDatabaseIdChanged& changed = *message.mutable_object_database_id_changed();
        // The two pairs are tested separately: an object with row id 0 that was copied from row 12
        // sends only the copied-from uuid and row id 12.
        if (const std::int64_t rowId = object->GetDatabaseRowId(); rowId != 0) {
            changed.set_uuid(UuidBytes(object->GetDatabaseUuid()));
            changed.set_row_id(rowId);
        }
        if (const std::int64_t copiedFrom = object->GetCopiedFromDatabaseRowId(); copiedFrom != 0) {
            changed.set_copied_from_uuid(UuidBytes(object->GetCopiedFromDatabaseUuid()));
            changed.set_copied_from_row_id(copiedFrom);
        }
    });
}

void ServerObjectNotificationPublisher::ChildAboutToChange(Object*, int, Object*) {}

void ServerObjectNotificationPublisher::ChildChanged(Object* parent, int index, Object* child)
{
    Publish(mContext, parent, [parent, index, child](ServerPublishMessage& message) {
        ZarnProtocolMessage::NotifyObjectChildChanged& changed = *message.mutable_object_child_changed();
        changed.set_child_index(index);
        // `child` is the one replaced; the new one is read back from the parent, which must
        // already hold it at `index`.
        changed.set_new_child_object_id(IdOf(parent->GetChildObject(index)));
        changed.set_old_child_object_id(IdOf(child));
    });
}

void ServerObjectNotificationPublisher::ChildAdded(Object* parent, int index, int count)
{
    Publish(mContext, parent, [parent, index, count](ServerPublishMessage& message) {
        ZarnProtocolMessage::NotifyObjectChildAdded& added = *message.mutable_object_child_added();
        added.set_start_index(index);
        // With index 3 and count 2 the message has start index 3 and the ids of children 3 and 4,
        // read from the parent after they were inserted.
        for (int i = 0; i < count; ++i)
            added.add_child_object_id(IdOf(parent->GetChildObject(index + i)));
    });
}

void ServerObjectNotificationPublisher::ChildRemoved(Object* parent, int index, int count)
{
    // Only the range is sent, without ids: index 3 and count 2 stand for the former children 3 and
    // 4.
    Publish(mContext, parent, [index, count](ServerPublishMessage& message) {
        ZarnProtocolMessage::NotifyObjectChildRemoved& removed = *message.mutable_object_child_deleted();
        removed.set_start_index(index);
        removed.set_num_objects(count);
    });
}

void ServerObjectNotificationPublisher::ChildRearranged(Object* parent, const std::vector<int>& newPositions)
{
    Publish(mContext, parent, [&newPositions](ServerPublishMessage& message) {
        ZarnProtocolMessage::NotifyObjectChildRearranged& rearranged = *message.mutable_object_child_rearranged();
        // The order of the entries carries the meaning, so they are sent exactly as given.
        for (const int position : newPositions)
            rearranged.add_index(position);
    });
}

} // namespace Quorvane
