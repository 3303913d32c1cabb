// Seeds of the RPC request fuzzer: requests a client sends (event id,
// header, payload) to each service, on the fuzzer's tree, with a wrong
// service, a wrong method, a payload that does not parse and frames
// missing or added.
//
// usage: RpcRequestSeeds <folder>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/EventMessages.pb.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"
#include "fuzz/FuzzFrames.h"
#include "rpcz/proto/rpcz.pb.h"

namespace {

namespace Msg = ZarnProtocolMessage;

std::string EventId(std::uint64_t id)
{
    std::string bytes(sizeof id, '\0');
    std::memcpy(bytes.data(), &id, sizeof id);
    return bytes;
}

std::string Header(const std::string& service, const std::string& method)
{
    rpcz::rpc_request_header header;
    header.set_service(service);
    header.set_method(method);
    return header.SerializeAsString();
}

void Put(const std::filesystem::path& path, const std::vector<std::string>& frames)
{
    std::string input;
    for (const std::string& frame : frames)
        Quorvane::Fuzzing::AppendPiece(input, frame);
    std::ofstream(path, std::ios::binary) << input;
}

void PutRequest(const std::filesystem::path& folder, const std::string& name, const std::string& service,
                const std::string& method, const google::protobuf::Message& request)
{
    Put(folder / name, {EventId(7), Header(service, method), request.SerializeAsString()});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: RpcRequestSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    PutRequest(folder, "identify", "ClientService", "IdentifyServer", Msg::ClientIdentifyServerRequest());
    Msg::ClientAddRequest add;
    add.set_client_name("Seed");
    PutRequest(folder, "add", "ClientService", "Add", add);
    Msg::GetValueRequest get;
    get.mutable_object_path()->set_path("|Patch|Level");
    PutRequest(folder, "get-value", "ObjectService", "GetValue", get);
    Msg::SetValueRequest set;
    set.mutable_object_path()->set_path("|Patch|Depth");
    set.mutable_value()->set_int_value(7);
    PutRequest(folder, "set-value", "ObjectService", "SetValue", set);
    Msg::SetValueRequest setText = set;
    setText.mutable_value()->set_string_value("12");
    PutRequest(folder, "set-text", "ObjectService", "SetValue", setText);
    Msg::GetDeepDigestRequest digest;
    digest.mutable_object_path()->set_path("|");
    PutRequest(folder, "deep-digest", "ObjectService", "GetDeepDigest", digest);
    Msg::GetChildRequest child;
    child.mutable_object_path()->set_id(1);
    child.set_child_index(1);
    PutRequest(folder, "child", "ObjectService", "GetChildObject", child);
    Msg::GetNumChildrenRequest children;
    children.mutable_object_path()->set_path("|Patch");
    PutRequest(folder, "children", "ObjectService", "GetNumChildren", children);
    Msg::NoteOnRequest note;
    note.set_channel(1);
    note.set_note(60);
    note.set_velocity(100);
    PutRequest(folder, "note", "EventService", "NoteOn", note);
    Msg::GetFileListRequest files;
    PutRequest(folder, "files", "FileSystemService", "GetFileList", files);
    PutRequest(folder, "root", "FileSystemService", "GetRootPath", Msg::GetRootPathRequest());
    PutRequest(folder, "undo", "UndoService", "Undo", Msg::UndoRequest());

    Put(folder / "no-service", {EventId(8), Header("NoService", "IdentifyServer"), ""});
    Put(folder / "no-method", {EventId(9), Header("ObjectService", "NoMethod"), ""});
    Put(folder / "bad-payload", {EventId(10), Header("ObjectService", "GetValue"), std::string("\x0a\xff\x01", 3)});
    Put(folder / "bad-header", {EventId(11), std::string("\x1a\xff", 2), ""});
    Put(folder / "no-payload", {EventId(12), Header("ClientService", "IdentifyServer")});
    Put(folder / "extra-frame", {EventId(13), Header("ClientService", "IdentifyServer"), "", "extra"});
    Put(folder / "short-id", {std::string("\x01", 1), Header("ClientService", "IdentifyServer"), ""});
    return 0;
}
