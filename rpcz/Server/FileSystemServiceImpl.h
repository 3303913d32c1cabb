#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/API/Message/FileSystemMessages.rpcz.h"

namespace Quorvane {

class JoinedClients;
class SystemUpdateRestart;

// The file-system service: desktop clients list, read, write and delete
// files, ask for free space and sizes, store the global settings, read and
// write the calibration data and start a system update. Every path goes
// through FileSystem (core/System), which refuses whatever lies outside its
// roots; the service never opens a request's path itself. Paths in
// responses are in Unix form, and every text is valid UTF-8 (MakeValidUtf8).
//
// Results: RESULT_FILE_IO_ERROR for failed listings, reads, writes, deletes,
// synchronisation and settings writes; RESULT_GENERIC_FAILURE for failed
// updates, calibration, free-space and size requests (and when no engine
// context is installed for WriteGlobalSettings).
//
// Offsets and counts are 64-bit; a value beyond the signed 64-bit range is
// refused, never truncated. A read answers at most kMaxReadBytes.
//
// StartSystemUpdate and SetCalibrationData change the machine: with the
// server's JoinedClients given, they answer RESULT_GENERIC_FAILURE (with an
// "ERROR: " line) on a connection that has not joined with Add.
//
// Threads: RPC worker threads, several at once; the service has no lock of
// its own. WriteGlobalSettings needs the engine context installed.
class FileSystemServiceImpl : public ZarnProtocolMessage::FileSystemService {
public:
    // The largest ReadFile answered; clients read larger files in chunks.
    static constexpr std::uint64_t kMaxReadBytes = std::uint64_t{64} << 20;

    struct Seams {
        // Writes the global settings; false when a file could not be
        // written. Unset: the engine of the calling thread's engine context.
        std::function<bool()> writeGlobalSettings;
        // How an accepted update restarts the instrument after the reply;
        // not owned. Null: a HeldSystemRestart of the service's own.
        SystemUpdateRestart* updateRestart = nullptr;
        // Which connections have joined; not owned. Null: every connection
        // is admitted.
        const JoinedClients* joinedClients = nullptr;
    };

    FileSystemServiceImpl();
    explicit FileSystemServiceImpl(Seams seams);
    ~FileSystemServiceImpl() override;

    void GetExternalRootPath(const ZarnProtocolMessage::GetRootPathRequest& request,
                             rpcz::reply<ZarnProtocolMessage::GetRootPathResponse> response) override;
    void GetRootPath(const ZarnProtocolMessage::GetRootPathRequest& request,
                     rpcz::reply<ZarnProtocolMessage::GetRootPathResponse> response) override;
    // The nodes depth first; `name` of each node is the entry's full path.
    void GetFileList(const ZarnProtocolMessage::GetFileListRequest& request,
                     rpcz::reply<ZarnProtocolMessage::GetFileListResponse> response) override;
    void Synchronize(const ZarnProtocolMessage::SynchronizeRequest& request,
                     rpcz::reply<ZarnProtocolMessage::SynchronizeResponse> response) override;
    // Under the object-tree read lock, once the sub-rate transaction fifo
    // is drained; the lock is released after the reply.
    void WriteGlobalSettings(const ZarnProtocolMessage::WriteGlobalSettingsRequest& request,
                             rpcz::reply<ZarnProtocolMessage::WriteGlobalSettingsResponse> response) override;
    void WriteFile(const ZarnProtocolMessage::WriteFileRequest& request,
                   rpcz::reply<ZarnProtocolMessage::WriteFileResponse> response) override;
    void ReadFile(const ZarnProtocolMessage::ReadFileRequest& request,
                  rpcz::reply<ZarnProtocolMessage::ReadFileResponse> response) override;
    void DeleteFile(const ZarnProtocolMessage::DeleteFileRequest& request,
                    rpcz::reply<ZarnProtocolMessage::DeleteFileResponse> response) override;
    // RESULT_OK when the trigger accepted the update, else
    // RESULT_GENERIC_FAILURE; `result_string` is the trigger's text either
    // way. An accepted update restarts the instrument after the reply.
    void StartSystemUpdate(const ZarnProtocolMessage::StartSystemUpdateRequest& request,
                           rpcz::reply<ZarnProtocolMessage::StartSystemUpdateResponse> response) override;
    void GetCalibrationData(const ZarnProtocolMessage::GetCalibrationDataRequest& request,
                            rpcz::reply<ZarnProtocolMessage::GetCalibrationDataResponse> response) override;
    void SetCalibrationData(const ZarnProtocolMessage::SetCalibrationDataRequest& request,
                            rpcz::reply<ZarnProtocolMessage::SetCalibrationDataResponse> response) override;
    void GetAvailableUserStorageSpace(
        const ZarnProtocolMessage::GetAvailableUserStorageSpaceRequest& request,
        rpcz::reply<ZarnProtocolMessage::GetAvailableUserStorageSpaceResponse> response) override;
    void GetFolderSize(const ZarnProtocolMessage::GetFolderSizeRequest& request,
                       rpcz::reply<ZarnProtocolMessage::GetFolderSizeResponse> response) override;
    void GetFileSize(const ZarnProtocolMessage::GetFileSizeRequest& request,
                     rpcz::reply<ZarnProtocolMessage::GetFileSizeResponse> response) override;

private:
    std::function<bool()> mWriteGlobalSettings;
    std::unique_ptr<SystemUpdateRestart> mOwnRestart;
    SystemUpdateRestart* mUpdateRestart;
    const JoinedClients* mJoinedClients;
};

} // namespace Quorvane
