// The server dispatches a request by its method's index within the service,
// and notifications are told apart by their field number: both are protocol.

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/EventMessages.pb.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ObjectPath.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"
#include "Products/Common/MainLib/CommonProductMessages.pb.h"

#include "TestSupport/HexBytes.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <vector>

namespace {

using Quorvane::TestSupport::HexBytes;

using google::protobuf::FileDescriptor;

// One service to look up and the method list it must have. The names are literals, so a method
// inserted, removed or moved in the schema shows as a mismatch.
struct ServiceCase {
    // Full name with its package, as the pool lookup needs it; ProductService therefore carries
    // the deeper ZarnProtocolMessage.CommonProduct prefix.
    const char* name;
    // Reaches the file descriptor through a message of the same .proto. The test expects
    // cc_generic_services to be off, and protoc then generates no C++ service class that could be
    // asked instead.
    const FileDescriptor* (*file)();
    // The position is the expected index: in UndoService, Undo is 3 and Redo is 4. A method
    // appended to the schema needs an entry here too, because the counts are compared.
    std::vector<std::string> methods;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The order of the rows has no meaning; the order within a row does.
const std::vector<ServiceCase>& Services()
{
    static const std::vector<ServiceCase> services = {
        {"ZarnProtocolMessage.ClientService", [] { return ZarnProtocolMessage::ClientIdentifyServerRequest::descriptor()->file(); },
            {"IdentifyServer", "Add", "Remove", "SetDateTime", "Quit", "Checkpoint"}},
        {"ZarnProtocolMessage.EventService", [] { return ZarnProtocolMessage::NoteOnRequest::descriptor()->file(); },
            {"NoteOn", "NoteOff", "RawMidiMessage"}},
        {"ZarnProtocolMessage.FileSystemService", [] { return ZarnProtocolMessage::GetRootPathRequest::descriptor()->file(); },
            {"GetExternalRootPath", "GetRootPath", "GetFileList", "Synchronize", "WriteGlobalSettings", "WriteFile",
                "ReadFile", "DeleteFile", "StartSystemUpdate", "GetCalibrationData", "SetCalibrationData",
                "GetAvailableUserStorageSpace", "GetFolderSize", "GetFileSize"}},
        {"ZarnProtocolMessage.UndoService", [] { return ZarnProtocolMessage::ClearUndoHistoryRequest::descriptor()->file(); },
            {"ClearUndoHistory", "GetStatus", "BeginNewTransaction", "Undo", "Redo", "ClearFutureTransactions", "SetDirty"}},
        {"ZarnProtocolMessage.ObjectService", [] { return ZarnProtocolMessage::WriteToFileRequest::descriptor()->file(); },
            {"GetID", "GetName", "IsEnabled", "GetFullPath", "GetDigest", "GetMultipleDigests", "GetDeepDigest",
                "GetNumChildren", "GetChildObject", "HasDynamicChildren", "DeleteChildObject", "RearrangeChildObject",
                "CreateChildObject", "CanCreateChildObject", "CanCreateType", "HasValue", "GetParameterDescriptor",
                "GetValue", "SetValue", "SetValueByRelativeSteps", "SuggestValue", "SetObjectInfo", "WriteToFile",
                "ReadFromFile", "WriteToBuffer", "ReadFromBuffer", "WriteToDatabase", "CopyFromDatabase",
                "HasDefaultSettings", "WriteAsDefaults", "RecallDefaultSettings", "GetProgramFromPool",
                "GetPerformanceFromPool", "DebugString", "CollectModulationTargets", "GetModulatedValuesAndSources"}},
        {"ZarnProtocolMessage.ParameterDescriptorService",
            [] { return ZarnProtocolMessage::GetParameterDescriptorDigestRequest::descriptor()->file(); },
            {"GetDigest", "GetMultipleDigests", "IsValidValue", "GetValidValues", "ClipValue", "ConvertValueToText",
                "ConvertTextToValue", "IsAssociatedLeafObject", "GetModulationSourceObject", "GetValueGroup",
                "ConvertValueToStorage", "ConvertValueFromStorage"}},
        {"ZarnProtocolMessage.SoundLibraryService", [] { return ZarnProtocolMessage::CreateViewRequest::descriptor()->file(); },
            {"CreateView", "DeleteView", "SetReadColumns", "SetSortCondition", "SetSearchCondition", "CountResults",
                "ReadRecords", "GetIndexOfRowID", "GetRowIDOfIndex", "GetRowIDVectorOfIndex",
                "GetCollectionMultiSampleList", "GetRowIdsForUuids", "GetStorageSize", "GetMultiSampleRemapTable",
                "RemapMultiSampleReferences", "ImportFile", "ImportFolder", "ImportFromBuffer", "UpdateObjectInfo",
                "ExportAll", "ExportLibrary", "ExportSoundList", "ExportSoundListBundle", "ExportToBuffer",
                "RebuildDatabase", "ReadRecord", "ReadMultipleRecords", "GetExampleRecord", "UpdateMetadata", "AddTag",
                "RemoveTag", "DeleteSound", "DeleteAllSoundsForType", "DuplicateSound", "GetUniqueStringValues",
                "GetIdsMatchingDataTypes", "GetCollectionUuid", "GetCollectionNames", "GetAllCollectionInfo",
                "GetInstruments", "GetTotalWaveMotionDataSize", "SetCollectionPreload", "UpdateProgramInPerformance",
                "PerformSoundConversionTasks", "GenerateReport"}},
        {"ZarnProtocolMessage.CommonProduct.ProductService",
            [] { return ZarnProtocolMessage::CommonProduct::ShowPopupMessageRequest::descriptor()->file(); },
            {"ShowPopupMessage", "PreventActivity", "Reboot", "GetMasterEQCoeffs", "GetUserSampleBankMemory",
                "GetPatchSequencerLaneStatus", "GetGryzePhysicsPosition", "SetGryzePhysicsPosition", "SelectLayer",
                "GetSelectedLayer", "GetAnimationValues", "Randomize"}},
    };
    return services;
}

// Goes from a message's file to its pool, from there to the service and then to the methods by
// index. A failed ASSERT leaves the whole test, so the rows after it go unchecked; a wrong name is
// only an EXPECT and the loop goes on.
TEST(ServiceSchemaTest, MethodsKeepTheirProtocolIndexes)
{
    for (const ServiceCase& expected : Services()) {
        SCOPED_TRACE(expected.name);
        const FileDescriptor* file = expected.file();
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(file->options().cc_generic_services());
        const auto* service = file->pool()->FindServiceByName(expected.name);
        ASSERT_NE(service, nullptr);
        // Has to stop the test on a difference: the loop runs to the service's own count and would
        // index past the end of expected.methods if the schema had more methods than the row.
        ASSERT_EQ(service->method_count(), static_cast<int>(expected.methods.size()));
        for (int i = 0; i < service->method_count(); ++i)
            EXPECT_EQ(service->method(i)->name(), expected.methods[static_cast<size_t>(i)]) << "index " << i;
    }
}

// Table and oneof are matched in both directions. The listed numbers are distinct, each must
// belong to the oneof, and the totals must agree, so an added kind fails just as a removed or
// renumbered one does.
TEST(ServiceSchemaTest, NotificationKindsSitAtTheirFieldNumbers)
{
    const std::vector<std::pair<int, std::string>> kinds = {
        {10, "server_quitting"}, {11, "server_ping"}, {20, "object_deleted"}, {21, "object_enablement_changed"},
        {22, "object_renamed"}, {40, "object_value_about_to_change"}, {41, "object_value_changed"},
        {42, "object_value_descriptor_reassigned"}, {43, "object_info_changed"}, {44, "object_database_id_changed"},
        {45, "object_recall_started"}, {46, "object_recall_completed"}, {60, "object_child_changed"},
        {61, "object_child_added"}, {62, "object_child_deleted"}, {64, "object_child_rearranged"},
        {80, "parameter_descriptor_changed"}, {100, "undo_status_changed"}, {300, "sound_library_sound_added"},
        {301, "sound_library_sound_removed"}, {302, "sound_library_sound_changed"},
        {303, "sound_library_collection_added"}, {304, "sound_library_collection_removed"},
        {305, "sound_database_view_updated"}, {306, "sound_library_collection_preload_changed"},
        {400, "performance_mixer_feedback"}, {600, "checkpoint"}, {601, "synth_running_changed"},
        {700, "panel_layer_selected"},
    };
    const auto* message = ZarnProtocolMessage::ServerPublishMessage::descriptor();
    const auto* oneof = message->FindOneofByName("server_message_type");
    ASSERT_NE(oneof, nullptr);
    // Not fatal, so that when the totals differ the loop still runs and can name a field that is
    // gone or has moved.
    EXPECT_EQ(oneof->field_count(), static_cast<int>(kinds.size()));
    for (const auto& [number, name] : kinds) {
        const auto* field = message->FindFieldByNumber(number);
        ASSERT_NE(field, nullptr) << number;
        EXPECT_EQ(field->name(), name);
        // Membership matters besides the number: setting one member of a oneof clears the others,
        // so a message carries at most one kind.
        EXPECT_EQ(field->containing_oneof(), oneof) << name;
    }
    EXPECT_EQ(message->FindFieldByName("object_id")->number(), 1);
}

// A field starts with a key, number * 8 + wire type, written as a varint of seven bits per byte
// with the low bits first. A submessage has wire type 2 and its length follows the key. The
// leading 08 01 is object_id: 1 * 8 + 0, then the value.
TEST(ServiceSchemaTest, NotificationWireBytes)
{
    using ZarnProtocolMessage::ServerPublishMessage;
    ServerPublishMessage ping;
    ping.set_object_id(1);
    // Calling the mutable accessor is enough to select the kind. The empty submessage is still
    // written, with length 0, under the key 11 * 8 + 2 = 90, hex 5A.
    ping.mutable_server_ping();
    EXPECT_EQ(HexBytes(ping.SerializeAsString()), "08 01 5A 00");

    ServerPublishMessage quitting;
    quitting.set_object_id(1);
    quitting.mutable_server_quitting();
    EXPECT_EQ(HexBytes(quitting.SerializeAsString()), "08 01 52 00");

    ServerPublishMessage added;
    added.set_object_id(1);
    // Both calls return the same submessage, so the ids 5 and 8 collect in it. The key 300 * 8 + 2
    // = 2402 is 18 * 128 + 98: hex 62 with the continuation bit gives E2, then 12. The ids are
    // packed under one key as 0A 02 05 08, a payload of 4 bytes.
    added.mutable_sound_library_sound_added()->add_id_range(5);
    added.mutable_sound_library_sound_added()->add_id_range(8);
    EXPECT_EQ(HexBytes(added.SerializeAsString()), "08 01 E2 12 04 0A 02 05 08");

    ServerPublishMessage checkpoint;
    checkpoint.set_object_id(1);
    // The key 600 * 8 + 2 = 4802 is 37 * 128 + 66, written C2 25.
    checkpoint.mutable_checkpoint()->set_checkpoint_id(7);
    EXPECT_EQ(HexBytes(checkpoint.SerializeAsString()), "08 01 C2 25 02 08 07");
    // Zero is the default and is left out, but the submessage stays set: its length falls to 0 and
    // the kind still reaches the receiver.
    checkpoint.mutable_checkpoint()->set_checkpoint_id(0);
    EXPECT_EQ(HexBytes(checkpoint.SerializeAsString()), "08 01 C2 25 00");

    EXPECT_EQ(ServerPublishMessage().SerializeAsString(), "");
}

// Unlike checkpoint_id above, id belongs to a oneof and so has presence: a 0 that was set is
// written, and a receiver can tell it from a path with no type chosen.
TEST(ServiceSchemaTest, ObjectPathIdZeroIsStillWritten)
{
    ZarnProtocolMessage::ObjectPath path;
    path.set_id(0);
    EXPECT_EQ(HexBytes(path.SerializeAsString()), "08 00");
    EXPECT_EQ(path.object_path_type_case(), ZarnProtocolMessage::ObjectPath::kId);
}

} // namespace
