/*
 * Checks memory and storage at start-up by writing a known pattern, reading it back and comparing.
 * The checks work through the Memory and Storage interfaces, which HeapMemory and DeviceStorage
 * implement with the real heap and real files. Run carries out both checks in the start modes that
 * ask for them and collects the outcomes, which Summary turns into one line. The pattern is
 * computed from the index, so no copy of the whole RAM block is needed for the comparison.
 */
#include "platform/StartupSelfTests.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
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

std::string Reason(int error)
{
    return std::strerror(error);
}

} // namespace

// ----- The heap. -----

HeapMemory::~HeapMemory()
{
    delete[] mBlock;
}

bool HeapMemory::Acquire(std::size_t words)
{
    delete[] mBlock;
    // The nothrow form reports a failed allocation as null, which becomes the false result,
    // instead of an exception. The words are not initialised.
    mBlock = new (std::nothrow) std::uint64_t[words];
    return mBlock != nullptr;
}

void HeapMemory::Write(std::size_t first, const std::uint64_t* words, std::size_t count)
{
    // volatile makes the compiler carry out each store and load; otherwise it could drop them and
    // the check would not touch the memory.
    volatile std::uint64_t* memory = mBlock + first;
    for (std::size_t i = 0; i < count; ++i)
        memory[i] = words[i];
}

void HeapMemory::Read(std::size_t first, std::uint64_t* words, std::size_t count)
{
    const volatile std::uint64_t* memory = mBlock + first;
    for (std::size_t i = 0; i < count; ++i)
        words[i] = memory[i];
}

// ----- The device's files. -----

DeviceStorage::~DeviceStorage()
{
    if (mFile >= 0)
        ::close(mFile);
}

int DeviceStorage::Create(const std::string& path)
{
    // A file left open by an earlier Create is closed first, so its descriptor does not leak.
    if (mFile >= 0)
        ::close(mFile);
    mFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return mFile < 0 ? errno : 0;
}

