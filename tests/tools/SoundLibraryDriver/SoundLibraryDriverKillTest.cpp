// Kills the sound-library driver (SIGKILL) while it imports a folder of many
// stored files, at the copies, at the commit and during the final renames,
// and checks with the sqlite3 program and the stored files that the library
// holds either the old rows or the old rows and all the folder's records,
// each row with its file, and nothing staged after the next opening.

#include "Database/UuidText.h"
#include "DatabaseTestFolder.h"
#include "ImportTestFiles.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "Storage/Uuid.h"
#include "System/StagedFileSet.h"
#include "TestSupport/BuildPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Quorvane {

namespace {

namespace fs = std::filesystem;
using namespace ImportTestFiles;

constexpr int kOldCount = 5;
// The import must last long enough for the polling in ImportAndKillWhen to catch it midway; with
// too few files it could end first and the tests that expect a kill would fail.
constexpr int kFolderCount = 3000;

// Stores the low 24 bits of n in the last three bytes, highest first, so different n below 2^24
// give different ids. For example, 100000 is 0x0186A0 and ends in 01 86 A0.
Uuid MakeUuid(int n)
{
    Uuid::Bytes bytes{};
    bytes[0] = 0x22;
    bytes[7] = 0x41;
    bytes[13] = static_cast<std::uint8_t>(n >> 16);
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

// Returns what the command wrote to standard output, and an empty string if the pipe can't be
// opened. The exit status is dropped, so callers judge by the text; std::stoi on an empty result
// throws and fails the test.
std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    ::pclose(pipe);
    return output;
}

// The stream is a temporary that closes at the end of its statement, so the bytes have been handed
// to the system before the driver is started.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test a fresh root holding a small library already imported and a large folder waiting
// to be imported. The library is changed solely through the driver process and inspected from
// outside, through sqlite3 and the file system, so a kill can't take the checking code down with
// it.
class SoundLibraryDriverKillTest : public ::testing::Test {
protected:
    fs::path Root() const { return mFolder.File("root"); }
    fs::path Internal() const { return Root() / "Internal"; }
    fs::path Database() const { return Internal() / "Database" / "quorvane.db"; }
    fs::path Staging() const { return Internal() / "Database" / "Staging"; }
    fs::path Stored(const Uuid& uuid) const { return GetDataFilePathForUuid(Internal() / "Database" / "Data", uuid); }

    // The statement sits inside double quotes in a shell command, so it must not contain double
    // quotes, dollar signs or backquotes. Rows come back one per line, with columns separated by a
    // bar.
    std::string Sql(const std::string& statement) const
    {
        return RunCommand(std::string(SQLITE3_PROGRAM_PATH) + " '" + Database().string() + "' \"" + statement + "\"");
    }

    // Runs the driver to its end.
    int Drive(const std::vector<std::string>& arguments) const
    {
        // Single quotes let paths contain spaces, but an argument must not itself contain a single
        // quote.
        std::string command = std::string(TestSupport::BuildPaths::SoundLibraryDriver()) + " '" + Root().string() + "'";
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        return std::system((command + " > /dev/null 2>&1").c_str());
    }

    void SetUp() override
    {
        fs::create_directories(Internal());
        fs::create_directories(Root() / "External");
        for (int i = 0; i < kOldCount; ++i)
            WriteBytes(Root() / "External" / "old" / (std::to_string(i) + ".program"),
                       MakeObject("Program", MakeInfo(MakeUuid(i), "Old " + std::to_string(i))));
        // The driver creates the starting rows itself, so the database and stored files have the
        // form it really writes. A failure here is fatal and keeps the test body from running.
        ASSERT_EQ(Drive({"import-folder", (Root() / "External" / "old").string()}), 0);
        for (int i = 0; i < kFolderCount; ++i) {
            // Starting at 100000 keeps the new ids apart from the old ones, 0 to 4.
            const int n = 100000 + i;
            WriteBytes(Source() / (std::to_string(n) + ".program"),
                       MakeObject("Program", MakeInfo(MakeUuid(n), "New " + std::to_string(n)), std::string(600, 'x')));
        }
    }

    fs::path Source() const { return Root() / "External" / "many"; }

    // Tells whether some folder directly under the staging folder passes the test. A staging
    // folder that doesn't exist yet sets the error code and gives false, which polling needs early
    // in an import.
    bool AnyStagedSet(const std::function<bool(const fs::path& set)>& test) const
    {
        std::error_code error;
        for (fs::directory_iterator it(Staging(), error), end; !error && it != end; it.increment(error)) {
            if (it->is_directory() && test(it->path()))
                return true;
        }
        return false;
    }

