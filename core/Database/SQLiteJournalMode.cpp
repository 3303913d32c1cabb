/*
 * Picks the journal-mode word for a database file by asking for the type of its file system and
 * comparing the answer with two known values; statfs answers unless another reader is installed.
 */
#include "Database/SQLiteJournalMode.h"

#include <sys/vfs.h>

#include <mutex>

namespace Quorvane {

namespace {

constexpr long kNfsType = 0x6969;
constexpr long kDeleteOnlyType = 0x7C7C6673;

std::mutex gReaderMutex;
FileSystemTypeReader gReader;

std::optional<long> ReadWithStatfs(const std::string& path)
{
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<long>(info.f_type);
}

} // namespace

const char* GetJournalModeForFileSystemType(std::optional<long> type)
{
    if (type && (*type == kNfsType || *type == kDeleteOnlyType))
        return "DELETE";
    return "WAL";
}

std::string GetJournalModeForFile(const std::string& path)
{
    FileSystemTypeReader reader;
    {
        // Only the copy is made under the lock; the reader runs after it, so it may itself call
        // SetFileSystemTypeReader without deadlock.
        std::lock_guard lock(gReaderMutex);
        reader = gReader;
    }
    return GetJournalModeForFileSystemType(reader ? reader(path) : ReadWithStatfs(path));
}

FileSystemTypeReader SetFileSystemTypeReader(FileSystemTypeReader reader)
{
    std::lock_guard lock(gReaderMutex);
    std::swap(gReader, reader);
    return reader;
}

} // namespace Quorvane
