#pragma once

#include <string>

namespace Quorvane::TovikPi {

// The single-instance lock: "/var/lock/TovikSynth.lock" (mapped through
// SystemPaths), locked with lockf for as long as the object lives. The lock
// belongs to the process: it is released when the process ends in any way,
// and a child made by fork does not hold it.
class InstanceLock {
public:
    // The lock file of the program.
    static std::string GetDefaultPath();

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock at `path` (empty: the default) without waiting,
    // creating the file and its folder when needed, and writes the process
    // id into it. False when another process holds it or the file cannot be
    // opened; `message` then says which, in a line for the user.
    bool Acquire(const std::string& path, std::string& message);
    void Release();
    bool IsHeld() const { return mFd >= 0; }

private:
    int mFd = -1;
    std::string mPath;
};

} // namespace Quorvane::TovikPi
