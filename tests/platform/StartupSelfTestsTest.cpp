#include "platform/StartupSelfTests.h"

#include "TestSupport/StartupCheckStandIns.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace Quorvane::TovikPi {
namespace {

namespace fs = std::filesystem;
using Testing::StandInMemory;
using Testing::StandInStorage;

class StartupSelfTestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep folders apart when several tests run at the same
        // time.
        mFolder = fs::temp_directory_path() /
                  ("startup-checks-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mFolder);
    }
    void TearDown() override { fs::remove_all(mFolder); }

    // The files left in the tested folder.
    int FilesLeft() const
    {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mFolder))
            ++count;
        return count;
    }

    fs::path mFolder;
};

TEST_F(StartupSelfTestsTest, TheMemoryTestPassesOnSoundMemoryAndNamesTheWordThatReadsBackWrong)
{
    // 10000 words: two whole chunks and a part, so the stuck words sit at a
    // chunk's start, its end and in the part.
    constexpr std::size_t kBytes = 10000 * 8;
    // The expected texts put the chunk size at 4096 words, so 10000 words split into 4096 + 4096 +
    // 1808. The hexadecimal mask has just the stuck bit set: bit 7 gives 0x80, bit 35 gives
    // 0x800000000 and bit 63 gives 0x8000000000000000.
    const struct {
        const char* what;
        std::size_t word;  // -1: sound memory
        int bit;
        bool stuckValue;
        const char* error;
    } cases[] = {
        {"sound", static_cast<std::size_t>(-1), 0, false, ""},
        {"first word, low bit stuck at 1", 0, 0, true, "word 0 of 10000 reads back wrong in bits 0x1"},
        {"a chunk's last word, top bit stuck at 0", StartupSelfTests::kRamTestChunkWords - 1, 63, false,
         "word 4095 of 10000 reads back wrong in bits 0x8000000000000000"},
        {"the next chunk's first word", StartupSelfTests::kRamTestChunkWords, 7, true, "word 4096 of 10000 reads back wrong in bits 0x80"},
        {"the last word, in the part chunk", 9999, 35, false, "word 9999 of 10000 reads back wrong in bits 0x800000000"},
    };
    for (const auto& c : cases) {
        StandInMemory memory;
        // The -1 of the sound case converts to the largest size_t, which is no valid word index,
        // so no bit may be stuck for it.
        if (c.word != static_cast<std::size_t>(-1))
            memory.StickBit(c.word, c.bit, c.stuckValue);
        std::string error;
        // An empty expected text stands for a pass, so one field gives both the result and the
        // message.
        EXPECT_EQ(StartupSelfTests::RunRamTest(kBytes, memory, error), *c.error == '\0') << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(memory.Words(), 10000u) << c.what;
    }
}

TEST_F(StartupSelfTestsTest, TheMemoryTestFailsWhenItsBlockCannotBeHadAndCoversTheDefaultBlockForNoSize)
{
    StandInMemory refusing;
    refusing.Refuse();
    std::string error;
    // 275 << 20 is 275 * 1048576 = 288358400, the byte count that the message must give.
    EXPECT_FALSE(StartupSelfTests::RunRamTest(std::size_t{275} << 20, refusing, error));
    EXPECT_EQ(error, "cannot allocate 288358400 bytes");

    StandInMemory memory;
    // The refused run above left its text in error, and the next check prints error if it fails.
    error.clear();
    EXPECT_TRUE(StartupSelfTests::RunRamTest(0, memory, error)) << error;
    // A size of 0 selects the default block. Words are 8 bytes, hence the division.
    EXPECT_EQ(memory.Words(), StartupSelfTests::kDefaultRamTestBytes / 8);
    // The heap itself, over a block the size of a small heap.
    EXPECT_TRUE(StartupSelfTests::RunRamTest(std::size_t{4} << 20));
}

