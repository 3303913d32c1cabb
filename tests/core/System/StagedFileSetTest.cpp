/*
 * Tests sets of files that are staged in a folder aside and then put in place together. Files are
 * added with Open or Write, Prepare leaves them on disk with a manifest, and Complete moves them
 * to their targets; a set discarded or destroyed before that leaves the targets untouched. Recover
 * finishes or removes what a dead process left behind, asking a callback whether a prepared set
 * was committed. The fixture gives each test its own temporary folder for staging and targets, and
 * forked children stand in for killed processes.
 */
#include "System/StagedFileSet.h"

#include "core/System/FileSizeLimit.h"
#include "core/System/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

using Testing::FileSizeLimit;
using Testing::ReadText;
using Testing::WriteText;
namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path)
{
    // Zeroed so that a failed stat yields mode 0 and not leftover memory.
    struct stat status {};
    ::stat(path.c_str(), &status);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
    return status.st_mode & 07777;
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    // With the error code, opening a missing folder gives an empty range instead of an exception.
    // An empty result therefore means that the folder is empty or absent.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs `stages` in a child process that then ends at once, without any
// destructor: what a process killed at that point leaves on disk.
void RunAndDie(const std::function<void()>& stages)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        stages();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child, so a crash inside `stages` fails the test. Results of
    // single steps do not come back from the child; the tests judge them by what is on disk.
    ASSERT_TRUE(WIFEXITED(status));
}

class StagedFileSetTest : public testing::Test {
protected:
    fs::path Staging() const { return mFolder.Path() / "Staging"; }
    fs::path Target(const std::string& name) const { return mFolder.Path() / "Data" / name; }

    Testing::TemporaryFolder mFolder;
};

TEST_F(StagedFileSetTest, NothingIsVisibleBeforeCompleteAndEverythingAfter)
{
    WriteText(Target("old"), "old content");
    ::chmod(Target("old").c_str(), 0640);
    // The mask belongs to the whole process, so it is put back below. With 022 a new file gets
    // 0666 less 022, that is 0644, whatever mask the tests were started with.
    const mode_t mask = ::umask(022);
    {
        StagedFileSet set(Staging());
        EXPECT_TRUE(StagedFileSet::IsSetId(set.GetId()));
        StagedFileSet::File* streamed = set.Open(Target("deep/new"));
        ASSERT_NE(streamed, nullptr);
        ASSERT_TRUE(streamed->Write("first "));
        ASSERT_TRUE(streamed->Write("second", 6));
        // Both writes count, with 6 bytes each.
        EXPECT_EQ(streamed->Tell(), 12);
        ASSERT_TRUE(set.Write(Target("old"), "new content"));

        // Before Prepare not even the missing parent folder may appear. After Prepare only the
        // file itself is checked, which leaves open whether its folder exists by then.
        EXPECT_FALSE(fs::exists(Target("deep")));
        EXPECT_EQ(ReadText(Target("old")), "old content");
        ASSERT_TRUE(set.Prepare());
        // A prepared set has a manifest beside numbered group folders, and these hold numbered
        // files. Two files fit into group "0".
        EXPECT_EQ(Names(set.GetFolder()), (std::set<std::string>{"0", "manifest"}));
        EXPECT_EQ(Names(set.GetFolder() / "0"), (std::set<std::string>{"0", "1"}));
        EXPECT_FALSE(fs::exists(Target("deep/new")));
        EXPECT_EQ(ReadText(Target("old")), "old content");
        // Nothing can be added once the set is prepared. This refusal does not fail the set:
        // Complete still succeeds below.
        EXPECT_EQ(set.Open(Target("late")), nullptr);

        ASSERT_TRUE(set.Complete());
    }
    ::umask(mask);
    EXPECT_EQ(ReadText(Target("deep/new")), "first second");
    EXPECT_EQ(ModeOf(Target("deep/new")), 0644u);
    EXPECT_EQ(ReadText(Target("old")), "new content");
    EXPECT_EQ(ModeOf(Target("old")), 0640u);
    EXPECT_TRUE(Names(Staging()).empty());
    // Target("") ends in a slash, which parent_path() takes off, leaving the data folder itself.
    // The exact list also shows that no helper files stay beside the targets.
    EXPECT_EQ(Names(Target("").parent_path()), (std::set<std::string>{"deep", "old"}));
}