// Closes the file whatever the outcome, so another call needs a new Create and gets EBADF without
// one.
int DeviceStorage::WriteAndSync(const std::uint8_t* bytes, std::size_t size)
{
    if (mFile < 0)
        return EBADF;
    int error = 0;
    while (size > 0 && error == 0) {
        const ssize_t written = ::write(mFile, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as an I/O error, so the loop cannot spin for ever.
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            break;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    // fsync makes the system pass the data on to the device and brings out errors that write alone
    // may not report.
    if (error == 0 && ::fsync(mFile) != 0)
        error = errno;
    // The first error is the one kept; a failing close counts only when all before it went well.
    if (::close(mFile) != 0 && error == 0)
        error = errno;
    mFile = -1;
    return error;
}

int DeviceStorage::ReadBack(const std::string& path, std::uint8_t* bytes, std::size_t size)
{
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int error = 0;
    while (size > 0) {
        const ssize_t got = ::read(in, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A file shorter than what was written ends early.
            error = got < 0 ? errno : EIO;
            break;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    ::close(in);
    return error;
}

int DeviceStorage::Remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// ----- The checks. -----

bool RunRamTest(std::size_t bytes, Memory& memory, std::string& error)
{
    if (bytes == 0)
        bytes = kDefaultRamTestBytes;
    // Rounds down to whole words: 20 bytes give 2 words, and the last 4 bytes are not tested.
    const std::size_t words = bytes / sizeof(std::uint64_t);
    if (!memory.Acquire(words)) {
        error = "cannot allocate " + std::to_string(bytes) + " bytes";
        return false;
    }
    std::vector<std::uint64_t> chunk(kRamTestChunkWords);
    std::vector<std::uint64_t> back(kRamTestChunkWords);
    // The second pass writes the complement of the first, so each bit is tested both as 0 and as
    // 1.
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint64_t flip = pass == 0 ? 0 : ~std::uint64_t{0};
        // The whole block is written before any of it is read back. Two addresses that reach the
        // same cell then show up, because the later write has replaced the earlier value.
        for (std::size_t first = 0; first < words; first += kRamTestChunkWords) {
            const std::size_t count = std::min(kRamTestChunkWords, words - first);
            for (std::size_t i = 0; i < count; ++i)
                chunk[i] = PatternOf(first + i) ^ flip;
            memory.Write(first, chunk.data(), count);
        }
        for (std::size_t first = 0; first < words; first += kRamTestChunkWords) {
            const std::size_t count = std::min(kRamTestChunkWords, words - first);
            memory.Read(first, back.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                // Zero when the word is right, since the expected value cancels out. Otherwise the
                // set bits are the wrong ones: a fault in bit 4 alone gives 0x10.
                const std::uint64_t differing = back[i] ^ PatternOf(first + i) ^ flip;
                if (differing != 0) {
                    char bits[32];
                    std::snprintf(bits, sizeof(bits), "0x%" PRIx64, differing);
                    error = "word " + std::to_string(first + i) + " of " + std::to_string(words) +
                            " reads back wrong in bits " + bits;
                    return false;
                }
            }
        }
    }
    return true;
}

// For callers that need only the verdict; the text is dropped and the block is freed on return.
bool RunRamTest(std::size_t bytes)
{
    HeapMemory memory;
    std::string error;
    return RunRamTest(bytes, memory, error);
}

std::string StorageTestPath(const std::string& folder)
{
    // The process ID keeps two programs running at once from using the same file.
    return folder + "/" + kStorageTestFileName + "-" + std::to_string(::getpid());
}

bool RunStorageTest(const std::string& folder, Storage& storage, std::string& error)
{
    const std::string path = StorageTestPath(folder);
    std::vector<std::uint8_t> pattern(kStorageTestBytes);
    // Spreads each pattern word over eight bytes, lowest first: byte 10 is word 1 shifted right by
    // 16 bits.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(PatternOf(i / 8) >> (8 * (i % 8)));
    if (const int created = storage.Create(path); created != 0) {
        error = "cannot create " + path + ": " + Reason(created);
        return false;
    }
    if (const int written = storage.WriteAndSync(pattern.data(), pattern.size()); written != 0) {
        error = "cannot write " + path + ": " + Reason(written);
        // The result is ignored so that the write error stays the one reported.
        storage.Remove(path);
        return false;
    }
    std::vector<std::uint8_t> back(pattern.size());
    const int read = storage.ReadBack(path, back.data(), back.size());
    // The file is removed before the outcomes are judged, so a failed read or comparison does not
    // leave it behind. A failed removal is reported only when the data was right.
    const int removed = storage.Remove(path);
    if (read != 0) {
        error = "cannot read back " + path + ": " + Reason(read);
        return false;
    }
    if (back != pattern) {
        error = "the data read back from " + path + " differs";
        return false;
    }
    if (removed != 0) {
        error = "cannot remove " + path + ": " + Reason(removed);
        return false;
    }
    return true;
}

bool RunStorageTest(const std::string& folder, std::string& error)
{
    DeviceStorage storage;
    return RunStorageTest(folder, storage, error);
}

bool RunsInStartMode(int startMode)
{
    return startMode == 1 || startMode == 3;
}

Results Run(int startMode, std::size_t ramBytes, Memory& memory, const std::string& folder, Storage& storage)
{
    Results results;
    // In other modes neither check runs, and the caller gets the results in their initial state.
    if (!RunsInStartMode(startMode))
        return results;
    results.ramPassed = RunRamTest(ramBytes, memory, results.ramError);
    // Runs even when the RAM check failed, so one start reports on both.
    results.storagePassed = RunStorageTest(folder, storage, results.storageError);
    return results;
}

std::string Summary(const Results& results)
{
    return std::string("Start-up checks: RAM ") + (results.ramPassed ? "OK" : "failed") + ", storage " +
           (results.storagePassed ? "OK" : "failed");
}

} // namespace Quorvane::TovikPi::StartupSelfTests
