// The generated stubs: their method tables against the schema and the
// instrument's declarations, the two forms of a call, the errors of failed
// calls, the owns-channel rule and one connection for every stub of a join.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include <fstream>
#include <future>
#include <map>
#include <set>

#include "API/Message/ClientMessages.stub.h"
#include "API/Message/EventMessages.stub.h"
#include "API/Message/FileSystemMessages.stub.h"
#include "API/Message/ObjectMessages.stub.h"
#include "API/Message/ParameterDescriptorMessages.stub.h"
#include "API/Message/SoundLibraryMessages.stub.h"
#include "API/Message/UndoMessages.stub.h"
#include "API/Client/RemoteEventManager.h"
#include "ClientTestSupport.h"
#include "Products/Common/MainLib/CommonProductMessages.stub.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/application_options.h"

#ifndef ZARN_CLIENT_DESCRIPTOR_SET
#error "ZARN_CLIENT_DESCRIPTOR_SET must name the client's descriptor set"
#endif

namespace Quorvane {
namespace {

using Testing::ScriptedServer;

// The services by index, as the instrument declares them.
const std::map<std::string, std::vector<std::string>> kMethods = {
    {"ClientService", {"IdentifyServer", "Add", "Remove", "SetDateTime", "Quit", "Checkpoint"}},
    {"EventService", {"NoteOn", "NoteOff", "RawMidiMessage"}},
    {"FileSystemService",
     {"GetExternalRootPath", "GetRootPath", "GetFileList", "Synchronize", "WriteGlobalSettings", "WriteFile",
      "ReadFile", "DeleteFile", "StartSystemUpdate", "GetCalibrationData", "SetCalibrationData",
      "GetAvailableUserStorageSpace", "GetFolderSize", "GetFileSize"}},
    {"UndoService",
     {"ClearUndoHistory", "GetStatus", "BeginNewTransaction", "Undo", "Redo", "ClearFutureTransactions", "SetDirty"}},
    {"ParameterDescriptorService",
     {"GetDigest", "GetMultipleDigests", "IsValidValue", "GetValidValues", "ClipValue", "ConvertValueToText",
      "ConvertTextToValue", "IsAssociatedLeafObject", "GetModulationSourceObject", "GetValueGroup",
      "ConvertValueToStorage", "ConvertValueFromStorage"}},
    {"ObjectService",
     {"GetID", "GetName", "IsEnabled", "GetFullPath", "GetDigest", "GetMultipleDigests", "GetDeepDigest",
      "GetNumChildren", "GetChildObject", "HasDynamicChildren", "DeleteChildObject", "RearrangeChildObject",
      "CreateChildObject", "CanCreateChildObject", "CanCreateType", "HasValue", "GetParameterDescriptor", "GetValue",
      "SetValue", "SetValueByRelativeSteps", "SuggestValue", "SetObjectInfo", "WriteToFile", "ReadFromFile",
      "WriteToBuffer", "ReadFromBuffer", "WriteToDatabase", "CopyFromDatabase", "HasDefaultSettings",
      "WriteAsDefaults", "RecallDefaultSettings", "GetProgramFromPool", "GetPerformanceFromPool", "DebugString",
      "CollectModulationTargets", "GetModulatedValuesAndSources"}},
    {"SoundLibraryService",
     {"CreateView", "DeleteView", "SetReadColumns", "SetSortCondition", "SetSearchCondition", "CountResults",
      "ReadRecords", "GetIndexOfRowID", "GetRowIDOfIndex", "GetRowIDVectorOfIndex", "GetCollectionMultiSampleList",
      "GetRowIdsForUuids", "GetStorageSize", "GetMultiSampleRemapTable", "RemapMultiSampleReferences", "ImportFile",
      "ImportFolder", "ImportFromBuffer", "UpdateObjectInfo", "ExportAll", "ExportLibrary", "ExportSoundList",
      "ExportSoundListBundle", "ExportToBuffer", "RebuildDatabase", "ReadRecord", "ReadMultipleRecords",
      "GetExampleRecord", "UpdateMetadata", "AddTag", "RemoveTag", "DeleteSound", "DeleteAllSoundsForType",
      "DuplicateSound", "GetUniqueStringValues", "GetIdsMatchingDataTypes", "GetCollectionUuid",
      "GetCollectionNames", "GetAllCollectionInfo", "GetInstruments", "GetTotalWaveMotionDataSize",
      "SetCollectionPreload", "UpdateProgramInPerformance", "PerformSoundConversionTasks", "GenerateReport"}},
    {"ProductService",
     {"ShowPopupMessage", "PreventActivity", "Reboot", "GetMasterEQCoeffs", "GetUserSampleBankMemory",
      "GetPatchSequencerLaneStatus", "GetGryzePhysicsPosition", "SetGryzePhysicsPosition", "SelectLayer",
      "GetSelectedLayer", "GetAnimationValues", "Randomize"}},
};

// Read problems are reported as non-fatal expectations, so the caller still gets a set back, empty
// or partly filled, and its own checks run on that.
google::protobuf::FileDescriptorSet ReadSet(const char* path)
{
    google::protobuf::FileDescriptorSet set;
    // Binary mode keeps the serialised bytes intact on platforms that translate line ends in text
    // mode.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    EXPECT_TRUE(set.ParseFromIstream(&in)) << path;
    return set;
}

// Indexes a set by file name so that two sets can be matched whatever order their files come in.
// The map holds copies, which lets callers pass the temporary returned by ReadSet. If a name
// occurred twice, the later file would win.
std::map<std::string, google::protobuf::FileDescriptorProto> FilesOf(const google::protobuf::FileDescriptorSet& set)
{
    std::map<std::string, google::protobuf::FileDescriptorProto> files;
    for (const auto& file : set.file())
        files[file.name()] = file;
    return files;
}

// Compares each generated descriptor with kMethods position by position, so a reordered method
// fails just as a missing or renamed one does.
TEST(ServiceStubsTest, EveryStubHasTheMethodsOfTheSchemaInOrder)
{
    // ProductService sits in a nested package, but name() gives the unqualified name, so the plain
    // service names serve as keys into kMethods.
    const google::protobuf::ServiceDescriptor* services[] = {
        ZarnProtocolMessage::ClientService_Stub::descriptor(),
        ZarnProtocolMessage::EventService_Stub::descriptor(),
        ZarnProtocolMessage::FileSystemService_Stub::descriptor(),
        ZarnProtocolMessage::UndoService_Stub::descriptor(),
        ZarnProtocolMessage::ParameterDescriptorService_Stub::descriptor(),
        ZarnProtocolMessage::ObjectService_Stub::descriptor(),
        ZarnProtocolMessage::SoundLibraryService_Stub::descriptor(),
        ZarnProtocolMessage::CommonProduct::ProductService_Stub::descriptor(),
    };
    for (const google::protobuf::ServiceDescriptor* service : services) {
        SCOPED_TRACE(service->name());
        // Fatal, because at() on the next line would throw for a service that the table lacks.
        ASSERT_EQ(kMethods.count(service->name()), 1u);
        const auto& expected = kMethods.at(service->name());
        // Must be fatal and come before the loop: equal counts are what keep expected[i] in range.
        ASSERT_EQ(service->method_count(), static_cast<int>(expected.size()));
        for (int i = 0; i < service->method_count(); ++i) {
            EXPECT_EQ(service->method(i)->name(), expected[static_cast<std::size_t>(i)]);
            // Here a request type is named after its method, so CreateView must take
            // CreateViewRequest. That does not hold for the other services: GetExternalRootPath,
            // for example, takes GetRootPathRequest.
            if (service->name() == "SoundLibraryService") {
                EXPECT_EQ(service->method(i)->input_type()->name(), expected[static_cast<std::size_t>(i)] + "Request");
            }
        }
    }
}

// Walks the client's files and compares each with the instrument's file of the same name. A file
// not listed as revised must be equal as a whole; a listed one is compared service by service and
// message by message, leaving out the messages named for it.
TEST(ServiceStubsTest, TheClientsFilesAreTheInstrumentsButForItsRevisions)
{
    const auto client = FilesOf(ReadSet(ZARN_CLIENT_DESCRIPTOR_SET));
    const auto instrument = FilesOf(ReadSet(ZARN_INSTRUMENT_DESCRIPTOR_SET));
    // The messages each revision changes.
    const std::map<std::string, std::set<std::string>> revised = {
        {"API/Message/SoundLibraryMessages.proto", {"PerformSoundConversionTasksRequest"}},
        {"Products/Common/MainLib/CommonProductMessages.proto", {"GetAnimationValuesRequest", "GetAnimationValuesResponse"}},
    };
    // The remapping file belongs to the client alone, so the loop below finds no counterpart for
    // it and skips it.
    EXPECT_EQ(client.count("API/Client/ParameterDescriptorRemapping.proto"), 1u);
    EXPECT_EQ(instrument.count("API/Client/ParameterDescriptorRemapping.proto"), 0u);
    // Counts the files found in both sets. Without it, two sets with no names in common would skip
    // every comparison and pass.
    int compared = 0;
    for (const auto& [name, file] : client) {
        const auto other = instrument.find(name);
        if (other == instrument.end())
            continue;
        SCOPED_TRACE(name);
        ++compared;
        const auto changes = revised.find(name);
        if (changes == revised.end()) {
            // Equals works field by field on the descriptors, so a changed field number, type or
            // label anywhere in the file shows up here.
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(file, other->second));
            continue;
        }
        // A revision changes its named messages only; services and every
        // other message are the instrument's.
        ASSERT_EQ(file.service_size(), other->second.service_size());
        for (int s = 0; s < file.service_size(); ++s)
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(file.service(s), other->second.service(s)));
        // Messages are looked up by name rather than by index, so a different order of declaration
        // in a revised file is not a failure.
        std::map<std::string, google::protobuf::DescriptorProto> theirs;
        for (const auto& message : other->second.message_type())
            theirs[message.name()] = message;
        for (const auto& message : file.message_type()) {
            if (changes->second.count(message.name()) != 0)
                continue;
            // Fatal, since at() below needs the entry: a message that only the client has, and
            // that is not listed as revised, ends the test here.
            ASSERT_EQ(theirs.count(message.name()), 1u) << message.name();
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(message, theirs.at(message.name())))
                << message.name();
        }
    }
    EXPECT_GE(compared, 8);
}