TEST_F(StagedFileSetTest, TargetsSpreadOverFoldersKeepTheirModesWhicheverFolderCameBefore)
{
    // Targets going back and forth between folders, into a missing folder
    // and back, replacing files of different modes.
    WriteText(Target("a/kept"), "old");
    ::chmod(Target("a/kept").c_str(), 0600);
    WriteText(Target("b/script"), "old");
    ::chmod(Target("b/script").c_str(), 0755);
    const mode_t mask = ::umask(022);
    struct Step {
        const char* target;
        const char* content;
        mode_t mode;
    };
    // The folders come in the order a, b, a, missing, b, and the kept modes 0755 and 0600
    // alternate with the 0644 of new files. Anything wrongly carried over from the target before
    // would show as a wrong mode or place.
    const Step steps[] = {
        {"a/new", "a new", 0644},
        {"b/script", "b script", 0755},
        {"a/kept", "a kept", 0600},
        {"missing/deeper/new", "missing new", 0644},
        {"b/new", "b new", 0644},
    };
    {
        StagedFileSet set(Staging());
        for (const Step& step : steps)
            ASSERT_TRUE(set.Write(Target(step.target), step.content)) << step.target;
        ASSERT_TRUE(set.Prepare());
        EXPECT_EQ(ReadText(Target("a/kept")), "old");
        ASSERT_TRUE(set.Complete());
    }
    ::umask(mask);
    for (const Step& step : steps) {
        EXPECT_EQ(ReadText(Target(step.target)), step.content) << step.target;
        EXPECT_EQ(ModeOf(Target(step.target)), step.mode) << step.target;
    }
    EXPECT_TRUE(Names(Staging()).empty());
}

TEST_F(StagedFileSetTest, ADiscardedSetLeavesTheTargetsAsTheyWere)
{
    WriteText(Target("old"), "old content");
    // The second round drops a set that already has its manifest, so being prepared alone must not
    // bring the files into place.
    for (const bool prepared : {false, true}) {
        StagedFileSet set(Staging());
        ASSERT_TRUE(set.Write(Target("old"), "new"));
        ASSERT_TRUE(set.Write(Target("new"), "new"));
        if (prepared) {
            ASSERT_TRUE(set.Prepare());
        }
        // The destructor discards.
    }
    EXPECT_EQ(ReadText(Target("old")), "old content");
    EXPECT_FALSE(fs::exists(Target("new")));
    EXPECT_TRUE(Names(Staging()).empty());
}

TEST_F(StagedFileSetTest, AFailedWriteIsReportedAndFailsTheWholeSet)
{
    WriteText(Target("old"), "old content");
    StagedFileSet set(Staging());
    ASSERT_TRUE(set.Write(Target("small"), "fits"));
    StagedFileSet::File* big = set.Open(Target("old"));
    ASSERT_NE(big, nullptr);
    testing::internal::CaptureStderr();
    bool written = true;
    {
        // The block confines the limit to this one write, so that Prepare fails because of the
        // failure the set remembers and not because of a limit on its own writing.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.Applied());
        written = big->Write(std::string(4096, 'x'));
    }
    const bool prepared = set.Prepare();
    const bool completed = set.Complete();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_TRUE(big->HasFailed());
    // The failure sticks: a file that has failed refuses even these four bytes.
    EXPECT_FALSE(big->Write("more"));
    EXPECT_TRUE(set.HasFailed());
    EXPECT_FALSE(prepared);
    // rfind with position 0 can only match at the start, so this checks for the prefix.
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    EXPECT_FALSE(completed);
    // Called directly because the checks below run while the set is still alive. "small" was
    // staged without an error and still must not appear.
    set.Discard();
    EXPECT_EQ(ReadText(Target("old")), "old content");
    EXPECT_FALSE(fs::exists(Target("small")));
    EXPECT_TRUE(Names(Staging()).empty());
}

