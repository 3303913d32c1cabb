/*
 * Both Write overloads end in WriteReplacing, which fills a temporary file and renames it over the
 * target. The data is flushed before the rename, so the target's name cannot lead to half-written
 * content, and the folder is flushed after it, so the new name lasts as well. The overloads differ
 * only in the mode they pass on: the replaced file's, the caller's, or none.
 */
#include "System/AtomicFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Quorvane {

bool AtomicFileWriter::WriteAll(int fd, std::string_view bytes)
{
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than offered: of 10 bytes with 4 taken, the next round offers
        // the 6 that follow.
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

void AtomicFileWriter::SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool AtomicFileWriter::GetReplacedMode(const std::filesystem::path& target, mode_t& mode)
{
    struct stat existing {};
    // lstat looks at a link itself, so a link counts as not regular even when it leads to a
    // regular file.
    if (::lstat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode))
        return false;
    mode = existing.st_mode & 0777;
    return true;
}

namespace {

// Creates a new, uniquely named file beside the target. It is opened with
// 0666 so that the kernel applies the umask (mkstemp would give 0600 and
// reading the umask is not thread-safe).
int CreateTemporary(const std::filesystem::path& folder, const std::string& name, std::string& path)
{
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, '0');
        std::uint64_t bits = random();
        for (char& c : suffix) {
            c = kDigits[bits % 36];
            bits /= 36;
        }
        path = ((folder.empty() ? std::filesystem::path(".") : folder) / ("." + name + "." + suffix)).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already in use is worth another draw; a different error would meet the next
        // name as well.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteReplacing(const std::filesystem::path& target, std::string_view bytes, std::optional<mode_t> mode)
{
    const std::filesystem::path folder = target.parent_path();
    std::string temporary;
    const int fd = CreateTemporary(folder, target.filename().string(), temporary);
    if (fd < 0)
        return false;

    // Done through fchmod because the umask does not apply to it, unlike the mode given to open.
    bool ok = !mode || ::fchmod(fd, *mode & 07777) == 0;
    ok = ok && AtomicFileWriter::WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands on the left so that it runs after a failed step too; its own failure counts, as
    // it can report a late write error.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    AtomicFileWriter::SyncFolder(folder);
    return true;
}

} // namespace

bool AtomicFileWriter::Write(const std::filesystem::path& target, std::string_view bytes)
{
    mode_t mode = 0;
    if (GetReplacedMode(target, mode))
        return WriteReplacing(target, bytes, mode);
    return WriteReplacing(target, bytes, std::nullopt);
}

bool AtomicFileWriter::Write(const std::filesystem::path& target, std::string_view bytes, mode_t mode)
{
    return WriteReplacing(target, bytes, mode);
}

} // namespace Quorvane