// The generated pool holds the descriptors of the message code linked into the program, so this
// checks what the program really carries, not the descriptor sets on disk.
TEST(ServiceStubsTest, TheProgramsPoolHoldsTheClientsRevisionsOnly)
{
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    // FindFileByName gives null for a file that no linked code registered.
    EXPECT_EQ(pool->FindFileByName("Storage/FileInfo.proto"), nullptr) << "an instrument-only file";
    ASSERT_NE(pool->FindFileByName("API/Client/ParameterDescriptorRemapping.proto"), nullptr);
    const auto* conversion = pool->FindMessageTypeByName("ZarnProtocolMessage.PerformSoundConversionTasksRequest");
    ASSERT_NE(conversion, nullptr);
    // Tells the revisions apart by a field's type: in the client's message, field 1 is an enum.
    EXPECT_EQ(conversion->FindFieldByNumber(1)->type(), google::protobuf::FieldDescriptor::TYPE_ENUM);
    const auto* animation =
        pool->FindMessageTypeByName("ZarnProtocolMessage.CommonProduct.GetAnimationValuesRequest");
    ASSERT_NE(animation, nullptr);
    // Here the mark of the client's revision is an absence: the request has no field number 2.
    EXPECT_EQ(animation->FindFieldByNumber(2), nullptr);
}