TEST_F(StagedFileSetTest, TargetsThatCannotBeStagedAreRefused)
{
    WriteText(mFolder.Path() / "plain-file", "x");
    struct Case {
        const char* name;
        std::vector<fs::path> targets;  // the last one is refused
        bool skip;
    };
    // The case needs a /dev/shm on another device than the temporary folder. Where it is missing
    // or shares the device, the target would not be on another file system, and the case is
    // skipped.
    const bool otherDevice = fs::is_directory("/dev/shm") && [] {
        struct stat shm {};
        struct stat tmp {};
        return ::stat("/dev/shm", &shm) == 0 && ::stat(fs::temp_directory_path().c_str(), &tmp) == 0
            && shm.st_dev != tmp.st_dev;
    }();
    // The duplicate is spelt "x/../a" although no folder x exists, so the set has to compare
    // normalised paths and not their text.
    const Case cases[] = {
        {"the same target twice", {Target("a"), Target("x/../a")}, false},
        {"below a plain file", {mFolder.Path() / "plain-file" / "child"}, false},
        {"a folder path", {Target("folder/")}, false},
        {"a line break in the name", {Target("two\nlines")}, false},
        {"another file system", {fs::path("/dev/shm") / ("staged-" + std::to_string(::getpid()))}, !otherDevice},
    };
    for (const Case& c : cases) {
        if (c.skip)
            continue;
        StagedFileSet set(Staging());
        // Opens every target but the last. For a single target the loop does not run, and adding
        // to i instead of subtracting from size() avoids an unsigned wrap on an empty list.
        for (size_t i = 0; i + 1 < c.targets.size(); ++i)
            ASSERT_NE(set.Open(c.targets[i]), nullptr) << c.name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(set.Open(c.targets.back()), nullptr) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("ERROR: ", 0), 0u) << c.name;
        // One refused target fails the whole set, even in the first case, where a valid file was
        // opened before it.
        EXPECT_TRUE(set.HasFailed()) << c.name;
        EXPECT_FALSE(set.Prepare()) << c.name;
    }
    EXPECT_TRUE(Names(Staging()).empty());
    EXPECT_FALSE(fs::exists(Target("a")));
}

// A process killed between the stages: recovery completes a set that was
// prepared and committed (also when some of its files were in place already)
// and removes every other set.
TEST_F(StagedFileSetTest, RecoveryCompletesCommittedSetsAndRemovesTheRest)
{
    enum class Stage { Writing, Prepared, PartlyInPlace };
    struct Case {
        const char* name;
        Stage stage;
        bool committed;
        bool completed;
    };
    // In the first row the callback would answer "committed", yet the set must go: it was never
    // prepared, and the check of `asked` shows that Recover does not even put the question.
    const Case cases[] = {
        {"killed while writing", Stage::Writing, true, false},
        {"prepared, not committed", Stage::Prepared, false, false},
        {"prepared and committed", Stage::Prepared, true, true},
        {"committed, one file in place", Stage::PartlyInPlace, true, true},
    };
    for (const Case& c : cases) {
        WriteText(Target("a"), "old a");
        // A completed case leaves both targets behind, so each round starts again with an old "a"
        // and no "b".
        fs::remove(Target("b"));
        RunAndDie([&] {
            // Never deleted, because a local set would be discarded by its destructor when the
            // lambda returns, leaving nothing to recover.
            auto* set = new StagedFileSet(Staging());
            set->Write(Target("a"), "new a");
            StagedFileSet::File* b = set->Open(Target("b"));
            // The content is split over two writes so that the first case dies with "b" half
            // written.
            b->Write("new ");
            if (c.stage == Stage::Writing)
                return;
            b->Write("b");
            set->Prepare();
            // Moves the first staged file, "a", by hand, like a Complete that was cut short.
            // Recover then meets a manifest entry whose staged file is gone and must still finish
            // "b".
            if (c.stage == Stage::PartlyInPlace)
                fs::rename(set->GetFolder() / "0" / "0", Target("a"));
        });
        ASSERT_EQ(Names(Staging()).size(), 1u) << c.name;
        // The child made the id in its own memory, so the parent learns it from the folder name.
        const std::string id = *Names(Staging()).begin();
        std::vector<std::string> asked;
        std::vector<std::string> completed;
        EXPECT_TRUE(StagedFileSet::Recover(
            Staging(),
            [&](const std::string& set) {
                asked.push_back(set);
                return c.committed;
            },
            &completed))
            << c.name;
        EXPECT_TRUE(Names(Staging()).empty()) << c.name;
        EXPECT_EQ(asked, c.stage == Stage::Writing ? std::vector<std::string>{} : std::vector<std::string>{id})
            << c.name;
        EXPECT_EQ(completed, c.completed ? std::vector<std::string>{id} : std::vector<std::string>{}) << c.name;
        EXPECT_EQ(ReadText(Target("a")), c.completed ? "new a" : "old a") << c.name;
        EXPECT_EQ(fs::exists(Target("b")), c.completed) << c.name;
        if (c.completed) {
            EXPECT_EQ(ReadText(Target("b")), "new b") << c.name;
        }
    }
}

