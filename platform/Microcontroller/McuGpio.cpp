/*
 * Drives the reset and BOOT0 lines by writing short texts to sysfs files. Both setters turn a
 * controller into a line number and a level for SetLine, which exports and configures a line on
 * first use and afterwards writes just its value.
 */
#include "platform/Microcontroller/McuGpio.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace Quorvane::TovikPi {

namespace {

// Opens without O_CREAT, so a missing sysfs file is a failure and not a new file. A short write
// fails too.
bool WriteText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

} // namespace

SysfsMcuGpio::SysfsMcuGpio(std::string folder)
    : mFolder(std::move(folder))
{
}

bool SysfsMcuGpio::SetReset(McuId id, bool held)
{
    // Reset is active low.
    return SetLine(McuProtocol::kResetLine[static_cast<int>(id)], !held);
}

bool SysfsMcuGpio::SetBootLoader(McuId id, bool bootLoader)
{
    return SetLine(McuProtocol::kBootLine[static_cast<int>(id)], bootLoader);
}

bool SysfsMcuGpio::SetLine(int line, bool high)
{
    const std::string pin = mFolder + "/gpio" + std::to_string(line);
    if (line < 0 || line >= 64)
        return false;
    if (!mExported[line]) {
        // A pin folder that exists means the line is already exported; the kernel refuses a second
        // export.
        if (::access(pin.c_str(), F_OK) != 0) {
            if (!WriteText(mFolder + "/export", std::to_string(line))) {
                std::fprintf(stderr, "ERROR: GPIO %d: cannot export it: %s\n", line, std::strerror(errno));
                return false;
            }
            // udev may take a moment to make the new files writable.
            for (int i = 0; i < 50 && ::access((pin + "/direction").c_str(), W_OK) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // "low"/"high" set the direction and the first level together.
        if (!WriteText(pin + "/direction", high ? "high" : "low")) {
            // Also reached when the wait above gave up after 50 tries of 2 ms.
            std::fprintf(stderr, "ERROR: GPIO %d: cannot make it an output: %s\n", line, std::strerror(errno));
            return false;
        }
        // Set only on success, so a failed setup is tried again in full at the next call.
        mExported[line] = true;
        return true;
    }
    if (!WriteText(pin + "/value", high ? "1" : "0")) {
        std::fprintf(stderr, "ERROR: GPIO %d: cannot set it: %s\n", line, std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace Quorvane::TovikPi