class StubCallsTest : public ::testing::Test {
protected:
    StubCallsTest()
    {
        rpcz::application_options options;
        options.worker_thread_count = 2;
        // The options have to be complete before the application is built from them on the next
        // line.
        options.zmq_context = API::ZmqContext::GetInstance();
        application = std::make_unique<rpcz::application>(options);
        // The fixture keeps ownership of the channel; tests lend the raw pointer to their stubs,
        // which must not delete it.
        channel.reset(application->create_channel(server.ClientRequestEndpoint()));
    }

    // The text and fields of the error a blocking call throws.
    template <class Call>
    std::string ErrorOf(Call call, int* code = nullptr, rpcz::status_code* status = nullptr)
    {
        // Only rpc_error is turned into text. Any other exception leaves this helper and fails the
        // test.
        try {
            call();
        } catch (const rpcz::rpc_error& error) {
            if (code != nullptr)
                *code = error.get_application_error_code();
            if (status != nullptr)
                *status = error.get_status();
            return error.what();
        }
        // Reached when the call succeeded. The code and status of the caller are left as they
        // were, so a value from an earlier call would still stand there.
        return "no error";
    }

    // Members are destroyed in reverse order: the channel goes first, then the application that
    // created it, and the server last, so the client side is gone before its peer.
    ScriptedServer server;
    std::unique_ptr<rpcz::application> application;
    std::unique_ptr<rpcz::rpc_channel> channel;
};

