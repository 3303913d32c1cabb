#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quorvane::TovikPi {

// The memory and storage checks of the test modes' start-up, whose results
// the factory test's entry page shows ("RAM", "EMMC").
//
// Each check runs through a small interface of what it probes: the heap
// (HeapMemory) and the data root's device (DeviceStorage) in the program,
// memory and files that fail on purpose in tests.
namespace StartupSelfTests {

// The block the memory test covers when no heap size is given.
constexpr std::size_t kDefaultRamTestBytes = std::size_t{16} << 20;
// The memory test writes and reads back this many words at a time.
constexpr std::size_t kRamTestChunkWords = 4096;
// The file the storage test writes.
constexpr std::size_t kStorageTestBytes = std::size_t{1} << 20;
constexpr const char* kStorageTestFileName = ".startup-storage-test";

// The memory the RAM test covers, as 64-bit words.
class Memory {
public:
    virtual ~Memory() = default;
    // Makes `words` words ready to be written; false when they cannot be had.
    virtual bool Acquire(std::size_t words) = 0;
    // Stores `count` words into the block from word `first` on.
    virtual void Write(std::size_t first, const std::uint64_t* words, std::size_t count) = 0;
    // Loads `count` words of the block from word `first` on.
    virtual void Read(std::size_t first, std::uint64_t* words, std::size_t count) = 0;
};

// A block of the heap, touched word by word (volatile: every write reaches
// memory and every read comes from it).
class HeapMemory final : public Memory {
public:
    HeapMemory() = default;
    ~HeapMemory() override;
    HeapMemory(const HeapMemory&) = delete;
    HeapMemory& operator=(const HeapMemory&) = delete;

    bool Acquire(std::size_t words) override;
    void Write(std::size_t first, const std::uint64_t* words, std::size_t count) override;
    void Read(std::size_t first, std::uint64_t* words, std::size_t count) override;

private:
    std::uint64_t* mBlock = nullptr;
};

// The file operations the storage test runs. Each answers 0, or the errno
// value of what failed.
class Storage {
public:
    virtual ~Storage() = default;
    // Creates `path` (or empties it) for writing.
    virtual int Create(const std::string& path) = 0;
    // Writes `size` bytes into the file Create made, syncs it to the device
    // and closes it (closed also when a step fails).
    virtual int WriteAndSync(const std::uint8_t* bytes, std::size_t size) = 0;
    // Reads the first `size` bytes of `path`.
    virtual int ReadBack(const std::string& path, std::uint8_t* bytes, std::size_t size) = 0;
    virtual int Remove(const std::string& path) = 0;
};

// The files of the device below the folder that is tested.
class DeviceStorage : public Storage {
public:
    DeviceStorage() = default;
    ~DeviceStorage() override;
    DeviceStorage(const DeviceStorage&) = delete;
    DeviceStorage& operator=(const DeviceStorage&) = delete;

    int Create(const std::string& path) override;
    int WriteAndSync(const std::uint8_t* bytes, std::size_t size) override;
    int ReadBack(const std::string& path, std::uint8_t* bytes, std::size_t size) override;
    int Remove(const std::string& path) override;

private:
    int mFile = -1;
};

// Acquires `bytes` (the sample heap's size; kDefaultRamTestBytes for 0) of
// `memory`, writes a pattern that depends on every word's index, reads it
// back, then does the same with its complement. False when the memory could
// not be had or a word read back differs; `error` then says which:
//   "cannot allocate <bytes> bytes"
//   "word <index> of <words> reads back wrong in bits 0x<differing bits>"
bool RunRamTest(std::size_t bytes, Memory& memory, std::string& error);
// The same over the heap.
bool RunRamTest(std::size_t bytes);

// The file the storage test writes below `folder`, named for this process.
std::string StorageTestPath(const std::string& folder);

// Writes a patterned file of kStorageTestBytes below `folder` (the data
// root), syncs it to the device, reads it back, compares and removes it
// (also after a failed write or read). False when any step fails; `error`
// then says which (the path is StorageTestPath):
//   "cannot create <path>: <reason>"
//   "cannot write <path>: <reason>"
//   "cannot read back <path>: <reason>"
//   "the data read back from <path> differs"
//   "cannot remove <path>: <reason>"
bool RunStorageTest(const std::string& folder, Storage& storage, std::string& error);
// The same on the device.
bool RunStorageTest(const std::string& folder, std::string& error);

// What the checks of one start-up found.
struct Results {
    bool ramPassed = false;
    bool storagePassed = false;
    std::string ramError;
    std::string storageError;
};

// The start-up checks of `startMode`: both in modes 1 (factory test) and 3
// (validation), over `ramBytes` of `memory` and in `folder` on `storage`;
// none in the other modes, whose results read as not passed.
Results Run(int startMode, std::size_t ramBytes, Memory& memory, const std::string& folder, Storage& storage);
bool RunsInStartMode(int startMode);

// The line the program prints: "Start-up checks: RAM OK, storage failed".
std::string Summary(const Results& results);

} // namespace StartupSelfTests
} // namespace Quorvane::TovikPi
