#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "API/Client/FileSystemBase.h"

namespace google::protobuf::io {
class CodedInputStream;
class CodedOutputStream;
} // namespace google::protobuf::io

namespace Quorvane {

class Client;
class ProgressUpdater;

// The instrument's file system as the desktop side sees it: every operation
// one blocking request of the instrument's FileSystemService through the
// client that owns it, successful only when the answer's result is
// RESULT_OK. Remote paths travel in Unix form. Beside the interface: the
// service's other methods and the chunked transfers built on them (chunks
// of 0x20000 bytes, with progress and cancellation).
//
// Deadlines: WriteFile and ReadFile the client's transfer time-out,
// StartSystemUpdate 30000 ms, everything else the request time-out.
class RemoteFileSystem : public FileSystemBase {
public:
    static constexpr std::uint32_t kChunkSize = 0x20000;
    static constexpr int kStartSystemUpdateDeadlineMs = 30000;
    // The instrument's update folder.
    static constexpr const char* kUpdaterFolder = "/Updater/CurrentUpdater";
    // Chunked transfers count in signed 32-bit offsets: a longer file is
    // refused before its first chunk.
    static constexpr std::int64_t kMaxChunkedLength = 0x7fffffff;

    explicit RemoteFileSystem(Client& client) : mClient(client) {}

    Poco::Path GetRootPath() override;
    bool GetFileList(const Poco::Path& folder, std::vector<FileNode>& nodes, bool recurse) override;
    bool Synchronize() override;
    bool WriteFile(const Poco::Path& path, std::uint64_t offset, const std::string& bytes) override;
    bool ReadFile(const Poco::Path& path, std::uint64_t offset, std::uint64_t length, std::string& bytes) override;
    bool DeleteFile(const Poco::Path& path, bool recursive) override;
    bool GetAvailableUserStorageSpace(std::uint64_t& bytes, int deviceIndex) override;
    bool GetFolderSize(const Poco::Path& folder, bool recurse, std::uint64_t& bytes) override;
    bool GetFileSize(const Poco::Path& path, std::uint64_t& bytes) override;

    // The text receives calibration_data whenever an answer came.
    bool GetCalibrationData(std::string& data);
    bool SetCalibrationData(const std::string& data);
    bool WriteGlobalSettings();
    // Starts the installation from the update folder; `text` receives the
    // instrument's answer text whenever an answer came, whatever its result.
    bool StartSystemUpdate(std::string& text);

    // Writes `length` bytes of the stream to the remote file, chunk by
    // chunk from offset 0. True when all were written or the sink asked to
    // cancel; false at a short read, a failed chunk, or a length beyond the
    // chunked range (nothing is sent then). A length of 0 sends nothing.
    bool WriteStream(google::protobuf::io::CodedInputStream& in, const Poco::Path& remote, std::int64_t length,
                     ProgressUpdater* progress);
    // The whole local file to the remote path.
    bool UploadFile(const std::string& localPath, const Poco::Path& remote, ProgressUpdater* progress);
    // The whole remote file into the stream. True when all was read or the
    // sink asked to cancel, and the stream had no error.
    bool ReadToStream(google::protobuf::io::CodedOutputStream& out, const Poco::Path& remote,
                      ProgressUpdater* progress);
    // The whole remote file into the local file, which is emptied first.
    bool DownloadFile(const std::string& localPath, const Poco::Path& remote, ProgressUpdater* progress);
    // Deletes the update folder, then uploads every plain file directly in
    // the local folder into it. True when all went, or on a cancel request.
    bool UploadUpdaterFolder(const std::string& localFolder, ProgressUpdater& progress);

    // The MD5 digest of a local file, read in chunks with a pause (ms) after
    // each; true also when cancelled (the digest of what was read).
    static bool HashLocalFile(const std::string& path, unsigned char digest[16], ProgressUpdater* progress,
                              int pauseMs);

private:
    Client& mClient;
};

// Checks an unpacked update folder against its "install.info": the version
// and time lines, and one line per file ("name digest", split at single
// spaces), each file present in the folder and of that MD5 digest. The
// total size of the listed files when the folder is valid (also when the
// sink asked to cancel; its caller looks at the flag), else 0. Resets the
// sink's counts to the total before the digests.
std::uint64_t ValidateUpdaterFiles(const std::string& folder, std::string& version, std::int32_t& timeEstimate,
                                   ProgressUpdater& progress);

} // namespace Quorvane
