/*
 * Holds an advisory lock on a file so that one process at a time can own it; an open descriptor in
 * mFd is the sign of ownership. Acquire stores it only once the lock is taken, so a failed attempt
 * can be repeated, and Release leaves the file itself in place.
 */
#include "platform/InstanceLock.h"

#include "System/SystemPaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace Quorvane::TovikPi {

std::string InstanceLock::GetDefaultPath()
{
    return SystemPaths::Map(SystemPaths::kLockFile);
}

InstanceLock::~InstanceLock()
{
    Release();
}

bool InstanceLock::Acquire(const std::string& requestedPath, std::string& message)
{
    if (mFd >= 0)
        return true;
    const std::string path = requestedPath.empty() ? GetDefaultPath() : requestedPath;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        message = "cannot open the lock file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // F_TLOCK fails at once instead of waiting.
    if (::lockf(fd, F_TLOCK, 0) != 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EACCES || error == EAGAIN)
            message = "TovikSynth is already running (the lock file \"" + path + "\" is held by another process)";
        else
            message = "cannot lock \"" + path + "\": " + std::strerror(error);
        return false;
    }
    // Written only under the lock, so a losing process never erases the holder's id.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)written;
    }
    mFd = fd;
    mPath = path;
    return true;
}

void InstanceLock::Release()
{
    if (mFd < 0)
        return;
    ::lseek(mFd, 0, SEEK_SET);
    ::lockf(mFd, F_ULOCK, 0);
    ::close(mFd);
    mFd = -1;
}

} // namespace Quorvane::TovikPi
