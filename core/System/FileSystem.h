#pragma once

#include "System/DeletedAtShutdown.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane {

// The instrument's file-system roots and the file operations that the
// file-system service runs for network clients.
//
// There are two roots: the data root (GetRootPath; it holds "Internal",
// "External" and the settings files) and the updater folder ("/Updater",
// where desktop updaters put an update package). Both lie below the
// SystemPaths prefix on a development machine.
//
// Every operation takes an absolute path and refuses, with a false result,
// every path that is not inside one of the roots: relative paths, paths with
// ".." components, absolute paths elsewhere, and paths that a symbolic link
// leads out of a root. A path inside a root is used as it stands; any other
// absolute path is first mapped through SystemPaths (so "/Updater/x" from a
// client finds the sandbox's updater folder on a development machine).
//
// Offsets and sizes are 64-bit. Every operation catches its own exceptions
// and reports failure as false. All operations are thread-safe; concurrent
// writes to one file are not ordered.
class FileSystem : public DeletedAtShutdown {
public:
    struct Entry {
        std::string name;          // the entry's name in its folder
        std::string path;          // the folder's path joined with the name
        bool isFolder = false;
        std::int64_t size = 0;     // as the system reports it, also for folders
        std::vector<Entry> children;  // filled for folders when recursing
    };
    using EntryList = std::vector<Entry>;

    // What only the product knows. Unset functions make their operations
    // fail, except the free user storage, which then is the free space of the
    // file system that holds the internal root.
    struct ProductFunctions {
        std::function<bool(std::string& bytes)> getCalibrationData;
        std::function<bool(const std::string& bytes)> setCalibrationData;
        // False (with 0) while the engine may not be asked.
        std::function<bool(std::uint64_t& bytes)> getAvailableUserStorageSpace;
    };

    // The process-wide file system, created on first use and deleted in the
    // shutdown order.
    static FileSystem* GetInstance();

    // The data root; by default SystemPaths::Map("/data"). An empty path
    // restores the default.
    void SetRootPath(const std::string& path);
    std::string GetRootPath() const;
    // The data root's "Internal" and "External" folders.
    std::string GetInternalPath() const;
    std::string GetExternalPath() const;
    // The updater folder root.
    std::string GetUpdaterRootPath() const;
    // Creates the data root with its "Internal" and "External" folders and
    // the updater folder when they are missing (a fresh development sandbox).
    bool CreateRootFolders();

    // root / "Internal" / "Defaults" / folder
    std::string GetDefaultsFolder(const std::string& folder) const;
    // the defaults folder / type + ".defaults"
    std::string GetDefaultsFilePath(const std::string& folder, const std::string& type) const;

    void SetProductFunctions(ProductFunctions functions);

    // The path an operation on `path` would use (links resolved), or false
    // when `path` is refused.
    bool ResolvePath(const std::string& path, std::string& resolved) const;

    // Flushes the file-system buffers to storage. Always true.
    bool Synchronize();

    // The entries of an existing folder in directory order (only folders
    // when `foldersOnly`), recursing into sub-folders when asked. Links are
    // listed when they lead to a place inside the roots, with what they lead
    // to, and are not recursed into. False when the path is not a folder or a
    // sub-listing fails.
    bool GetFileList(const std::string& path, EntryList& entries, bool recurse, bool foldersOnly);

    // Writes `bytes` at `offset` of a regular file, creating missing parent
    // folders and the file (0666 less umask) but never truncating it, and
    // flushes the file to storage. False on a negative offset and on any
    // open, seek or write error.
    bool WriteFile(const std::string& path, std::int64_t offset, std::string_view bytes);

    // Reads exactly `count` bytes at `offset` of a regular file; false (and
    // `bytes` empty) when fewer are there.
    bool ReadFile(const std::string& path, std::int64_t offset, std::int64_t count, std::string& bytes);

    // Deletes a file, link or folder that exists and may be written; a folder
    // that is not empty needs `recursive`. A root itself is never deleted.
    // Flushes the folder afterwards.
    bool DeleteFile(const std::string& path, bool recursive);

    // Hands the update folder to SystemUtil::TriggerSoftwareUpdate and
    // returns its result and text; false also when the path is refused or
    // the trigger raised an exception.
    bool StartSystemUpdate(const std::string& path, std::string& text);

    bool GetCalibrationData(std::string& bytes);
    bool SetCalibrationData(const std::string& bytes);

    // The free user storage in bytes; false with 0 while the product may not
    // be asked. The device index is not used.
    bool GetAvailableUserStorageSpace(std::uint64_t& bytes, int deviceIndex);

    // Sum of the sizes of the regular files in an existing folder (and its
    // sub-folders when `recurse`). Links are not counted.
    bool GetFolderSize(const std::string& path, bool recurse, std::uint64_t& bytes);

    // Size of an existing regular file.
    bool GetFileSize(const std::string& path, std::uint64_t& bytes);

    // Free bytes for unprivileged users on the file system that holds `path`.
    static bool GetFreeSpace(const std::string& path, std::uint64_t& bytes);

private:
    FileSystem() = default;
    ~FileSystem() override;

    struct Resolved {
        std::string path;      // links resolved
        std::string rootReal;  // the root it lies in, links resolved
    };
    bool Resolve(const std::string& path, bool followFinalLink, Resolved& resolved) const;
    bool List(const std::string& folder, const std::string& shownFolder, const std::string& rootReal, EntryList& entries,
              bool recurse, bool foldersOnly, int depth);
    bool SumFolder(const std::string& folder, bool recurse, std::uint64_t& bytes, int depth);

    mutable std::mutex mMutex;
    std::string mRootPath;  // empty: the default
    ProductFunctions mProduct;
};

} // namespace Quorvane
