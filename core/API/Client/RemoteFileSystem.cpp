/*
 * Turns file operations into single FileSystemService requests and builds whole-file transfers
 * from them. The simple methods fill a request, run it through CallStubOk or CallStub and copy the
 * answer out. Uploads from a stream and from a local file share WriteChunks and differ in the
 * reader they pass to it; downloads ask for the remote size first and then append ReadFile chunks
 * to a coded stream. The object holds just the client reference, so a transfer's position lives in
 * local variables and each request names its path and offset again.
 */
#include "API/Client/RemoteFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>

#include "API/Client/Client.h"
#include "API/Client/ProgressUpdater.h"
#include "API/Client/StubCall.h"
#include "API/Message/FileSystemMessages.stub.h"
#include "Poco/DirectoryIterator.h"
#include "Poco/File.h"
#include "Storage/BinaryFileRead.h"
#include "System/Md5.h"
#include "System/Thread.h"

namespace Quorvane {

namespace {

using Stub = ZarnProtocolMessage::FileSystemService_Stub;

// The style is named because toString() without one uses the platform's native separators.
std::string UnixPath(const Poco::Path& path)
{
    return path.toString(Poco::Path::PATH_UNIX);
}

// Callers take .get() of the returned shared_ptr inside the call expression; the temporary then
// keeps the stub alive until the request has finished.
std::shared_ptr<Stub> FileSystemStub(Client& client)
{
    return GetStub(client, &Client::Stubs::fileSystem);
}

// Appends to `nodes` without clearing it, so earlier entries stay. A node's children are converted
// by recursion before the node is moved into the list; a node without children ends the recursion
// with an empty list.
void ConvertNodes(const google::protobuf::RepeatedPtrField<ZarnProtocolMessage::GetFileListResponse_FileNode>& stored,
                  std::vector<FileSystemBase::FileNode>& nodes)
{
    for (const auto& node : stored) {
        FileSystemBase::FileNode converted;
        converted.name = node.name();
        converted.isFolder = node.is_folder();
        converted.sizeBytes = node.size_bytes();
        ConvertNodes(node.child_node(), converted.children);
        nodes.push_back(std::move(converted));
    }
}

// A file descriptor closed with its holder.
class ScopedDescriptor {
public:
    // Takes over the descriptor. A negative value, as ::open returns on failure, is kept but not
    // closed, so callers can test Get() after construction.
    explicit ScopedDescriptor(int descriptor) : mDescriptor(descriptor) {}
    ~ScopedDescriptor()
    {
        if (mDescriptor >= 0)
            ::close(mDescriptor);
    }
    // A copy would close the same number twice, the second time perhaps after the system had given
    // it to another file.
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    int Get() const { return mDescriptor; }

private:
    int mDescriptor;
};

} // namespace

// An empty Path stands for a failed request. The answer is parsed in Unix style, to match the form
// in which paths are sent.
Poco::Path RemoteFileSystem::GetRootPath()
{
    ZarnProtocolMessage::GetRootPathResponse response;
    if (!CallStubOk(FileSystemStub(mClient).get(), &Stub::GetRootPath, ZarnProtocolMessage::GetRootPathRequest(), response,
                    mClient.GetRequestTimeout()))
        return Poco::Path();
    return Poco::Path(response.root_path(), Poco::Path::PATH_UNIX);
}

bool RemoteFileSystem::GetFileList(const Poco::Path& folder, std::vector<FileNode>& nodes, bool recurse)
{
    ZarnProtocolMessage::GetFileListRequest request;
    request.set_folder_path(UnixPath(folder));
    request.set_recurse_directories(recurse);
    ZarnProtocolMessage::GetFileListResponse response;
    if (!CallStubOk(FileSystemStub(mClient).get(), &Stub::GetFileList, request, response, mClient.GetRequestTimeout()))
        return false;
    // Reached on success only, so a failed request leaves the caller's list as it was.
    ConvertNodes(response.file_node(), nodes);
    return true;
}

bool RemoteFileSystem::Synchronize()
{
    ZarnProtocolMessage::SynchronizeResponse response;
    return CallStubOk(FileSystemStub(mClient).get(), &Stub::Synchronize, ZarnProtocolMessage::SynchronizeRequest(),
                      response, mClient.GetRequestTimeout());
}

bool RemoteFileSystem::WriteFile(const Poco::Path& path, std::uint64_t offset, const std::string& bytes)
{
    ZarnProtocolMessage::WriteFileRequest request;
    request.set_file_path(UnixPath(path));
    request.set_file_offset_bytes(offset);
    request.set_buffer(bytes);
    ZarnProtocolMessage::WriteFileResponse response;
    return CallStubOk(FileSystemStub(mClient).get(), &Stub::WriteFile, request, response, mClient.GetTransferTimeout());
}

bool RemoteFileSystem::ReadFile(const Poco::Path& path, std::uint64_t offset, std::uint64_t length,
                                std::string& bytes)
{
    ZarnProtocolMessage::ReadFileRequest request;
    request.set_file_path(UnixPath(path));
    request.set_file_offset_bytes(offset);
    request.set_read_bytes(length);
    ZarnProtocolMessage::ReadFileResponse response;
    if (!CallStubOk(FileSystemStub(mClient).get(), &Stub::ReadFile, request, response, mClient.GetTransferTimeout()))
        return false;
    // Moved, as the response is local and the buffer can hold a whole chunk. On failure the
    // caller's string keeps its old content. An answer shorter than `length` still counts as
    // success, so a caller that needs the full count compares the size, as ReadToStream does.
    bytes = std::move(*response.mutable_buffer());
    return true;
}

bool RemoteFileSystem::DeleteFile(const Poco::Path& path, bool recursive)
{
    ZarnProtocolMessage::DeleteFileRequest request;
    request.set_file_path(UnixPath(path));
    request.set_recursive(recursive);
    ZarnProtocolMessage::DeleteFileResponse response;
    return CallStubOk(FileSystemStub(mClient).get(), &Stub::DeleteFile, request, response, mClient.GetRequestTimeout());
}

namespace {

// The three outcomes of a size query: the count on success, 0 for an answer
// with another result, unchanged when no answer came.
template <class Request, class Response>
bool SizeQuery(Client& client, void (Stub::*method)(const Request&, Response*, std::int64_t), const Request& request,
               std::uint64_t (Response::*field)() const, std::uint64_t& bytes)
{
    Response response;
    // CallStub and not CallStubOk, because a missing answer and an answer with an error result
    // must be told apart here.
    if (!CallStub(FileSystemStub(client).get(), method, request, response, client.GetRequestTimeout()))
        return false;
    if (response.result() != ZarnProtocolMessage::RESULT_OK) {
        bytes = 0;
        return false;
    }
    // `field` points to the getter of the count, since the response messages name it differently
    // (available_space_bytes, used_bytes).
    bytes = (response.*field)();
    return true;
}

} // namespace

bool RemoteFileSystem::GetAvailableUserStorageSpace(std::uint64_t& bytes, int deviceIndex)
{
    ZarnProtocolMessage::GetAvailableUserStorageSpaceRequest request;
    request.set_device_index(deviceIndex);
    return SizeQuery(mClient, &Stub::GetAvailableUserStorageSpace, request,
                     &ZarnProtocolMessage::GetAvailableUserStorageSpaceResponse::available_space_bytes, bytes);
}

bool RemoteFileSystem::GetFolderSize(const Poco::Path& folder, bool recurse, std::uint64_t& bytes)
{
    ZarnProtocolMessage::GetFolderSizeRequest request;
    request.set_folder_path(UnixPath(folder));
    request.set_recurse(recurse);
    return SizeQuery(mClient, &Stub::GetFolderSize, request, &ZarnProtocolMessage::GetFolderSizeResponse::used_bytes,
                     bytes);
}

bool RemoteFileSystem::GetFileSize(const Poco::Path& path, std::uint64_t& bytes)
{
    ZarnProtocolMessage::GetFileSizeRequest request;
    request.set_file_path(UnixPath(path));
    return SizeQuery(mClient, &Stub::GetFileSize, request, &ZarnProtocolMessage::GetFileSizeResponse::used_bytes,
                     bytes);
}

bool RemoteFileSystem::GetCalibrationData(std::string& data)
{
    ZarnProtocolMessage::GetCalibrationDataResponse response;
    if (!CallStub(FileSystemStub(mClient).get(), &Stub::GetCalibrationData, ZarnProtocolMessage::GetCalibrationDataRequest(),
                  response, mClient.GetRequestTimeout()))
        return false;
    data = response.calibration_data();
    return response.result() == ZarnProtocolMessage::RESULT_OK;
}

bool RemoteFileSystem::SetCalibrationData(const std::string& data)
{
    ZarnProtocolMessage::SetCalibrationDataRequest request;
    request.set_calibration_data(data);
    ZarnProtocolMessage::SetCalibrationDataResponse response;
    return CallStubOk(FileSystemStub(mClient).get(), &Stub::SetCalibrationData, request, response,
                      mClient.GetRequestTimeout());
}

bool RemoteFileSystem::WriteGlobalSettings()
{
    ZarnProtocolMessage::WriteGlobalSettingsResponse response;
    return CallStubOk(FileSystemStub(mClient).get(), &Stub::WriteGlobalSettings,
                      ZarnProtocolMessage::WriteGlobalSettingsRequest(), response, mClient.GetRequestTimeout());
}

bool RemoteFileSystem::StartSystemUpdate(std::string& text)
{
    ZarnProtocolMessage::StartSystemUpdateRequest request;
    request.set_updater_path(kUpdaterFolder);
    ZarnProtocolMessage::StartSystemUpdateResponse response;
    if (!CallStub(FileSystemStub(mClient).get(), &Stub::StartSystemUpdate, request, response, kStartSystemUpdateDeadlineMs))
        return false;
    text = response.result_string();
    return response.result() == ZarnProtocolMessage::RESULT_OK;
}

// ----- Chunked transfers. -----

namespace {

// Sends `length` bytes as WriteFile chunks of one request message: the path
// is written once, and `read(buffer, chunk)` fills the request's own buffer
// (its storage kept from chunk to chunk), so that a chunk is copied once on
// the way from its source to the request.
template <class ReadChunk>
bool WriteChunks(Client& client, const Poco::Path& remote, std::int64_t length, ProgressUpdater* progress,
                 ReadChunk read)
{
    if (length < 0 || length > RemoteFileSystem::kMaxChunkedLength)
        return false;
    ZarnProtocolMessage::WriteFileRequest request;
    request.set_file_path(UnixPath(remote));
    ZarnProtocolMessage::WriteFileResponse response;
    std::int64_t offset = 0;
    std::int64_t remaining = length;
    // A cancel request is looked at between chunks, so a chunk already under way is finished. A
    // length of 300000 gives chunks of 131072, 131072 and 37856 bytes at offsets 0, 131072 and
    // 262144. Since a cancel also returns true, the caller has to ask the sink which of the two
    // happened.
    while (remaining > 0 && (progress == nullptr || !progress->IsCancelRequested())) {
        const int chunk = static_cast<int>(std::min<std::int64_t>(remaining, RemoteFileSystem::kChunkSize));
        std::string& buffer = *request.mutable_buffer();
        // The size is compared as well, so that a reader reporting success with too few bytes
        // can't shift the offsets of later chunks.
        if (!read(buffer, chunk) || static_cast<int>(buffer.size()) != chunk)
            return false;
        request.set_file_offset_bytes(static_cast<std::uint64_t>(offset));
        // The message is reused, so nothing of the previous chunk's answer may remain in it.
        response.Clear();
        if (!CallStubOk(FileSystemStub(client).get(), &Stub::WriteFile, request, response,
                        client.GetTransferTimeout()))
            return false;
        // Advanced after RESULT_OK, so the progress count doesn't run ahead of what the instrument
        // has confirmed.
        offset += chunk;
        remaining -= chunk;
        if (progress != nullptr)
            progress->AddDone(static_cast<std::uint64_t>(chunk));
    }
    return true;
}

} // namespace

bool RemoteFileSystem::WriteStream(google::protobuf::io::CodedInputStream& in, const Poco::Path& remote,
                                   std::int64_t length, ProgressUpdater* progress)
{
    // ReadString replaces the buffer's content and returns false when the stream ends early. The
    // stream is captured by reference, so after a cancel it stands just behind the last chunk
    // read.
    return WriteChunks(mClient, remote, length, progress,
                       [&in](std::string& buffer, int chunk) { return in.ReadString(&buffer, chunk); });
}

bool RemoteFileSystem::UploadFile(const std::string& localPath, const Poco::Path& remote, ProgressUpdater* progress)
{
    // O_CLOEXEC keeps the descriptor from being inherited by a program that another thread starts
    // meanwhile.
    const ScopedDescriptor file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return false;
    // The length is taken once, from the open descriptor and not from the path: a file later put
    // under the same name has no influence, and bytes appended after this point aren't sent.
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        return false;
    // Read straight into each chunk's request; a file that ends early
    // fails the upload there.
    return WriteChunks(mClient, remote, static_cast<std::int64_t>(status.st_size), progress,
                       [&file](std::string& buffer, int chunk) {
                           buffer.resize(static_cast<std::size_t>(chunk));
                           std::size_t done = 0;
                           // ::read may return fewer bytes than asked, so it is repeated until the
                           // chunk is full. A call interrupted by a signal (EINTR) is tried again;
                           // end of file (0) or another error stops the loop.
                           while (done < buffer.size()) {
                               const ssize_t got = ::read(file.Get(), buffer.data() + done, buffer.size() - done);
                               if (got < 0 && errno == EINTR)
                                   continue;
                               if (got <= 0)
                                   break;
                               done += static_cast<std::size_t>(got);
                           }
                           // Cut to what was really read, so that none of the zero bytes from the
                           // first resize pass for file content.
                           buffer.resize(done);
                           return done == static_cast<std::size_t>(chunk);
                       });
}

bool RemoteFileSystem::ReadToStream(google::protobuf::io::CodedOutputStream& out, const Poco::Path& remote,
                                    ProgressUpdater* progress)
{
    std::uint64_t size = 0;
    // The size is the loop's only end mark, so it has to be known first. A size of 0 runs no chunk
    // and succeeds with nothing written.
    if (!GetFileSize(remote, size))
        return false;
    if (size > static_cast<std::uint64_t>(kMaxChunkedLength))
        return false;
    std::uint64_t offset = 0;
    std::uint64_t remaining = size;
    std::string bytes;
    while (remaining > 0) {
        // Trim passes buffered bytes down to the underlying stream, so that HadError can report a
        // failed write before another chunk is requested.
        out.Trim();
        // Leaves the loop without returning: the check at the end then gives false for a write
        // error and true for a cancel on a stream without error.
        if (out.HadError() || (progress != nullptr && progress->IsCancelRequested()))
            break;
        const std::uint64_t chunk = std::min<std::uint64_t>(remaining, kChunkSize);
        if (!ReadFile(remote, offset, chunk, bytes))
            return false;
        // A short chunk would leave the rest at the wrong offsets.
        if (bytes.size() != chunk)
            return false;
        out.WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
        offset += chunk;
        remaining -= chunk;
        if (progress != nullptr)
            progress->AddDone(chunk);
    }
    // Brings out an error from the last WriteRaw, which the check at the loop's head no longer
    // sees.
    out.Trim();
    return !out.HadError();
}

bool RemoteFileSystem::DownloadFile(const std::string& localPath, const Poco::Path& remote,
                                    ProgressUpdater* progress)
{
    // Emptied first: a longer old file would otherwise keep its tail.
    const ScopedDescriptor file(::open(localPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        return false;
    bool result = false;
    {
        // The nested blocks fix the order of teardown: the coded stream goes first and hands its
        // bytes to `raw`, then `raw` is flushed while the descriptor is still open. A
        // FileOutputStream doesn't close its descriptor unless told to, so ScopedDescriptor
        // remains the one that closes it.
        google::protobuf::io::FileOutputStream raw(file.Get(), static_cast<int>(kChunkSize));
        {
            google::protobuf::io::CodedOutputStream out(&raw, true);
            result = ReadToStream(out, remote, progress);
        }
        // Flush stands first so that it runs even after a failed transfer; the other way round, &&
        // would skip it.
        result = raw.Flush() && result;
    }
    return result;
}

bool RemoteFileSystem::UploadUpdaterFolder(const std::string& localFolder, ProgressUpdater& progress)
{
    // Poco's directory iterator reports errors, such as a folder that can't be opened, by
    // exceptions; they become false here, so callers see one kind of failure.
    try {
        // The answer isn't looked at, so a failed delete doesn't stop the upload.
        DeleteFile(Poco::Path(kUpdaterFolder, Poco::Path::PATH_UNIX), true);
        bool result = true;
        for (Poco::DirectoryIterator entry(localFolder), end; entry != end; ++entry) {
            if (progress.IsCancelRequested())
                break;
            if (entry->isDirectory())
                continue;
            const Poco::Path remote(std::string(kUpdaterFolder) + "/" + entry.name(), Poco::Path::PATH_UNIX);
            // An upload cut short by a cancel returns true as well; the next pass then sees the
            // request and leaves the loop. A failed file ends the loop at once, and files sent
            // before it aren't taken back.
            result = UploadFile(entry.path().toString(), remote, &progress);
            if (!result)
                break;
        }
        return result;
    } catch (const std::exception&) {
        return false;
    }
}

bool RemoteFileSystem::HashLocalFile(const std::string& path, unsigned char digest[16], ProgressUpdater* progress,
                                     int pauseMs)
{
    Md5 md5;
    BinaryFileRead file;
    if (!file.Open(path))
        return false;
    std::vector<unsigned char> buffer(kChunkSize);
    std::int64_t remaining = file.GetSize();
    while (remaining > 0 && (progress == nullptr || !progress->IsCancelRequested())) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kChunkSize));
        if (!file.Read(buffer.data(), chunk))
            return false;
        md5.Update(buffer.data(), chunk);
        remaining -= static_cast<std::int64_t>(chunk);
        if (progress != nullptr)
            progress->AddDone(chunk);
        // The pause follows the last chunk too: a file of 300000 bytes is read in three chunks and
        // sleeps three times.
        if (pauseMs != 0)
            Thread::SleepMilliseconds(pauseMs);
    }
    // `digest` is written here alone, so it stays untouched when false is returned.
    md5.Final(digest);
    return true;
}

} // namespace Quorvane