// Drives one method through three kinds of failure: an error the server sends, an answer that
// cannot be parsed, and no answer at all. Each setting on the server replaces the one before.
TEST_F(StubCallsTest, TheErrorTextsOfFailedCalls)
{
    ZarnProtocolMessage::ObjectService_Stub stub(channel.get());
    ZarnProtocolMessage::HasValueRequest request;
    ZarnProtocolMessage::HasValueResponse response;
    server.SetError("ObjectService", "HasValue", -5, "Method HasValue() not implemented.");
    int code = 0;
    rpcz::status_code status = rpcz::status::OK;
    // The text is built from the status name, the application code in brackets and, when there is
    // one, the message after a colon. Code -4 below comes without a message, so its text ends at
    // the bracket.
    EXPECT_EQ(ErrorOf([&] { stub.HasValue(request, &response, 5000); }, &code, &status),
              "status: APPLICATION_ERROR(-5): Method HasValue() not implemented.");
    EXPECT_EQ(code, -5);
    EXPECT_EQ(status, rpcz::status::APPLICATION_ERROR);

    server.SetHandler("ObjectService", "HasValue", [](const Testing::RecordedRequest&) {
        ScriptedServer::Answer answer;
        // The length is passed explicitly. Each byte has its high bit set, which in protobuf's
        // varint encoding means that more follows, so the first tag never ends and parsing fails.
        answer.rawPayload = std::make_shared<std::string>("\xff\xff\xff", 3);
        return answer;
    });
    EXPECT_EQ(ErrorOf([&] { stub.HasValue(request, &response, 5000); }, &code), "status: APPLICATION_ERROR(-4)")
        << "a payload that does not parse";
    EXPECT_EQ(code, -4);

    server.SetSilent("ObjectService", "HasValue");
    // The server stays silent, so the 100 ms deadline ends the call.
    EXPECT_EQ(ErrorOf([&] { stub.HasValue(request, &response, 100); }, &code, &status), "status: DEADLINE_EXCEEDED");
    // The variable still held -4 from the previous step, so 0 shows that the deadline error
    // carries its own, empty application code.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(status, rpcz::status::DEADLINE_EXCEEDED);
}

TEST_F(StubCallsTest, ABlockingCallWithoutDeadlineWaitsForItsAnswer)
{
    std::promise<void> release;
    // A shared future can be copied, which the lambda needs because std::function only stores
    // copyable callables.
    std::shared_future<void> released = release.get_future().share();
    server.SetHandler("ClientService", "Checkpoint", [released](const Testing::RecordedRequest&) {
        released.wait();
        return ScriptedServer::Answer();
    });
    ZarnProtocolMessage::ClientService_Stub stub(channel.get());
    // The call blocks, so it runs on a thread of its own while the test watches it from outside.
    auto call = std::async(std::launch::async, [&stub] {
        ZarnProtocolMessage::CheckpointResponse response;
        stub.Checkpoint(ZarnProtocolMessage::CheckpointRequest(), &response);
        return true;
    });
    // Waiting for the request first makes the next check meaningful: the call is then known to be
    // under way, not merely unsent.
    ASSERT_TRUE(server.WaitForRequests("ClientService", "Checkpoint", 1));
    // A zero wait only polls. The handler is held until release is set, so the call cannot have
    // finished yet.
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release.set_value();
    // get() also rethrows an rpc_error from the other thread, so a failed call cannot pass
    // unnoticed.
    EXPECT_TRUE(call.get());
}

// Completion closure that hands the final status to the waiting test. A promise accepts one value
// only, so a closure run twice would throw here.
void CountCompletion(std::promise<rpcz::status_code>* done, rpcz::rpc* rpc)
{
    done->set_value(rpc->get_status());
}

// In both blocks the rpc and the promise are locals that the closure points to, so the test must
// wait on the future before the block ends.
TEST_F(StubCallsTest, AsynchronousCallsWithAndWithoutAResponse)
{
    ZarnProtocolMessage::ClientService_Stub stub(channel.get());
    {
        rpcz::rpc rpc;
        std::promise<rpcz::status_code> done;
        // A null response is allowed when the caller wants only the status.
        stub.Quit(ZarnProtocolMessage::ServerQuitRequest(), nullptr, &rpc, rpcz::new_callback(&CountCompletion, &done, &rpc));
        EXPECT_EQ(done.get_future().get(), rpcz::status::OK);
    }
    {
        rpcz::rpc rpc;
        ZarnProtocolMessage::ClientIdentifyServerResponse response;
        std::promise<rpcz::status_code> done;
        stub.IdentifyServer(ZarnProtocolMessage::ClientIdentifyServerRequest(), &response, &rpc,
                            rpcz::new_callback(&CountCompletion, &done, &rpc));
        EXPECT_EQ(done.get_future().get(), rpcz::status::OK);
        // Read only after the future is ready, since the response is filled while the call is
        // running. The name is the one from the scripted server's default identity.
        EXPECT_EQ(response.api_name(), "Quorvane Development");
    }
}

