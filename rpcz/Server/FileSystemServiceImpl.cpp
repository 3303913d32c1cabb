/*
 * Serves file, calibration, settings and update requests by calling the FileSystem singleton,
 * mapping its success flag to a result code and sending one reply. Offsets are checked before they
 * are cast to signed, and names and paths are cleaned to UTF-8 on the way out. Two handlers do
 * more: WriteGlobalSettings writes through a replaceable function under the object-tree read lock,
 * and StartSystemUpdate runs its trigger through a SystemUpdateRestart, which holds the restart
 * back until the reply has been sent. StartSystemUpdate and SetCalibrationData first ask Admitted
 * whether the connection has joined.
 */
#include "rpcz/Server/FileSystemServiceImpl.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <string>

#include "Engine/Context/Context.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "System/FileSystem.h"
#include "rpcz/Server/HeldSystemRestart.h"
#include "rpcz/Server/JoinedClients.h"
#include "rpcz/Server/Utf8Text.h"

namespace Quorvane {

namespace {

using ZarnProtocolMessage::RESULT_FILE_IO_ERROR;
using ZarnProtocolMessage::RESULT_GENERIC_FAILURE;
using ZarnProtocolMessage::RESULT_OK;

// 2^63 - 1, or 9223372036854775807: the largest unsigned value that keeps its meaning when cast to
// std::int64_t.
constexpr std::uint64_t kMaxSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A path as clients see it: '/' separators, no "." steps, no closing '/'.
std::string UnixForm(const std::string& path)
{
    // Works on the text alone: the disk is not consulted and symbolic links are not resolved.
    // "/a/./b/" becomes "/a/b/" here, and the loop below makes it "/a/b".
    std::string text = std::filesystem::path(path).lexically_normal().generic_string();
    // The size test keeps the root "/" from being stripped to an empty string.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return MakeValidUtf8(text);
}

// Copies an entry and, by recursion, its children. add_child_node appends a node inside the parent
// and returns it, so the tree is built in place and keeps the order of the entries; an entry
// without children ends the recursion.
void FillNode(const FileSystem::Entry& entry, ZarnProtocolMessage::GetFileListResponse::FileNode& node)
{
    node.set_name(MakeValidUtf8(entry.path));
    node.set_is_folder(entry.isFolder);
    node.set_size_bytes(entry.size);
    for (const FileSystem::Entry& child : entry.children)
        FillNode(child, *node.add_child_node());
}

// The default settings writer, used when the Seams bring none. The cast gives null both when no
// context is installed and when the installed one is not an EngineContext, so both cases end in
// the same error and false.
bool WriteContextEngineSettings()
{
    auto* context = dynamic_cast<EngineContext*>(Context::sContext);
    if (context == nullptr) {
        std::fprintf(stderr, "ERROR: FileSystemService::WriteGlobalSettings: no engine on this thread\n");
        return false;
    }
    return context->GetEngine().WriteGlobalSettings();
}

// Must pass before a request's offset is cast to signed. 9223372036854775807 is accepted;
// 9223372036854775808 would turn negative in the cast and is refused with an error line naming the
// method and field.
bool CheckedOffset(const char* method, const char* field, std::uint64_t value)
{
    if (value <= kMaxSigned)
        return true;
    std::fprintf(stderr, "ERROR: FileSystemService::%s: %s %llu is out of range\n", method, field,
                 static_cast<unsigned long long>(value));
    return false;
}

// The answer text of a start refused to a connection that has not joined.
constexpr const char* kNotJoinedText =
    "The system update was refused: this connection has not joined the instrument (connect again and retry)";

// False, with an "ERROR: " line, for a connection that has not joined.
bool Admitted(const JoinedClients* joined, const char* method, const std::string& peerKey)
{
    // A null `joined` admits the connection without a look at its key, which is how a service
    // built without JoinedClients behaves.
    if (joined == nullptr || joined->HasJoined(peerKey))
        return true;
    std::fprintf(stderr, "ERROR: FileSystemService::%s refused: the connection has not joined with Add\n", method);
    return false;
}

} // namespace

FileSystemServiceImpl::FileSystemServiceImpl() : FileSystemServiceImpl(Seams()) {}

// Takes the Seams by value so that the settings function can be moved out of them; an empty
// function is replaced by the default writer, so mWriteGlobalSettings is callable from here on.
FileSystemServiceImpl::FileSystemServiceImpl(Seams seams)
    : mWriteGlobalSettings(seams.writeGlobalSettings ? std::move(seams.writeGlobalSettings)
                                                     : std::function<bool()>(&WriteContextEngineSettings)),
      mUpdateRestart(seams.updateRestart),
      mJoinedClients(seams.joinedClients)
{
    // After this block mUpdateRestart is not null, and StartSystemUpdate uses it unchecked.
    // mOwnRestart stays empty when the caller supplied a restart, so the service deletes just the
    // one it made.
    if (mUpdateRestart == nullptr) {
        mOwnRestart = std::make_unique<HeldSystemRestart>();
        mUpdateRestart = mOwnRestart.get();
    }
}

// Defined here and not in the header because the unique_ptr member needs the complete
// SystemUpdateRestart type to delete it, and the header only declares that class.
FileSystemServiceImpl::~FileSystemServiceImpl() = default;

void FileSystemServiceImpl::GetExternalRootPath(const ZarnProtocolMessage::GetRootPathRequest&,
                                                rpcz::reply<ZarnProtocolMessage::GetRootPathResponse> reply)
{
    ZarnProtocolMessage::GetRootPathResponse response;
    response.set_result(RESULT_OK);
    // UnixForm also folds a doubled separator: a root of "/data/" gives "/data//External", which
    // is answered as "/data/External".
    response.set_root_path(UnixForm(FileSystem::GetInstance()->GetRootPath() + "/External"));
    reply.send(response);
}

void FileSystemServiceImpl::GetRootPath(const ZarnProtocolMessage::GetRootPathRequest&,
                                        rpcz::reply<ZarnProtocolMessage::GetRootPathResponse> reply)
{
    ZarnProtocolMessage::GetRootPathResponse response;
    response.set_result(RESULT_OK);
    response.set_root_path(UnixForm(FileSystem::GetInstance()->GetRootPath()));
    reply.send(response);
}

void FileSystemServiceImpl::GetFileList(const ZarnProtocolMessage::GetFileListRequest& request,
                                        rpcz::reply<ZarnProtocolMessage::GetFileListResponse> reply)
{
    ZarnProtocolMessage::GetFileListResponse response;
    FileSystem::EntryList entries;
    // Nodes are added after a successful listing only; a failed one answers without nodes, even if
    // some entries had been collected.
    if (FileSystem::GetInstance()->GetFileList(request.folder_path(), entries, request.recurse_directories(), false)) {
        response.set_result(RESULT_OK);
        for (const FileSystem::Entry& entry : entries)
            FillNode(entry, *response.add_file_node());
    } else {
        response.set_result(RESULT_FILE_IO_ERROR);
    }
    reply.send(response);
}

void FileSystemServiceImpl::Synchronize(const ZarnProtocolMessage::SynchronizeRequest&,
                                        rpcz::reply<ZarnProtocolMessage::SynchronizeResponse> reply)
{
    ZarnProtocolMessage::SynchronizeResponse response;
    response.set_result(FileSystem::GetInstance()->Synchronize() ? RESULT_OK : RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void FileSystemServiceImpl::WriteGlobalSettings(const ZarnProtocolMessage::WriteGlobalSettingsRequest&,
                                                rpcz::reply<ZarnProtocolMessage::WriteGlobalSettingsResponse> reply)
{
    ZarnProtocolMessage::WriteGlobalSettingsResponse response;
    Context* const context = Context::sContext;
    // The lock and the fifo used below both belong to the context, so without one the call has to
    // be answered and left here.
    if (context == nullptr) {
        std::fprintf(stderr, "ERROR: FileSystemService::WriteGlobalSettings: no engine context on this thread\n");
        response.set_result(RESULT_GENERIC_FAILURE);
        reply.send(response);
        return;
    }
    ObjectTreeLock& lock = context->GetObjectTreeLock();
    // Records that LockRead returned. If it throws, the flag stays false and the end of the method
    // does not release a lock that was not taken.
    bool locked = false;
    try {
        lock.LockRead();
        locked = true;
        bool written = false;
        // The lambda writes to a local by reference and the result is read right after, so this
        // relies on RunWhenDrained running it before returning. If it is not run, `written` stays
        // false and the answer is a file error.
        context->GetSubrateTransactionFifo().RunWhenDrained([&] { written = mWriteGlobalSettings(); });
        response.set_result(written ? RESULT_OK : RESULT_FILE_IO_ERROR);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: FileSystemService::WriteGlobalSettings: %s\n", exception.what());
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
    if (locked)
        lock.UnlockRead();
}

void FileSystemServiceImpl::WriteFile(const ZarnProtocolMessage::WriteFileRequest& request,
                                      rpcz::reply<ZarnProtocolMessage::WriteFileResponse> reply)
{
    ZarnProtocolMessage::WriteFileResponse response;
    // The && keeps the cast and the write from happening when the offset is out of range.
    const bool ok = CheckedOffset("WriteFile", "offset", request.file_offset_bytes()) &&
                    FileSystem::GetInstance()->WriteFile(
                        request.file_path(), static_cast<std::int64_t>(request.file_offset_bytes()), request.buffer());
    response.set_result(ok ? RESULT_OK : RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void FileSystemServiceImpl::ReadFile(const ZarnProtocolMessage::ReadFileRequest& request,
                                     rpcz::reply<ZarnProtocolMessage::ReadFileResponse> reply)
{
    ZarnProtocolMessage::ReadFileResponse response;
    bool ok = CheckedOffset("ReadFile", "offset", request.file_offset_bytes());
    // An oversized request is refused whole, not shortened: 67108864 bytes (64 MiB) pass, 67108865
    // do not. The limit also keeps the later cast of the count to signed within range.
    if (ok && request.read_bytes() > kMaxReadBytes) {
        std::fprintf(stderr, "ERROR: FileSystemService::ReadFile: %llu bytes asked for, at most %llu are read at once\n",
                     static_cast<unsigned long long>(request.read_bytes()),
                     static_cast<unsigned long long>(kMaxReadBytes));
        ok = false;
    }
    std::string bytes;
    ok = ok && FileSystem::GetInstance()->ReadFile(request.file_path(),
                                                   static_cast<std::int64_t>(request.file_offset_bytes()),
                                                   static_cast<std::int64_t>(request.read_bytes()), bytes);
    response.set_result(ok ? RESULT_OK : RESULT_FILE_IO_ERROR);
    // Bytes left behind by a failed read are not sent; the client gets the error code with no
    // buffer.
    if (ok)
        response.set_buffer(std::move(bytes));
    reply.send(response);
}

void FileSystemServiceImpl::DeleteFile(const ZarnProtocolMessage::DeleteFileRequest& request,
                                       rpcz::reply<ZarnProtocolMessage::DeleteFileResponse> reply)
{
    ZarnProtocolMessage::DeleteFileResponse response;
    response.set_result(FileSystem::GetInstance()->DeleteFile(request.file_path(), request.recursive())
                            ? RESULT_OK
                            : RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void FileSystemServiceImpl::StartSystemUpdate(const ZarnProtocolMessage::StartSystemUpdateRequest& request,
                                              rpcz::reply<ZarnProtocolMessage::StartSystemUpdateResponse> reply)
{
    ZarnProtocolMessage::StartSystemUpdateResponse response;
    // Checked before the trigger runs, so a refused connection starts no update and holds no
    // restart.
    if (!Admitted(mJoinedClients, "StartSystemUpdate", reply.peer_key())) {
        response.set_result(RESULT_GENERIC_FAILURE);
        // The refusal says why: a client shows this text.
        response.set_result_string(kNotJoinedText);
        reply.send(response);
        return;
    }
    std::string text;
    bool accepted = false;
    try {
        // The trigger runs inside the restart object, so that a reboot it asks for can be held
        // instead of cutting off this reply. `text` is filled by StartSystemUpdate whether it
        // accepts or refuses.
        accepted = mUpdateRestart->RunTriggerHoldingRestart(
            [&] { return FileSystem::GetInstance()->StartSystemUpdate(request.updater_path(), text); });
    } catch (const std::exception& exception) {
        // The exception's message replaces the trigger's text, so the client still learns why the
        // update did not start.
        text = exception.what();
        accepted = false;
    }
    if (!accepted)
        std::fprintf(stderr, "ERROR: FileSystemService::StartSystemUpdate: refused: %s\n", text.c_str());
    response.set_result(accepted ? RESULT_OK : RESULT_GENERIC_FAILURE);
    response.set_result_string(MakeValidUtf8(text));
    reply.send(response);
    // Comes after send because it may end the program: HeldSystemRestart waits its reply delay on
    // this thread and then carries out the held request, or returns at once if none was held.
    // After a refusal nothing is left to do, as RunTriggerHoldingRestart has already carried out
    // what it held.
    if (accepted)
        mUpdateRestart->RestartAfterReply();
}

void FileSystemServiceImpl::GetCalibrationData(const ZarnProtocolMessage::GetCalibrationDataRequest&,
                                               rpcz::reply<ZarnProtocolMessage::GetCalibrationDataResponse> reply)
{
    ZarnProtocolMessage::GetCalibrationDataResponse response;
    std::string bytes;
    // Reading needs no join, unlike SetCalibrationData. The data is passed on unchanged, without
    // the UTF-8 cleaning that names and paths get.
    if (FileSystem::GetInstance()->GetCalibrationData(bytes)) {
        response.set_result(RESULT_OK);
        response.set_calibration_data(std::move(bytes));
    } else {
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

void FileSystemServiceImpl::SetCalibrationData(const ZarnProtocolMessage::SetCalibrationDataRequest& request,
                                               rpcz::reply<ZarnProtocolMessage::SetCalibrationDataResponse> reply)
{
    ZarnProtocolMessage::SetCalibrationDataResponse response;
    // The refusal here is a bare result code, with no text for the client as in StartSystemUpdate;
    // the stored calibration is not touched.
    if (!Admitted(mJoinedClients, "SetCalibrationData", reply.peer_key())) {
        response.set_result(RESULT_GENERIC_FAILURE);
        reply.send(response);
        return;
    }
    response.set_result(FileSystem::GetInstance()->SetCalibrationData(request.calibration_data()) ? RESULT_OK
                                                                                                   : RESULT_GENERIC_FAILURE);
    reply.send(response);
}

void FileSystemServiceImpl::GetAvailableUserStorageSpace(
    const ZarnProtocolMessage::GetAvailableUserStorageSpaceRequest& request,
    rpcz::reply<ZarnProtocolMessage::GetAvailableUserStorageSpaceResponse> reply)
{
    ZarnProtocolMessage::GetAvailableUserStorageSpaceResponse response;
    std::uint64_t bytes = 0;
    const bool ok = FileSystem::GetInstance()->GetAvailableUserStorageSpace(bytes, request.device_index());
    response.set_result(ok ? RESULT_OK : RESULT_GENERIC_FAILURE);
    // A failed query answers 0 whatever was written to `bytes`. A successful one can also report
    // 0, so a client has to read the result to tell a full device from a failure.
    response.set_available_space_bytes(ok ? bytes : 0);
    reply.send(response);
}

void FileSystemServiceImpl::GetFolderSize(const ZarnProtocolMessage::GetFolderSizeRequest& request,
                                          rpcz::reply<ZarnProtocolMessage::GetFolderSizeResponse> reply)
{
    ZarnProtocolMessage::GetFolderSizeResponse response;
    std::uint64_t bytes = 0;
    // `recurse` is handed to FileSystem, which does the summing; as with the free space, a failure
    // answers 0 bytes beside the failure code.
    const bool ok = FileSystem::GetInstance()->GetFolderSize(request.folder_path(), request.recurse(), bytes);
    response.set_result(ok ? RESULT_OK : RESULT_GENERIC_FAILURE);
    response.set_used_bytes(ok ? bytes : 0);
    reply.send(response);
}

void FileSystemServiceImpl::GetFileSize(const ZarnProtocolMessage::GetFileSizeRequest& request,
                                        rpcz::reply<ZarnProtocolMessage::GetFileSizeResponse> reply)
{
    ZarnProtocolMessage::GetFileSizeResponse response;
    std::uint64_t bytes = 0;
    const bool ok = FileSystem::GetInstance()->GetFileSize(request.file_path(), bytes);
    response.set_result(ok ? RESULT_OK : RESULT_GENERIC_FAILURE);
    // The file's size travels in used_bytes, the same field name as for folders; an empty file
    // gives 0 with RESULT_OK, a failed query 0 with RESULT_GENERIC_FAILURE.
    response.set_used_bytes(ok ? bytes : 0);
    reply.send(response);
}

} // namespace Quorvane
