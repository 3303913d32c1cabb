/*
 * Copies the state of one tree object into the protobuf messages that replies to clients carry.
 * FillDigest builds the full picture and calls the other two functions for the value and its
 * descriptor, which can also be used alone. Text and object info pass through a UTF-8 repair
 * first, because a protobuf string field has to hold valid UTF-8. Reading has a side effect: the
 * object and its descriptor are marked published on the way.
 */
#include "rpcz/Server/ObjectDigest.h"

#include <string>

#include "API/Message/ObjectMessages.pb.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Parameter/Descriptors/ServerParameterDescriptor.h"
#include "Storage/Object.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/ParameterValue.h"
#include "Storage/UndoManager.h"
#include "Storage/Uuid.h"
#include "Storage/ValueDescriptor.h"
#include "rpcz/Server/Utf8Text.h"
#include "rpcz/Server/ValidUtf8Message.h"

namespace Quorvane {

namespace {

// The sixteen or so raw bytes are not turned into hex text. The length is passed explicitly, so a
// zero byte inside the UUID does not cut the string short.
std::string UuidBytes(const Uuid& uuid)
{
    const Uuid::Bytes& bytes = uuid.GetBytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A null text becomes the empty string, since building a std::string from a null pointer is
// undefined.
std::string ValidText(const char* text)
{
    return MakeValidUtf8(text != nullptr ? text : "");
}

} // namespace

void FillDigest(Object& object, ZarnProtocolMessage::GetDigestResponse& digest)
{
    object.MarkPublished();
    digest.set_object_id(static_cast<std::int64_t>(object.GetID()));
    digest.set_name(ValidText(object.GetName()));
    digest.set_enabled(object.IsEnabled());
    digest.set_value_editable(object.IsValueEditable());

    if (object.HasValue()) {
        const ParameterValue value = object.GetValue();
        // With a null value the value, descriptor id and text all stay unset, just as for an
        // object without a value, and its descriptor is not marked published here.
        if (!value.IsNull()) {
            ToValueMessage(value, *digest.mutable_value());
            digest.set_value_descriptor_id(PublishParameterDescriptor(object));
            digest.set_value_as_text(MakeValidUtf8(object.GetValueAsText(value)));
        }
    }

    const int count = object.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        // Missing children are skipped, so the list can be shorter than the child count and a
        // position in it need not equal the child index.
        if (Object* child = object.GetChildObject(i))
            digest.add_child_id(static_cast<std::int64_t>(child->GetID()));
    }
    for (Object* parent = object.GetParent(); parent != nullptr; parent = parent->GetParent())
        digest.add_parent_id(static_cast<std::int64_t>(parent->GetID()));

    if (UndoManagerBase* manager = object.GetUndoManager()) {
        // Only an UndoManager has a registry id; for any other UndoManagerBase the field keeps its
        // default of 0.
        if (auto* registered = dynamic_cast<UndoManager*>(manager))
            digest.set_undo_manager_id(registered->GetId());
    }

    digest.set_is_storable(object.IsStorable());
    digest.set_storage_type_name(ValidText(object.GetStorageTypeName()));
    digest.set_storage_version(object.GetStorageVersion());
    digest.set_child_storage_type_name(ValidText(object.GetChildStorageTypeName()));

    if (const int* types = object.GetDatabaseTypes()) {
        // The list ends at its first 0: an array of 3, 7, 0 adds 3 and 7.
        for (; *types != 0; ++types)
            digest.add_database_type(*types);
    }
    const std::int64_t rowId = object.GetDatabaseRowId();
    digest.set_database_row_id(rowId);

    if (const ZarnProtocolMessage::ObjectInfo* info = object.GetObjectInfo()) {
        ZarnProtocolMessage::ObjectInfo& copy = *digest.mutable_object_info();
        // The repair below rewrites text in place, so it works on the message's copy and leaves
        // the object's own info unchanged.
        copy.CopyFrom(*info);
        MakeMessageTextsValidUtf8(copy);
    } else if (rowId != 0) {
        digest.mutable_object_info()->set_uuid(UuidBytes(object.GetDatabaseUuid()));
    }

    const std::int64_t copiedFromRowId = object.GetCopiedFromDatabaseRowId();
    if (copiedFromRowId != 0) {
        digest.set_copied_from_database_uuid(UuidBytes(object.GetCopiedFromDatabaseUuid()));
        digest.set_copied_from_database_row_id(copiedFromRowId);
    }

    digest.set_full_path(MakeValidUtf8(object.GetFullPath()));
}

std::int64_t PublishParameterDescriptor(Object& object)
{
    // The cast also yields null when the object has no descriptor at all, so both cases return 0.
    auto* descriptor = dynamic_cast<ParameterDescriptor*>(object.GetParameterDescriptor());
    if (descriptor == nullptr)
        return 0;
    if (auto* published = dynamic_cast<ServerParameterDescriptor*>(descriptor))
        published->SetPublished();
    return static_cast<std::int64_t>(descriptor->GetID());
}

void ToValueMessage(const ParameterValue& value, ZarnProtocolMessage::Value& message)
{
    value.ToMessage(message);
    // Only a string value carries text, so numbers skip the walk over the message.
    if (value.IsString())
        MakeMessageTextsValidUtf8(message);
}

} // namespace Quorvane