TEST_F(StartupSelfTestsTest, TheStorageTestPassesInTheFolderAndSaysWhichStepFailed)
{
    const std::string path = StartupSelfTests::StorageTestPath(mFolder.string());
    EXPECT_EQ(path, mFolder.string() + "/.startup-storage-test-" + std::to_string(::getpid()));
    // Each text ends in the system's description of errorNumber, so the errno must get from the
    // failing step into the message unchanged. Changed data has no errno, and its text names only
    // the path.
    const struct {
        const char* what;
        StandInStorage::Step step;
        int errorNumber;
        bool changeRead;
        std::string error;
    } cases[] = {
        {"every step works", StandInStorage::kNone, 0, false, ""},
        {"create", StandInStorage::kCreate, EACCES, false, "cannot create " + path + ": Permission denied"},
        {"write", StandInStorage::kWrite, ENOSPC, false, "cannot write " + path + ": No space left on device"},
        {"read", StandInStorage::kRead, EIO, false, "cannot read back " + path + ": Input/output error"},
        {"data changed", StandInStorage::kNone, 0, true, "the data read back from " + path + " differs"},
        {"remove", StandInStorage::kRemove, EBUSY, false, "cannot remove " + path + ": Device or resource busy"},
    };
    for (const auto& c : cases) {
        StandInStorage storage;
        // Called for the passing cases too, where kNone with error 0 makes no step fail.
        storage.Fail(c.step, c.errorNumber);
        if (c.changeRead)
            storage.ChangeWhatIsReadBack();
        std::string error;
        EXPECT_EQ(StartupSelfTests::RunStorageTest(mFolder.string(), storage, error), c.error.empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(FilesLeft(), 0) << c.what << ": the test file is removed whatever failed";
    }
}

TEST_F(StartupSelfTestsTest, TheStorageTestOnTheDeviceWritesAMebibyteAndFailsInAFolderThatIsNotThere)
{
    // What the device holds while the test reads it back.
    class Watching : public StartupSelfTests::DeviceStorage {
    public:
        // The size has to be taken here, between the write and the removal, because the file is
        // gone once RunStorageTest returns.
        int ReadBack(const std::string& path, std::uint8_t* bytes, std::size_t size) override
        {
            std::error_code error;
            // With an error_code, file_size does not throw but returns the largest uintmax_t on
            // failure, which then fails the size comparison below.
            sizeOnDevice = fs::file_size(path, error);
            return DeviceStorage::ReadBack(path, bytes, size);
        }
        // Starts at 0 so that the size comparison also fails if ReadBack is not called.
        std::uintmax_t sizeOnDevice = 0;
    } watching;
    std::string error;
    EXPECT_TRUE(StartupSelfTests::RunStorageTest(mFolder.string(), watching, error)) << error;
    EXPECT_EQ(watching.sizeOnDevice, StartupSelfTests::kStorageTestBytes);
    EXPECT_EQ(FilesLeft(), 0);

    // This folder is not created, so the very first step fails with ENOENT. The test must not make
    // the folder itself.
    const std::string missing = (mFolder / "missing").string();
    EXPECT_FALSE(StartupSelfTests::RunStorageTest(missing, error));
    EXPECT_EQ(error, "cannot create " + StartupSelfTests::StorageTestPath(missing) + ": No such file or directory");
}

TEST_F(StartupSelfTestsTest, BothChecksRunInTheFactoryTestAndValidationModesOnly)
{
    const struct {
        int mode;
        bool runs;
    } modes[] = {{0, false}, {1, true}, {2, false}, {3, true}};
    for (const auto& m : modes) {
        StandInMemory memory;
        StandInStorage storage;
        const StartupSelfTests::Results results = StartupSelfTests::Run(m.mode, 8192, memory, mFolder.string(), storage);
        EXPECT_EQ(StartupSelfTests::RunsInStartMode(m.mode), m.runs) << m.mode;
        // In modes 0 and 2 both results are false although nothing failed: false covers "not run"
        // as well as "failed". RunsInStartMode tells the two apart.
        EXPECT_EQ(results.ramPassed, m.runs) << m.mode;
        EXPECT_EQ(results.storagePassed, m.runs) << m.mode;
        // 8192 bytes at 8 bytes a word make 1024 words.
        EXPECT_EQ(memory.Words(), m.runs ? 1024u : 0u) << m.mode << ": the memory is touched only when the checks run";
    }

    // The line the program prints, for each outcome.
    const struct {
        bool ramFails;
        bool storageFails;
        const char* summary;
    } outcomes[] = {
        {false, false, "Start-up checks: RAM OK, storage OK"},
        {true, false, "Start-up checks: RAM failed, storage OK"},
        {false, true, "Start-up checks: RAM OK, storage failed"},
        {true, true, "Start-up checks: RAM failed, storage failed"},
    };
    // The checks are independent: a fault in one must neither stop the other nor change its
    // result, as the two mixed outcomes show.
    for (const auto& o : outcomes) {
        StandInMemory memory;
        StandInStorage storage;
        if (o.ramFails)
            memory.StickBit(3, 1, true);
        if (o.storageFails)
            storage.Fail(StandInStorage::kWrite, EIO);
        const StartupSelfTests::Results results = StartupSelfTests::Run(1, 8192, memory, mFolder.string(), storage);
        // Mode 1 is one in which the checks run, so a "failed" here comes from the injected fault.
        EXPECT_EQ(StartupSelfTests::Summary(results), o.summary);
        EXPECT_EQ(results.ramError.empty(), !o.ramFails) << o.summary;
        EXPECT_EQ(results.storageError.empty(), !o.storageFails) << o.summary;
    }
}

} // namespace
} // namespace Quorvane::TovikPi