// Sets of more files than a group folder holds, completed at once and after
// a kill; and a set whose files lie directly in its folder, as sets were
// staged before group folders.
TEST_F(StagedFileSetTest, SetsOfSeveralGroupsAndUngroupedSetsArePutInPlace)
{
    // Two full groups and 3 files more, which gives the folders "0", "1" and "2" with 3 files in
    // the last.
    const size_t count = 2 * StagedFileSet::kFilesPerGroup + 3;
    // Spreads neighbouring files over five folders: number 7 becomes "2/file7".
    const auto name = [](size_t i) { return std::to_string(i % 5) + "/file" + std::to_string(i); };
    const auto content = [](size_t i) { return "content " + std::to_string(i); };
    // A failed ASSERT_EQ leaves only this lambda, at the first wrong file; the test itself goes
    // on.
    const auto check = [&](const char* what) {
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(ReadText(Target(name(i))), content(i)) << what << " " << i;
        EXPECT_TRUE(Names(Staging()).empty()) << what;
    };
    {
        StagedFileSet set(Staging());
        for (size_t i = 0; i < count; ++i)
            ASSERT_TRUE(set.Write(Target(name(i)), content(i))) << i;
        ASSERT_TRUE(set.Prepare());
        EXPECT_EQ(Names(set.GetFolder()), (std::set<std::string>{"0", "1", "2", "manifest"}));
        EXPECT_EQ(Names(set.GetFolder() / "2").size(), 3u);
        ASSERT_TRUE(set.Complete());
    }
    check("completed");

    // Removes the targets of the first round, which would otherwise let the next check pass
    // without any recovery.
    fs::remove_all(Target(""));
    RunAndDie([&] {
        auto* set = new StagedFileSet(Staging());
        for (size_t i = 0; i < count; ++i)
            set->Write(Target(name(i)), content(i));
        set->Prepare();
    });
    EXPECT_TRUE(StagedFileSet::Recover(Staging(), [](const std::string&) { return true; }, nullptr));
    check("recovered");

    // Ungrouped: the files "0", "1", ... beside the manifest.
    fs::remove_all(Target(""));
    // Recover only takes folders whose name is a set id, and 32 lowercase hexadecimal digits form
    // one.
    const std::string id(32, 'a');
    std::string manifest = "quorvane staged files 1\n";
    for (size_t i = 0; i < count; ++i) {
        const std::string target = Target(name(i)).string();
        // Each line holds the target's length in bytes, a space and the target, so "/t/0/file0"
        // would give "10 /t/0/file0". The order of the lines matches the numbers of the staged
        // files.
        manifest += std::to_string(target.size()) + " " + target + "\n";
        WriteText(Staging() / id / std::to_string(i), content(i));
    }
    WriteText(Staging() / id / "manifest", manifest);
    std::vector<std::string> completed;
    EXPECT_TRUE(StagedFileSet::Recover(Staging(), [](const std::string&) { return true; }, &completed));
    EXPECT_EQ(completed, std::vector<std::string>{id});
    check("ungrouped");
}

TEST_F(StagedFileSetTest, RecoveryLeavesOtherEntriesAloneAndNeedsNoFolder)
{
    // The staging folder does not exist yet, which counts as success with nothing to do.
    EXPECT_TRUE(StagedFileSet::Recover(Staging(), [](const std::string&) { return true; }, nullptr));
    WriteText(Staging() / "notes.txt", "kept");
    fs::create_directories(Staging() / "not-a-set");
    // The callback agrees to everything, so these entries survive only because their names are not
    // set ids.
    EXPECT_TRUE(StagedFileSet::Recover(Staging(), [](const std::string&) { return true; }, nullptr));
    EXPECT_EQ(Names(Staging()), (std::set<std::string>{"not-a-set", "notes.txt"}));
    // Refused for its capital letters, the next one for having 16 digits instead of 32.
    EXPECT_FALSE(StagedFileSet::IsSetId("0123456789ABCDEF0123456789abcdef"));
    EXPECT_FALSE(StagedFileSet::IsSetId("0123456789abcdef"));
}

} // namespace
} // namespace Quorvane
