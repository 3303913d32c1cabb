#include "platform/StartupSelfTests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace Quorvane::TovikPi::StartupSelfTests {

namespace {

std::uint64_t PatternOf(std::size_t index)
{
    // Every word a different value; the high half changes with the low.
    const std::uint64_t x = index * 0x9E3779B97F4A7C15ull;
    return x ^ (x >> 29);
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

bool RunRamTest(std::size_t bytes)
{
    if (bytes == 0)
        bytes = kDefaultRamTestBytes;
    const std::size_t words = bytes / sizeof(std::uint64_t);
    std::unique_ptr<std::uint64_t[]> block(new (std::nothrow) std::uint64_t[words]);
    if (block == nullptr)
        return false;
    volatile std::uint64_t* memory = block.get();
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint64_t flip = pass == 0 ? 0 : ~std::uint64_t{0};
        for (std::size_t i = 0; i < words; ++i)
            memory[i] = PatternOf(i) ^ flip;
        for (std::size_t i = 0; i < words; ++i) {
            if (memory[i] != (PatternOf(i) ^ flip))
                return false;
        }
    }
    return true;
}

bool RunStorageTest(const std::string& folder, std::string& error)
{
    const std::string path = folder + "/" + kStorageTestFileName + "-" + std::to_string(::getpid());
    std::vector<std::uint8_t> pattern(kStorageTestBytes);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(PatternOf(i / 8) >> (8 * (i % 8)));
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = WriteAll(out, pattern.data(), pattern.size()) && ::fsync(out) == 0;
    const int writeErrno = errno;
    ::close(out);
    if (!written) {
        error = "cannot write " + path + ": " + std::strerror(writeErrno);
        ::unlink(path.c_str());
        return false;
    }
    std::vector<std::uint8_t> back(pattern.size());
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = in >= 0 && ReadAll(in, back.data(), back.size());
    if (in >= 0)
        ::close(in);
    const bool removed = ::unlink(path.c_str()) == 0;
    if (!read) {
        error = "cannot read back " + path;
        return false;
    }
    if (back != pattern) {
        error = "the data read back from " + path + " differs";
        return false;
    }
    if (!removed) {
        error = "cannot remove " + path;
        return false;
    }
    return true;
}

} // namespace Quorvane::TovikPi::StartupSelfTests