TEST_F(StubCallsTest, TheMethodIndexChoosesTheMethodAndAnExplicitServiceNameIsSent)
{
    ZarnProtocolMessage::FileSystemService_Stub stub(channel.get());
    ZarnProtocolMessage::GetRootPathResponse response;
    // Both methods share their request and response types, so a stub that sent the wrong method
    // would still compile and get an answer. Only the server's record of method names tells them
    // apart.
    stub.GetExternalRootPath(ZarnProtocolMessage::GetRootPathRequest(), &response, 5000);
    stub.GetRootPath(ZarnProtocolMessage::GetRootPathRequest(), &response, 5000);
    EXPECT_EQ(server.CountRequests("FileSystemService", "GetExternalRootPath"), 1u);
    EXPECT_EQ(server.CountRequests("FileSystemService", "GetRootPath"), 1u);
    EXPECT_EQ(stub.service_name(), "FileSystemService");

    // The second argument replaces the service name that goes out with each request. No service is
    // registered under this one, so the server's refusal proves that the given name was sent.
    ZarnProtocolMessage::FileSystemService_Stub renamed(channel.get(), "FileSystemServiceOfAnotherName");
    EXPECT_EQ(renamed.service_name(), "FileSystemServiceOfAnotherName");
    int code = 0;
    ErrorOf([&] { renamed.GetRootPath(ZarnProtocolMessage::GetRootPathRequest(), &response, 5000); }, &code);
    EXPECT_EQ(code, rpcz::application_error::NO_SUCH_SERVICE);
}

// A channel that counts its deletion.
class CountedChannel : public rpcz::rpc_channel {
public:
    // The counter is held by reference because it is read after the channel is gone; it must
    // outlive the channel.
    explicit CountedChannel(int& deleted) : mDeleted(deleted) {}
    ~CountedChannel() override { ++mDeleted; }
    // Does nothing, so the closure never runs and an rpc is never completed. That suits only tests
    // that make no calls.
    void call_method(const std::string&, const google::protobuf::MethodDescriptor*, const google::protobuf::Message&,
                     google::protobuf::Message*, rpcz::rpc*, rpcz::closure*) override
    {
    }
    void call_method_raw(const std::string&, const std::string&, const std::string&, std::string*, rpcz::rpc*,
                         rpcz::closure*) override
    {
    }

private:
    int& mDeleted;
};

TEST(ServiceStubOwnershipTest, AStubDeletesItsChannelOnlyWhenItOwnsIt)
{
    int deleted = 0;
    // Lives on the stack, so a stub that deleted it would be an error in itself. Its own
    // destructor raises the counter only after the last check, and the counter, declared earlier,
    // is still alive then.
    CountedChannel shared(deleted);
    {
        ZarnProtocolMessage::UndoService_Stub stub(&shared, false);
    }
    EXPECT_EQ(deleted, 0);
    {
        // The stub is the sole owner here, so leaving the block must take the count from 0 to 1.
        ZarnProtocolMessage::UndoService_Stub stub(new CountedChannel(deleted), true);
    }
    EXPECT_EQ(deleted, 1);
    {
        // Owning a null channel must be harmless, and the count stays at 1.
        ZarnProtocolMessage::UndoService_Stub stub(nullptr, true);
    }
    EXPECT_EQ(deleted, 1);
}

// Makes calls that belong to different services and then checks that every recorded request names
// the same peer.
TEST(ServiceStubJoinTest, OneConnectionCarriesEveryStubOfAJoin)
{
    Testing::JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    joined.client.GetEventManager()->NoteOn(1, 60, 1);
    joined.client.GetObjectId("|");
    joined.client.WriteGlobalSettings();
    joined.client.PreventActivity(false, true);
    std::set<std::string> peers;
    for (const auto& request : joined.server.GetRequests())
        peers.insert(request.peer);
    // Equal peers collapse in the set, so exactly one entry means one connection. An empty record
    // would give 0 and fail as well.
    EXPECT_EQ(peers.size(), 1u);
}

} // namespace
} // namespace Quorvane