    // Starts the import and kills it once `reached` holds (or lets it end
    // when it finishes first); whether it was killed.
    bool ImportAndKillWhen(const std::function<bool()>& reached)
    {
        const char* const driver = TestSupport::BuildPaths::SoundLibraryDriver();
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(driver, driver, Root().c_str(), "import-folder", Source().c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        bool killed = false;
        int status = 0;
        while (true) {
            // WNOHANG returns 0 while the child runs. Testing for its end before each kill means
            // the signal goes to a child not yet reaped, whose process id can't have been reused.
            if (::waitpid(child, &status, WNOHANG) == child)
                return false;
            // Polled without a pause, to keep the gap between the awaited state and the kill
            // short.
            if (reached()) {
                ::kill(child, SIGKILL);
                killed = true;
                // The blocking waitpid after the loop makes sure the driver is gone before the
                // caller opens the library.
                break;
            }
        }
        ::waitpid(child, &status, 0);
        return killed;
    }

    // Looks at the database first as the kill left it, then lets the driver open it and checks
    // that rows and files agree. The count taken before the opening is the reference: recovery may
    // finish or remove staged files but must not change the number of rows.
    void CheckLibrary()
    {
        EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok\n");
        const int count = std::stoi(Sql("SELECT COUNT(*) FROM SoundDatabase;"));
        // The import is one unit, so 5 and 3005 are the only valid counts; a number between them
        // would mean that part of the folder was committed.
        EXPECT_TRUE(count == kOldCount || count == kOldCount + kFolderCount) << count;

        // The next opening completes or removes what was staged.
        ASSERT_EQ(Drive({"open"}), 0);
        EXPECT_FALSE(AnyStagedSet([](const fs::path&) { return true; }));
        EXPECT_EQ(std::stoi(Sql("SELECT COUNT(*) FROM SoundDatabase;")), count);

        const std::string rows = Sql("SELECT UUID, Name FROM SoundDatabase;");
        std::size_t start = 0;
        int checked = 0;
        while (start < rows.size()) {
            const std::size_t end = rows.find('\n', start);
            const std::string line = rows.substr(start, end - start);
            start = end + 1;
            // Base64 text contains no bar, so the first one always ends the UUID column, whatever
            // the name holds.
            const std::size_t bar = line.find('|');
            ASSERT_NE(bar, std::string::npos);
            const Uuid uuid = Base64TextToUuid(line.substr(0, bar));
            ZarnProtocolMessage::ObjectInfo info;
            // The file must exist at the path derived from the row's UUID and carry the same name
            // and id, which catches a missing file as well as a swapped one.
            ASSERT_TRUE(StoredFile::ReadObjectInfo(Stored(uuid), info)) << line;
            EXPECT_EQ(info.name(), line.substr(bar + 1));
            EXPECT_EQ(info.uuid(), uuid.ToBuffer());
            ++checked;
        }
        EXPECT_EQ(checked, count);
        // With just the old rows present, a file for a new id would belong to no row, so each of
        // the 3000 final paths must be empty.
        if (count == kOldCount) {
            for (int i = 0; i < kFolderCount; ++i)
                ASSERT_FALSE(fs::exists(Stored(MakeUuid(100000 + i)))) << i;
        }
    }

    DatabaseTestFolder mFolder;
};

TEST_F(SoundLibraryDriverKillTest, AKillDuringTheCopiesLeavesTheOldRowsAndNoNewFile)
{
    // The hundred-and-first staged file, in its group folder.
    const std::string group = std::to_string(100 / StagedFileSet::kFilesPerGroup);
    // File names count from zero, so the file named 100 appears while nearly all of the folder is
    // still to be copied.
    const bool killed = ImportAndKillWhen([&] {
        return AnyStagedSet([&](const fs::path& set) { return fs::exists(set / group / "100"); });
    });
    EXPECT_TRUE(killed);
    CheckLibrary();
}

TEST_F(SoundLibraryDriverKillTest, AKillAtTheCommitLeavesEitherStateWhole)
{
    // The manifest is written before the flush of the staged files; the
    // commit follows the flush and grows the write-ahead log.
    std::uintmax_t logSize = 0;
    // The condition works in two stages: wait for the manifest, then wait for the log to grow
    // beyond the size noted at that moment.
    bool manifest = false;
    const fs::path log = Database().string() + "-wal";
    const auto size = [&log] {
        std::error_code error;
        const std::uintmax_t bytes = fs::file_size(log, error);
        // A log that doesn't exist yet counts as 0 bytes, so its first bytes already register as
        // growth.
        return error ? 0 : bytes;
    };
    const bool killed = ImportAndKillWhen([&] {
        if (!manifest) {
            manifest = AnyStagedSet([](const fs::path& set) { return fs::exists(set / "manifest"); });
            // Renewed on each poll until the manifest is seen, so log writes from before that
            // point aren't taken for the commit.
            logSize = size();
            return false;
        }
        return size() > logSize;
    });
    EXPECT_TRUE(killed);
    CheckLibrary();
}

TEST_F(SoundLibraryDriverKillTest, AKillDuringTheFinalRenamesIsCompletedAtTheNextOpening)
{
    const Uuid first = MakeUuid(100000);
    const Uuid last = MakeUuid(100000 + kFolderCount / 2);
    // Watches the first record and the middle one, 101500, so the kill doesn't depend on which is
    // renamed earlier. Either file at its final path shows that the renames have begun.
    const bool killed = ImportAndKillWhen([&] { return fs::exists(Stored(first)) || fs::exists(Stored(last)); });
    EXPECT_TRUE(killed);
    CheckLibrary();
}

// The uninterrupted case: it shows that the full count is reached without a kill, and that a
// rebuild afterwards yields the same 3005 rows with matching files.
TEST_F(SoundLibraryDriverKillTest, AnImportThatEndsAddsEveryRecordWithItsFile)
{
    ASSERT_EQ(Drive({"import-folder", Source().string()}), 0);
    EXPECT_EQ(std::stoi(Sql("SELECT COUNT(*) FROM SoundDatabase;")), kOldCount + kFolderCount);
    CheckLibrary();
    ASSERT_EQ(Drive({"rebuild"}), 0);
    EXPECT_EQ(std::stoi(Sql("SELECT COUNT(*) FROM SoundDatabase;")), kOldCount + kFolderCount);
    CheckLibrary();
}

} // namespace

} // namespace Quorvane
