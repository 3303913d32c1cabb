/*
 * Checks the service base classes against tables of their methods and messages, and then by
 * calling them. A table row creates a base, the base's descriptor supplies the methods, and
 * call_method sends a request in with a RecordingChannel that notes the reply in an Answer. The
 * base takes over the channel, so the Answer has to outlive it and is what the tests read
 * afterwards. Other tests cover a derived class that overrides one method, first use of a
 * descriptor on several threads at once, and a method that belongs to another service.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"
#include "core/API/Message/ClientMessages.rpcz.h"
#include "core/API/Message/EventMessages.rpcz.h"
#include "core/API/Message/FileSystemMessages.rpcz.h"
#include "core/API/Message/ObjectMessages.rpcz.h"
#include "core/API/Message/ParameterDescriptorMessages.rpcz.h"
#include "core/API/Message/SoundLibraryMessages.rpcz.h"
#include "core/API/Message/UndoMessages.rpcz.h"
#include "rpcz/server_channel.h"

namespace Quorvane {
namespace {

using google::protobuf::MethodDescriptor;

// What a base answered through its channel.
struct Answer {
    int sends = 0;
    // Counted rather than flagged, so that a second error for one call would be noticed.
    int errors = 0;
    int code = 0;
    std::string text;
    // Kept here and not in the channel, because the channel no longer exists when the test asks.
    bool channelDeleted = false;
};

// Stands in for the connection and keeps no state of its own: everything goes to the Answer passed
// in. It is created with new and handed over, and the tests never delete it themselves.
class RecordingChannel : public rpcz::server_channel {
public:
    explicit RecordingChannel(Answer& answer) : mAnswer(answer) {}
    // The only trace that the receiver of the channel has disposed of it; if this does not run,
    // the channelDeleted checks fail.
    ~RecordingChannel() override { mAnswer.channelDeleted = true; }
    // Only the number of replies is kept, not the content of the message.
    void send(const google::protobuf::Message&) override { ++mAnswer.sends; }
    void send_error(int code, const std::string& text) override
    {
        ++mAnswer.errors;
        mAnswer.code = code;
        mAnswer.text = text;
    }
    // Shares the counter with send, so a check for zero sends covers both ways of replying.
    void send_raw(const char*, std::size_t) override { ++mAnswer.sends; }

private:
    // A reference, so the Answer must be declared before the call and stay in scope until the
    // channel is gone.
    Answer& mAnswer;
};

// A method and its messages; empty message names follow the rule (the
// method's name and "Request" / "Response").
struct MethodRow {
    const char* name;
    // The default lets a row be written as just {"NoteOn"}. The test dereferences this pointer to
    // see whether a name was given, so it must not be null.
    const char* request = "";
    const char* response = "";
};

// Expected description of one service, together with the means to create its base.
struct ServiceRow {
    // Short name without the package, compared with name() and not with full_name().
    const char* name;
    // The path under which the .proto was registered, which need not match the include path: the
    // header is included as core/API/Message but the file is named API/Message.
    const char* file;
    // In index order, since the tests pair entry i with method i.
    std::vector<MethodRow> methods;
    // A function and not a ready object: the rows are copied out of a braced list into the vector,
    // which a unique_ptr member would not allow. Each test also gets a fresh base this way.
    std::unique_ptr<rpcz::service> (*make)();
};

// Gives every base a creating function of the same signature, so that its address fits
// ServiceRow::make. The base must be default-constructible and leave no method pure virtual.
template <typename Base>
std::unique_ptr<rpcz::service> Make()
{
    return std::make_unique<Base>();
}

// Returned by value; the range-for loops that call this keep the temporary vector alive until they
// end. A method gets explicit message names only where they depart from the rule:
// GetExternalRootPath, for example, shares GetRootPathRequest with GetRootPath.
std::vector<ServiceRow> Services()
{
    return {
        {"ClientService", "API/Message/ClientMessages.proto",
         {{"IdentifyServer", "ClientIdentifyServerRequest", "ClientIdentifyServerResponse"},
          {"Add", "ClientAddRequest", "ClientAddResponse"},
          {"Remove", "ClientRemoveRequest", "ClientRemoveResponse"},
          {"SetDateTime"},
          {"Quit", "ServerQuitRequest", "ServerQuitResponse"},
          {"Checkpoint"}},
         &Make<ZarnProtocolMessage::ClientService>},
        {"EventService", "API/Message/EventMessages.proto",
         {{"NoteOn"}, {"NoteOff"}, {"RawMidiMessage"}},
         &Make<ZarnProtocolMessage::EventService>},
        {"FileSystemService", "API/Message/FileSystemMessages.proto",
         {{"GetExternalRootPath", "GetRootPathRequest", "GetRootPathResponse"},
          {"GetRootPath", "GetRootPathRequest", "GetRootPathResponse"},
          {"GetFileList"}, {"Synchronize"}, {"WriteGlobalSettings"}, {"WriteFile"}, {"ReadFile"},
          {"DeleteFile"}, {"StartSystemUpdate"}, {"GetCalibrationData"}, {"SetCalibrationData"},
          {"GetAvailableUserStorageSpace"}, {"GetFolderSize"}, {"GetFileSize"}},
         &Make<ZarnProtocolMessage::FileSystemService>},
        {"ObjectService", "API/Message/ObjectMessages.proto",
         {{"GetID"}, {"GetName"}, {"IsEnabled"}, {"GetFullPath"}, {"GetDigest"},
          {"GetMultipleDigests"}, {"GetDeepDigest"}, {"GetNumChildren"},
          {"GetChildObject", "GetChildRequest", "GetChildResponse"}, {"HasDynamicChildren"},
          {"DeleteChildObject", "DeleteChildRequest", "DeleteChildResponse"},
          {"RearrangeChildObject", "RearrangeChildRequest", "RearrangeChildResponse"},
          {"CreateChildObject", "CreateChildRequest", "CreateChildResponse"},
          {"CanCreateChildObject", "CanCreateChildRequest", "CanCreateChildResponse"},
          {"CanCreateType"}, {"HasValue"}, {"GetParameterDescriptor"}, {"GetValue"}, {"SetValue"},
          {"SetValueByRelativeSteps"}, {"SuggestValue"}, {"SetObjectInfo"}, {"WriteToFile"},
          {"ReadFromFile"}, {"WriteToBuffer"}, {"ReadFromBuffer"}, {"WriteToDatabase"},
          {"CopyFromDatabase"}, {"HasDefaultSettings"}, {"WriteAsDefaults"},
          {"RecallDefaultSettings"}, {"GetProgramFromPool"}, {"GetPerformanceFromPool"},
          {"DebugString"}, {"CollectModulationTargets"}, {"GetModulatedValuesAndSources"}},
         &Make<ZarnProtocolMessage::ObjectService>},
        {"ParameterDescriptorService", "API/Message/ParameterDescriptorMessages.proto",
         {{"GetDigest", "GetParameterDescriptorDigestRequest", "GetParameterDescriptorDigestResponse"},
          {"GetMultipleDigests", "GetParameterDescriptorMultipleDigestsRequest",
           "GetParameterDescriptorMultipleDigestsResponse"},
          {"IsValidValue"}, {"GetValidValues"}, {"ClipValue"}, {"ConvertValueToText"},
          {"ConvertTextToValue"}, {"IsAssociatedLeafObject"}, {"GetModulationSourceObject"},
          {"GetValueGroup"}, {"ConvertValueToStorage"}, {"ConvertValueFromStorage"}},
         &Make<ZarnProtocolMessage::ParameterDescriptorService>},
        {"SoundLibraryService", "API/Message/SoundLibraryMessages.proto",
         {{"CreateView"}, {"DeleteView"}, {"SetReadColumns"}, {"SetSortCondition"},
          {"SetSearchCondition"}, {"CountResults"}, {"ReadRecords"}, {"GetIndexOfRowID"},
          {"GetRowIDOfIndex"}, {"GetRowIDVectorOfIndex"}, {"GetCollectionMultiSampleList"},
          {"GetRowIdsForUuids"}, {"GetStorageSize"}, {"GetMultiSampleRemapTable"},
          {"RemapMultiSampleReferences"}, {"ImportFile"}, {"ImportFolder"}, {"ImportFromBuffer"},
          {"UpdateObjectInfo"}, {"ExportAll"}, {"ExportLibrary"}, {"ExportSoundList"},
          {"ExportSoundListBundle"}, {"ExportToBuffer"}, {"RebuildDatabase"}, {"ReadRecord"},
          {"ReadMultipleRecords"}, {"GetExampleRecord"}, {"UpdateMetadata"}, {"AddTag"},
          {"RemoveTag"}, {"DeleteSound"}, {"DeleteAllSoundsForType"}, {"DuplicateSound"},
          {"GetUniqueStringValues"}, {"GetIdsMatchingDataTypes"}, {"GetCollectionUuid"},
          {"GetCollectionNames"}, {"GetAllCollectionInfo"}, {"GetInstruments"},
          {"GetTotalWaveMotionDataSize"}, {"SetCollectionPreload"}, {"UpdateProgramInPerformance"},
          {"PerformSoundConversionTasks"}, {"GenerateReport"}},
         &Make<ZarnProtocolMessage::SoundLibraryService>},
        {"UndoService", "API/Message/UndoMessages.proto",
         {{"ClearUndoHistory"}, {"GetStatus"}, {"BeginNewTransaction"}, {"Undo"}, {"Redo"},
          {"ClearFutureTransactions"}, {"SetDirty"}},
         &Make<ZarnProtocolMessage::UndoService>},
        {"ProductService", "Products/Common/MainLib/CommonProductMessages.proto",
         {{"ShowPopupMessage"}, {"PreventActivity"}, {"Reboot"}, {"GetMasterEQCoeffs"},
          {"GetUserSampleBankMemory"}, {"GetPatchSequencerLaneStatus"}, {"GetGryzePhysicsPosition"},
          {"SetGryzePhysicsPosition"}, {"SelectLayer"}, {"GetSelectedLayer"}, {"GetAnimationValues"},
          {"Randomize"}},
         &Make<ZarnProtocolMessage::CommonProduct::ProductService>},
    };
}

// Puts the package of the service's own file in front of a message name, so NoteOnRequest becomes
// ZarnProtocolMessage.NoteOnRequest. It thereby expects a service's messages to live in the same
// package as the service.
std::string Qualified(const google::protobuf::MethodDescriptor* method, const std::string& name)
{
    return method->service()->file()->package() + "." + name;
}

// Compares each base with its row in two stages: first the descriptor's names, file and message
// types, then the prototypes the base returns for each method.
TEST(ServiceBasesTest, MethodsAndPrototypesFollowTheServiceDescriptions)
{
    for (const ServiceRow& row : Services()) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<rpcz::service> base = row.make();
        const google::protobuf::ServiceDescriptor* descriptor = base->GetDescriptor();
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->name(), row.name);
        EXPECT_EQ(descriptor->file()->name(), row.file);
        // Compares addresses: the base must return the descriptor held by the generated pool, not
        // an equal one from elsewhere.
        EXPECT_EQ(descriptor, google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
                                  descriptor->full_name()));
        // Fatal because row.methods is indexed below with the descriptor's count.
        ASSERT_EQ(descriptor->method_count(), static_cast<int>(row.methods.size()));
        for (int i = 0; i < descriptor->method_count(); ++i) {
            const MethodDescriptor* method = descriptor->method(i);
            const MethodRow& expected = row.methods[i];
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(method->name(), expected.name);
            // NoteOn has no name of its own and yields NoteOnRequest; Quit states
            // ServerQuitRequest, which is taken as it stands.
            const std::string request =
                *expected.request ? expected.request : std::string(expected.name) + "Request";
            const std::string response =
                *expected.response ? expected.response : std::string(expected.name) + "Response";
            EXPECT_EQ(method->input_type()->full_name(), Qualified(method, request));
            EXPECT_EQ(method->output_type()->full_name(), Qualified(method, response));

            const google::protobuf::Message& requestPrototype = base->GetRequestPrototype(method);
            const google::protobuf::Message& responsePrototype = base->GetResponsePrototype(method);
            EXPECT_EQ(requestPrototype.GetDescriptor(), method->input_type());
            EXPECT_EQ(responsePrototype.GetDescriptor(), method->output_type());
            // Again an address check: the prototype must be the shared default instance of the
            // generated factory. Two methods with the same request type therefore return the same
            // object.
            EXPECT_EQ(&requestPrototype,
                      google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type()));
            EXPECT_EQ(&responsePrototype,
                      google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->output_type()));
        }
    }
}

// Calls every method of every plain base. Each must give exactly one error, no reply, and dispose
// of the channel, so that a caller is never left waiting on a method nobody implemented.
TEST(ServiceBasesTest, EveryMethodLeftToTheBaseAnswersNotImplemented)
{
    for (const ServiceRow& row : Services()) {
        const std::unique_ptr<rpcz::service> base = row.make();
        const google::protobuf::ServiceDescriptor* descriptor = base->GetDescriptor();
        for (int i = 0; i < descriptor->method_count(); ++i) {
            const MethodDescriptor* method = descriptor->method(i);
            SCOPED_TRACE(method->full_name());
            Answer answer;
            // The prototype serves as an empty request of the right type, which spares the test
            // from naming the message class. Ownership of the channel passes to the callee.
            base->call_method(method, base->GetRequestPrototype(method), new RecordingChannel(answer));
            EXPECT_EQ(answer.sends, 0);
            EXPECT_EQ(answer.errors, 1);
            EXPECT_EQ(answer.code, rpcz::rpc_response_header::METHOD_NOT_IMPLEMENTED);
            // Built from the descriptor's short name, for example "Method NoteOn() not
            // implemented."
            EXPECT_EQ(answer.text, "Method " + method->name() + "() not implemented.");
            EXPECT_TRUE(answer.channelDeleted);
        }
    }
}

// The methods that the instrument's implementations leave to the base.
TEST(ServiceBasesTest, NotImplementedTextsNameTheMethod)
{
    // Owns its base directly, since a fixed array can be initialised in place without copying the
    // unique_ptr.
    struct Case {
        std::unique_ptr<rpcz::service> base;
        const char* method;
        const char* text;
    };
    Case cases[] = {
        {std::make_unique<ZarnProtocolMessage::ObjectService>(), "HasValue", "Method HasValue() not implemented."},
        {std::make_unique<ZarnProtocolMessage::SoundLibraryService>(), "ExportSoundList",
         "Method ExportSoundList() not implemented."},
        {std::make_unique<ZarnProtocolMessage::SoundLibraryService>(), "ExportSoundListBundle",
         "Method ExportSoundListBundle() not implemented."},
    };
    for (Case& c : cases) {
        // Looked up by name, so these cases do not depend on the method's index.
        const MethodDescriptor* method = c.base->GetDescriptor()->FindMethodByName(c.method);
        ASSERT_NE(method, nullptr);
        Answer answer;
        c.base->call_method(method, c.base->GetRequestPrototype(method), new RecordingChannel(answer));
        // The same error as METHOD_NOT_IMPLEMENTED in the test above, here as the literal number,
        // so a change to the constant's value is noticed.
        EXPECT_EQ(answer.code, -5);
        EXPECT_EQ(answer.text, c.text);
    }
}

// A method that an implementation overrides receives the request of its type
// and the reply of its response type.
class CountingEventService : public ZarnProtocolMessage::EventService {
public:
    void NoteOn(const ZarnProtocolMessage::NoteOnRequest& request,
                rpcz::reply<ZarnProtocolMessage::NoteOnResponse> response) override
    {
        lastNote = request.note();
        // The reply object leads back to the channel given to call_method; this send is the one
        // the test counts.
        response.send(ZarnProtocolMessage::NoteOnResponse());
    }
    // Starts at a value that is no MIDI note, so a call that never arrived cannot pass for one.
    int lastNote = -1;
};

// Covers both sides of dispatch on one object: NoteOn reaches the override, while NoteOff still
// ends in the base.
TEST(ServiceBasesTest, DispatchesByMethodIndexToTheOverride)
{
    CountingEventService service;
    const MethodDescriptor* noteOn = service.GetDescriptor()->FindMethodByName("NoteOn");
    ZarnProtocolMessage::NoteOnRequest request;
    request.set_note(60);
    Answer answer;
    // The request is passed as a plain Message and has to arrive in NoteOn as a NoteOnRequest with
    // its note of 60 intact.
    service.call_method(noteOn, request, new RecordingChannel(answer));
    EXPECT_EQ(service.lastNote, 60);
    EXPECT_EQ(answer.sends, 1);
    EXPECT_EQ(answer.errors, 0);
    EXPECT_TRUE(answer.channelDeleted);

    // A second Answer, because the first already holds the counts of the NoteOn call.
    Answer other;
    service.call_method(service.GetDescriptor()->FindMethodByName("NoteOff"),
                        ZarnProtocolMessage::NoteOffRequest(), new RecordingChannel(other));
    EXPECT_EQ(other.code, -5);
}

// Run as its own process by ctest, so the lookup happens here first.
TEST(ServiceBasesTest, DescriptorLookedUpOnceWhenFirstCalledOnSeveralThreads)
{
    constexpr int kThreads = 8;
    // Sized in advance, so each thread writes its own element and needs no lock; the joins make
    // the results visible to this thread.
    std::vector<const google::protobuf::ServiceDescriptor*> found(kThreads, nullptr);
    // Start gate: each thread counts itself down and spins until the count is 0, so the
    // GetDescriptor calls come as close together as possible. It must start at exactly the number
    // of threads, or the loop would open early or never end.
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing i while the threads
        // run.
        threads.emplace_back([&, i] {
            // Constructed before the gate, so that only the descriptor lookup is contended.
            ZarnProtocolMessage::UndoService service;
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            found[i] = service.GetDescriptor();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Asked for only after the joins, so that this lookup cannot come before those of the threads.
    const google::protobuf::ServiceDescriptor* expected =
        google::protobuf::DescriptorPool::generated_pool()->FindServiceByName("ZarnProtocolMessage.UndoService");
    ASSERT_NE(expected, nullptr);
    for (const google::protobuf::ServiceDescriptor* descriptor : found)
        EXPECT_EQ(descriptor, expected);
    EXPECT_EQ(ZarnProtocolMessage::UndoService::descriptor(), expected);
}

TEST(ServiceBasesDeathTest, MethodOfAnotherServiceIsFatal)
{
    ZarnProtocolMessage::EventService events;
    // Index 6 is SetDirty, the last method of UndoService. EventService has only the indexes 0 to
    // 2, so this one matches none of its methods.
    const MethodDescriptor* foreign = ZarnProtocolMessage::UndoService::descriptor()->method(6);
    // The statement runs in a child process, which has to die with this text on its error output;
    // the test process itself carries on.
    EXPECT_DEATH(events.GetRequestPrototype(foreign), "Bad method index; this should never happen.");
    EXPECT_DEATH(events.GetResponsePrototype(foreign), "Bad method index; this should never happen.");
}

} // namespace
} // namespace Quorvane
