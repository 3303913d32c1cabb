#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/Path.h"

namespace Quorvane {

// A file system reached by path: the instrument's, as the desktop client's
// RemoteFileSystem serves it. Paths are Poco paths; every operation reports
// failure through its result and leaves its outputs as its description says.
class FileSystemBase {
public:
    // One entry of a file list.
    struct FileNode {
        std::string name;
        bool isFolder = false;
        std::int64_t sizeBytes = 0;
        // In the order received.
        std::vector<FileNode> children;
    };

    virtual ~FileSystemBase() = default;

    // An empty path on failure.
    virtual Poco::Path GetRootPath() = 0;
    // Appends one node per entry of the folder (recursing into folders when
    // asked); the list is not emptied first.
    virtual bool GetFileList(const Poco::Path& folder, std::vector<FileNode>& nodes, bool recurse) = 0;
    virtual bool Synchronize() = 0;
    virtual bool WriteFile(const Poco::Path& path, std::uint64_t offset, const std::string& bytes) = 0;
    // `bytes` is left as it was on failure.
    virtual bool ReadFile(const Poco::Path& path, std::uint64_t offset, std::uint64_t length, std::string& bytes) = 0;
    virtual bool DeleteFile(const Poco::Path& path, bool recursive) = 0;
    // The three size queries: on success the count; an answer with a failed
    // result sets it to 0; a call that failed leaves it as it was.
    virtual bool GetAvailableUserStorageSpace(std::uint64_t& bytes, int deviceIndex) = 0;
    virtual bool GetFolderSize(const Poco::Path& folder, bool recurse, std::uint64_t& bytes) = 0;
    virtual bool GetFileSize(const Poco::Path& path, std::uint64_t& bytes) = 0;
};

} // namespace Quorvane
