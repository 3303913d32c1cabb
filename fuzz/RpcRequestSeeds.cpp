// Seeds of the RPC request fuzzer: requests a client sends (event id,
// header, payload) to each service, on the fuzzer's tree, with a wrong
// service, a wrong method, a payload that does not parse and frames
// missing or added; the calls that change the machine from the joined
// connection (an odd event id) and from the stranger (an even one).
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

// Copies the number's bytes in the machine's own order. On a little-endian machine the low byte
// comes first, so 7 gives 07 followed by seven zero bytes, and the fuzz target's test of the first
// byte's lowest bit sees the number's own parity.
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

// Packs the frames with AppendPiece into the form the fuzz target takes apart with SplitPieces, so
// the order of the list is the order on the wire.
void Put(const std::filesystem::path& path, const std::vector<std::string>& frames)
{
    std::string input;
    for (const std::string& frame : frames)
        Quorvane::Fuzzing::AppendPiece(input, frame);
    // The temporary stream closes at the end of the statement, so the seed is complete when Put
    // returns.
    std::ofstream(path, std::ios::binary) << input;
}

// On the joined connection (event id 7) or the stranger's (6).
void PutRequest(const std::filesystem::path& folder, const std::string& name, const std::string& service,
                const std::string& method, const google::protobuf::Message& request, bool joined = true)
{
    Put(folder / name, {EventId(joined ? 7 : 6), Header(service, method), request.SerializeAsString()});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: RpcRequestSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Comes before the first Put, because an ofstream does not create folders.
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
    // 7 differs from the 3 that Depth starts with in the fuzz target's tree, so this request asks
    // for a real change.
    set.mutable_value()->set_int_value(7);
    PutRequest(folder, "set-value", "ObjectService", "SetValue", set);
    // The copy keeps the path to Depth and gives the integer parameter a text value.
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

    // The calls refused to a connection that has not joined, from both.
    for (const bool joined : {true, false}) {
        // The prefix keeps the two passes apart: four calls give eight files, and without it the
        // second pass would overwrite the first.
        const std::string who = joined ? "joined-" : "stranger-";
        PutRequest(folder, who + "quit", "ClientService", "Quit", Msg::ServerQuitRequest(), joined);
        Msg::SetDateTimeRequest date;
        date.set_year(2024);
        date.set_month(1);
        date.set_day(29);
        date.set_hour(23);
        date.set_minute(59);
        date.set_second(59);
        PutRequest(folder, who + "set-date-time", "ClientService", "SetDateTime", date, joined);
        Msg::SetCalibrationDataRequest calibration;
        // The length is given because the data holds a zero byte: built from the pointer alone,
        // the string would end after two bytes.
        calibration.set_calibration_data(std::string("\x01\x02\x00\xff", 4));
        PutRequest(folder, who + "set-calibration", "FileSystemService", "SetCalibrationData", calibration, joined);
        Msg::StartSystemUpdateRequest update;
        update.set_updater_path("/Updater");
        PutRequest(folder, who + "start-update", "FileSystemService", "StartSystemUpdate", update, joined);
    }
    PutRequest(folder, "stranger-add", "ClientService", "Add", add, false);
    Msg::ClientRemoveRequest remove;
    remove.set_client_id(1);
    // If this leaves the server with no client, the fuzz target sends its own Add before the next
    // joined input.
    PutRequest(folder, "joined-remove", "ClientService", "Remove", remove);
    Msg::WriteFileRequest installInfo;
    installInfo.set_file_path("/Updater/install.info");
    installInfo.set_buffer("VERSION=1.0.0\nTIME_EST=75 Seconds\n");
    PutRequest(folder, "joined-install-info", "FileSystemService", "WriteFile", installInfo);

    // The ids from 8 to 13 alternate between the connections: 8, 10 and 12 are even and go out on
    // the stranger's, 9, 11 and 13 on the joined one.
    Put(folder / "no-service", {EventId(8), Header("NoService", "IdentifyServer"), ""});
    Put(folder / "no-method", {EventId(9), Header("ObjectService", "NoMethod"), ""});
    // 0a announces a length-delimited field 1 and ff 01 is the length 127 + 128 = 255, with no
    // bytes after it, so the parse runs out of input.
    Put(folder / "bad-payload", {EventId(10), Header("ObjectService", "GetValue"), std::string("\x0a\xff\x01", 3)});
    // The ff says that the length goes on in another byte, and the frame ends there, so the header
    // itself cannot be parsed.
    Put(folder / "bad-header", {EventId(11), std::string("\x1a\xff", 2), ""});
    Put(folder / "no-payload", {EventId(12), Header("ClientService", "IdentifyServer")});
    Put(folder / "extra-frame", {EventId(13), Header("ClientService", "IdentifyServer"), "", "extra"});
    // One odd byte, so it takes the joined connection. RunToSync accepts only an id of eight
    // bytes, so a reply with this id cannot pass for the sync reply.
    Put(folder / "short-id", {std::string("\x01", 1), Header("ClientService", "IdentifyServer"), ""});
    return 0;
}
