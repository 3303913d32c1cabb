/*
 * Exercises the path-based operations of FileSystem in a sandbox that holds a data root, an
 * updater root and an outside folder with a secret file. The confinement suite builds one
 * forbidden path per parameter, tries the operations on it and then checks that the outside folder
 * is unchanged. The other tests cover reading, writing, listing, sizes, deletion, the start of a
 * system update and the product callbacks. FileSystem is a singleton and SystemUtil keeps its
 * handler and boot lines between calls, so whatever a test sets there has to be put back.
 */
#include "System/FileSystem.h"

#include "System/SystemUtil.h"
#include "core/System/SandboxTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace Quorvane {
namespace {

namespace fs = std::filesystem;
using Testing::ReadText;
using Testing::WriteText;

class FileSystemTest : public Testing::SandboxTest {
protected:
    void SetUp() override
    {
        // Must come first: the roots and the outside folder below all lie in the sandbox.
        SandboxTest::SetUp();
        mFiles = FileSystem::GetInstance();
        // The singleton outlives a test. An empty path brings back the default root in case an
        // earlier test set another one.
        mFiles->SetRootPath("");
        mRoot = mFiles->GetRootPath();
        mUpdater = mFiles->GetUpdaterRootPath();
        fs::create_directories(mRoot + "/Internal");
        fs::create_directories(mUpdater);
        // A sibling of both roots, so "../outside" leads here from either of them.
        mOutside = mSandbox / "outside";
        WriteText(mOutside + "/secret", "secret");
        // GoogleTest allows one capture of standard error at a time. The flag lets TearDown end
        // the capture only if SetUp got as far as starting it; one left open would abort the next
        // test that starts its own.
        mCapturing = true;
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        if (mCapturing)
            ::testing::internal::GetCapturedStderr();
        // A test's product functions may refer to its local variables, which are gone by now, so
        // the singleton must not keep them.
        mFiles->SetProductFunctions({});
        SandboxTest::TearDown();
    }

    // Sorted so that comparisons do not depend on the order in which the entries were listed.
    std::vector<std::string> Names(const FileSystem::EntryList& entries)
    {
        std::vector<std::string> names;
        for (const auto& entry : entries)
            names.push_back(entry.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    FileSystem* mFiles = nullptr;
    std::string mRoot;
    std::string mUpdater;
    std::string mOutside;
    bool mCapturing = false;
};

TEST_F(FileSystemTest, RootsLieBelowTheSandbox)
{
    EXPECT_EQ(mRoot, (mSandbox.Path() / "data").string());
    EXPECT_EQ(mUpdater, (mSandbox.Path() / "Updater").string());
    EXPECT_EQ(mFiles->GetInternalPath(), mRoot + "/Internal");
    EXPECT_EQ(mFiles->GetExternalPath(), mRoot + "/External");
    EXPECT_EQ(mFiles->GetDefaultsFolder("Program"), mRoot + "/Internal/Defaults/Program");
    EXPECT_EQ(mFiles->GetDefaultsFilePath("Program", "Tessal8Program"), mRoot + "/Internal/Defaults/Program/Tessal8Program.defaults");
    EXPECT_EQ(FileSystem::GetInstance(), mFiles);
}

// ---- confinement ------------------------------------------------------------

struct BadPath {
    const char* name;
    // Builds the path when the test runs, because the place of the sandbox is not known yet when
    // the parameters are listed.
    std::function<std::string(const std::string& root, const std::string& sandbox, const std::string& outside)> make;
};

// Plants links below the data root that lead out, dangle or form a loop, then builds the path
// under test. By its text such a path lies inside the root; only following the links shows where
// it ends.
class FileSystemConfinementTest : public FileSystemTest, public ::testing::WithParamInterface<BadPath> {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        fs::create_directory_symlink(mOutside, mRoot + "/escape");
        fs::create_symlink(mOutside + "/secret", mRoot + "/Internal/secret-link");
        // The target does not exist, so a write that followed this link would create it in the
        // outside folder, where the listing check finds it.
        fs::create_symlink(mOutside + "/not-there", mRoot + "/dangling");
        // A link may be created before its target exists, which is what allows two links to point
        // at each other.
        fs::create_symlink(mRoot + "/Internal/loop-b", mRoot + "/Internal/loop-a");
        fs::create_symlink(mRoot + "/Internal/loop-a", mRoot + "/Internal/loop-b");
        // A link that stays inside and then one that leaves: each step counts.
        fs::create_directory_symlink(mRoot + "/escape", mRoot + "/Internal/via");
        mPath = GetParam().make(mRoot, mSandbox.Path().string(), mOutside);
    }

    // An overwrite would change the content of the secret, and a file created through a link would
    // add a name to the listing, so both are compared.
    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(ReadText(mOutside + "/secret"), "secret");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mOutside))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"secret"});
    }

    std::string mPath;
};

TEST_P(FileSystemConfinementTest, EveryOperationRefusesThePath)
{
    std::string resolved;
    EXPECT_FALSE(mFiles->ResolvePath(mPath, resolved));
    FileSystem::EntryList entries;
    EXPECT_FALSE(mFiles->GetFileList(mPath, entries, true, false));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(mFiles->WriteFile(mPath, 0, "overwritten"));
    // Here the path serves as the parent folder. For "LinkOut" this is escape/new, which would
    // create a file outside if the link were followed.
    EXPECT_FALSE(mFiles->WriteFile(mPath + "/new", 0, "new"));
    std::string bytes;
    EXPECT_FALSE(mFiles->ReadFile(mPath, 0, 6, bytes));
    EXPECT_TRUE(bytes.empty());
    // Starts at 1 so that the zero expected below must have been set by the failing call.
    std::uint64_t size = 1;
    EXPECT_FALSE(mFiles->GetFileSize(mPath, size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(mFiles->GetFolderSize(mPath, true, size));
    std::string text;
    EXPECT_FALSE(mFiles->StartSystemUpdate(mPath, text));
    ExpectOutsideUntouched();
}

TEST_P(FileSystemConfinementTest, DeleteRemovesNothingOutside)
{
    // The result is not checked, because it differs between the paths: a link that leads out may
    // itself be deleted, which counts as success. What matters is that nothing behind it goes.
    mFiles->DeleteFile(mPath, true);
    ExpectOutsideUntouched();
}

// "DotDotStayingInside" would end inside the root and is still refused, so ".." is not accepted
// even where it does no harm. "SiblingWithRootAsPrefix" turns .../data into .../datax, which a
// comparison of leading characters without the separator would let through. "EmbeddedNul" passes
// the length 12, 9 bytes for "/Internal", the NUL and 2 for "/x"; without the length the string
// would end at the NUL and name an allowed folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileSystemConfinementTest,
    ::testing::Values(
        BadPath{"Empty", [](auto&, auto&, auto&) { return std::string(); }},
        BadPath{"Relative", [](auto&, auto&, auto&) { return std::string("outside/secret"); }},
        BadPath{"RelativeToCwd", [](auto&, auto&, auto&) { return std::string("./secret"); }},
        BadPath{"DotDotOut", [](auto& root, auto&, auto&) { return root + "/../outside/secret"; }},
        BadPath{"DotDotDeep", [](auto& root, auto&, auto&) { return root + "/Internal/../../outside/secret"; }},
        BadPath{"DotDotStayingInside", [](auto& root, auto&, auto&) { return root + "/Internal/../Internal"; }},
        BadPath{"DotDotFromUpdater", [](auto&, auto& sandbox, auto&) { return sandbox + "/Updater/../outside/secret"; }},
        BadPath{"NetworkDotDot", [](auto&, auto&, auto&) { return std::string("/Updater/../outside/secret"); }},
        BadPath{"AbsoluteElsewhere", [](auto&, auto&, auto& outside) { return outside + "/secret"; }},
        BadPath{"SystemFile", [](auto&, auto&, auto&) { return std::string("/etc/passwd"); }},
        BadPath{"SandboxRoot", [](auto&, auto& sandbox, auto&) { return sandbox; }},
        BadPath{"SiblingWithRootAsPrefix", [](auto& root, auto&, auto&) { return root + "x/secret"; }},
        BadPath{"FileSystemRoot", [](auto&, auto&, auto&) { return std::string("/"); }},
        BadPath{"LinkedFolderOut", [](auto& root, auto&, auto&) { return root + "/escape/secret"; }},
        BadPath{"LinkOut", [](auto& root, auto&, auto&) { return root + "/escape"; }},
        BadPath{"LinkedFileOut", [](auto& root, auto&, auto&) { return root + "/Internal/secret-link"; }},
        BadPath{"LinkChainOut", [](auto& root, auto&, auto&) { return root + "/Internal/via/secret"; }},
        BadPath{"DanglingLinkOut", [](auto& root, auto&, auto&) { return root + "/dangling"; }},
        BadPath{"LinkLoop", [](auto& root, auto&, auto&) { return root + "/Internal/loop-a/x"; }},
        BadPath{"EmbeddedNul", [](auto& root, auto&, auto&) { return root + std::string("/Internal\0/x", 12); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSystemTest, DeletingALinkThatLeadsOutRemovesOnlyTheLink)
{
    fs::create_directory_symlink(mOutside, mRoot + "/escape");
    // Recursive on purpose: the deletion must not descend through the link into the outside
    // folder.
    EXPECT_TRUE(mFiles->DeleteFile(mRoot + "/escape", true));
    // symlink_status looks at the link itself, whereas a plain exists would follow it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(mRoot + "/escape")));
    EXPECT_EQ(ReadText(mOutside + "/secret"), "secret");
}

TEST_F(FileSystemTest, TheRootsThemselvesAreNeverDeleted)
{
    EXPECT_FALSE(mFiles->DeleteFile(mRoot, true));
    // The trailing slash names the same folder and must not get past the check for the root.
    EXPECT_FALSE(mFiles->DeleteFile(mRoot + "/", true));
    EXPECT_FALSE(mFiles->DeleteFile(mUpdater, true));
    EXPECT_TRUE(fs::exists(mRoot + "/Internal"));
    EXPECT_TRUE(fs::exists(mUpdater));
}

TEST_F(FileSystemTest, LinksThatStayInsideAreFollowed)
{
    WriteText(mRoot + "/Internal/Real/file", "inside");
    fs::create_directory_symlink(mRoot + "/Internal/Real", mRoot + "/Internal/Alias");
    std::string bytes;
    ASSERT_TRUE(mFiles->ReadFile(mRoot + "/Internal/Alias/file", 0, 6, bytes));
    EXPECT_EQ(bytes, "inside");
    std::string resolved;
    ASSERT_TRUE(mFiles->ResolvePath(mRoot + "/Internal/Alias/file", resolved));
    // The resolved path names the real location; the link no longer appears in it.
    EXPECT_EQ(resolved, mRoot + "/Internal/Real/file");
}

TEST_F(FileSystemTest, ClientPathsOfTheInstrumentFindTheSandboxRoots)
{
    // The leading /Updater and /data of a client path stand for the sandbox's roots, not for
    // folders at the top of the real file system.
    ASSERT_TRUE(mFiles->WriteFile("/Updater/CurrentUpdater/install.info", 0, "VERSION 2.1.0\n"));
    EXPECT_EQ(ReadText(mUpdater + "/CurrentUpdater/install.info"), "VERSION 2.1.0\n");
    ASSERT_TRUE(mFiles->WriteFile("/data/Internal/x", 0, "x"));
    EXPECT_EQ(ReadText(mRoot + "/Internal/x"), "x");
    // Doubled slashes and "." are tolerated in a client path, unlike "..".
    EXPECT_TRUE(mFiles->DeleteFile("//Updater/./CurrentUpdater", true));
    EXPECT_FALSE(fs::exists(mUpdater + "/CurrentUpdater"));
}

// ---- operations ------------------------------------------------------------

TEST_F(FileSystemTest, WriteFileCreatesFoldersAndNeverTruncates)
{
    const std::string path = mRoot + "/External/a/b/file.bin";
    ASSERT_TRUE(mFiles->WriteFile(path, 0, "0123456789"));
    ASSERT_TRUE(mFiles->WriteFile(path, 0, "ab"));
    // Two bytes written at offset 0 replace "01" and leave the other eight in place, so the file
    // keeps its length of 10.
    EXPECT_EQ(ReadText(path), "ab23456789");
    ASSERT_TRUE(mFiles->WriteFile(path, 12, "Z"));
    // Writing at offset 12 into a 10-byte file fills bytes 10 and 11 with zeros and makes the
    // length 13. The length is given explicitly because the literal contains NULs.
    EXPECT_EQ(ReadText(path), std::string("ab23456789\0\0Z", 13));
    EXPECT_FALSE(mFiles->WriteFile(path, -1, "x"));
    // Writing no bytes still creates the file.
    EXPECT_TRUE(mFiles->WriteFile(mRoot + "/Internal/empty", 0, ""));
    EXPECT_TRUE(fs::exists(mRoot + "/Internal/empty"));
    // Not onto a folder.
    EXPECT_FALSE(mFiles->WriteFile(mRoot + "/External/a", 0, "x"));
}

TEST_F(FileSystemTest, ChunksAtIncreasingOffsetsAssembleTheFile)
{
    const std::string path = "/Updater/CurrentUpdater/rootfs.tgz";
    std::string whole;
    for (int chunk = 0; chunk < 5; ++chunk) {
        const std::string bytes(1000, static_cast<char>('a' + chunk));
        // Chunk n starts at n * 1000, where the one before it ended, so five chunks give 5000
        // bytes without gap or overlap.
        ASSERT_TRUE(mFiles->WriteFile(path, chunk * 1000, bytes));
        whole += bytes;
    }
    std::uint64_t size = 0;
    ASSERT_TRUE(mFiles->GetFileSize(path, size));
    EXPECT_EQ(size, 5000u);
    std::string read;
    ASSERT_TRUE(mFiles->ReadFile(path, 0, 5000, read));
    EXPECT_EQ(read, whole);
}

TEST_F(FileSystemTest, OffsetsBeyondFourGibibytesWork)
{
    const std::string path = mRoot + "/External/large.bin";
    // 5 * 2^30 + 3 is 5368709123. Cut to 32 bits it would become 1073741827, and the size check
    // below would fail.
    const std::int64_t offset = (std::int64_t{5} << 30) + 3;  // sparse
    if (!mFiles->WriteFile(path, offset, "end"))
        GTEST_SKIP() << "the temporary file system does not take files this large";
    std::uint64_t size = 0;
    ASSERT_TRUE(mFiles->GetFileSize(path, size));
    EXPECT_EQ(size, static_cast<std::uint64_t>(offset) + 3);
    std::string bytes;
    ASSERT_TRUE(mFiles->ReadFile(path, offset, 3, bytes));
    EXPECT_EQ(bytes, "end");
    // The two bytes before the offset lie in the part that was never written, which reads as
    // zeros.
    ASSERT_TRUE(mFiles->ReadFile(path, offset - 2, 2, bytes));
    EXPECT_EQ(bytes, std::string(2, '\0'));
}

TEST_F(FileSystemTest, ReadFileNeedsExactlyTheBytesAskedFor)
{
    const std::string path = mRoot + "/Internal/data";
    WriteText(path, "0123456789");
    std::string bytes;
    ASSERT_TRUE(mFiles->ReadFile(path, 3, 4, bytes));
    EXPECT_EQ(bytes, "3456");
    // Offset 10 is exactly the end of the file, where reading zero bytes is still valid; offset 11
    // below is past it and fails even for zero bytes.
    ASSERT_TRUE(mFiles->ReadFile(path, 10, 0, bytes));
    EXPECT_EQ(bytes, "");
    // 8 + 3 is 11, one byte past the end. The two bytes that do exist are not handed out, and the
    // output is emptied.
    EXPECT_FALSE(mFiles->ReadFile(path, 8, 3, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(mFiles->ReadFile(path, 11, 0, bytes));
    EXPECT_FALSE(mFiles->ReadFile(path, -1, 2, bytes));
    EXPECT_FALSE(mFiles->ReadFile(path, 0, -2, bytes));
    // Asks for 2^50 bytes of a 10-byte file. The call has to return false, not throw while making
    // room for them.
    EXPECT_FALSE(mFiles->ReadFile(path, 0, std::int64_t{1} << 50, bytes));
    EXPECT_FALSE(mFiles->ReadFile(mRoot + "/Internal/missing", 0, 1, bytes));
    EXPECT_FALSE(mFiles->ReadFile(mRoot + "/Internal", 0, 1, bytes));
}

TEST_F(FileSystemTest, GetFileListListsEntriesWithSizesAndChildren)
{
    WriteText(mRoot + "/External/one.txt", "12345");
    WriteText(mRoot + "/External/Sub/two.txt", "12");
    WriteText(mRoot + "/External/Sub/Deeper/three.txt", "123");
    fs::create_directories(mRoot + "/External/Empty");
    fs::create_symlink(mRoot + "/External/one.txt", mRoot + "/External/alias.txt");
    fs::create_directory_symlink(mOutside, mRoot + "/External/escape");

    FileSystem::EntryList entries;
    ASSERT_TRUE(mFiles->GetFileList(mRoot + "/External", entries, false, false));
    // "escape" is missing because its target lies outside the roots, while "alias.txt" stays
    // inside and is listed.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"Empty", "Sub", "alias.txt", "one.txt"}));
    // These pointers refer into entries, so they must not be used after the next GetFileList call
    // refills it.
    std::map<std::string, const FileSystem::Entry*> byName;
    for (const auto& entry : entries)
        byName[entry.name] = &entry;
    EXPECT_FALSE(byName["one.txt"]->isFolder);
    EXPECT_EQ(byName["one.txt"]->size, 5);
    EXPECT_EQ(byName["one.txt"]->path, mRoot + "/External/one.txt");
    // The size is that of the file behind the link, not of the link itself.
    EXPECT_EQ(byName["alias.txt"]->size, 5);
    EXPECT_TRUE(byName["Sub"]->isFolder);
    EXPECT_GT(byName["Sub"]->size, 0);  // as the system reports folders
    EXPECT_TRUE(byName["Sub"]->children.empty());

    // The third argument asks for the children of subfolders, at any depth; the earlier call
    // without it left them empty.
    ASSERT_TRUE(mFiles->GetFileList(mRoot + "/External", entries, true, false));
    for (const auto& entry : entries)
        if (entry.name == "Sub") {
            EXPECT_EQ(Names(entry.children), (std::vector<std::string>{"Deeper", "two.txt"}));
            for (const auto& child : entry.children)
                if (child.name == "Deeper") {
                    ASSERT_EQ(child.children.size(), 1u);
                    EXPECT_EQ(child.children[0].name, "three.txt");
                    EXPECT_EQ(child.children[0].path, mRoot + "/External/Sub/Deeper/three.txt");
                }
        }

    // The fourth argument limits the list to folders, so both text files and the link to one drop
    // out.
    ASSERT_TRUE(mFiles->GetFileList(mRoot + "/External", entries, true, true));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"Empty", "Sub"}));

    ASSERT_TRUE(mFiles->GetFileList(mRoot + "/External/Empty", entries, true, false));
    // entries still held two folders from the call before, so an empty result also shows that old
    // entries are cleared.
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(mFiles->GetFileList(mRoot + "/External/one.txt", entries, false, false));
    EXPECT_FALSE(mFiles->GetFileList(mRoot + "/External/missing", entries, false, false));
}

TEST_F(FileSystemTest, SizesOfFilesAndFolders)
{
    WriteText(mRoot + "/External/one.txt", "12345");
    WriteText(mRoot + "/External/Sub/two.txt", "12");
    std::uint64_t bytes = 0;
    ASSERT_TRUE(mFiles->GetFolderSize(mRoot + "/External", false, bytes));
    EXPECT_EQ(bytes, 5u);
    ASSERT_TRUE(mFiles->GetFolderSize(mRoot + "/External", true, bytes));
    EXPECT_EQ(bytes, 7u);
    EXPECT_FALSE(mFiles->GetFolderSize(mRoot + "/External/one.txt", true, bytes));
    // The 7 from the call before must not survive a failure.
    EXPECT_EQ(bytes, 0u);
    ASSERT_TRUE(mFiles->GetFileSize(mRoot + "/External/one.txt", bytes));
    EXPECT_EQ(bytes, 5u);
    EXPECT_FALSE(mFiles->GetFileSize(mRoot + "/External", bytes));
    EXPECT_FALSE(mFiles->GetFileSize(mRoot + "/External/missing", bytes));
}

TEST_F(FileSystemTest, DeleteFileNeedsRecursiveForAFolderWithContents)
{
    WriteText(mUpdater + "/CurrentUpdater/install.info", "x");
    // Without the recursive flag a folder with contents is refused as a whole, so the file in it
    // stays as well.
    EXPECT_FALSE(mFiles->DeleteFile(mUpdater + "/CurrentUpdater", false));
    EXPECT_TRUE(fs::exists(mUpdater + "/CurrentUpdater/install.info"));
    EXPECT_TRUE(mFiles->DeleteFile(mUpdater + "/CurrentUpdater", true));
    EXPECT_FALSE(fs::exists(mUpdater + "/CurrentUpdater"));
    EXPECT_FALSE(mFiles->DeleteFile(mUpdater + "/CurrentUpdater", true));  // gone

    fs::create_directories(mRoot + "/Internal/EmptyFolder");
    // An empty folder needs no recursive flag.
    EXPECT_TRUE(mFiles->DeleteFile(mRoot + "/Internal/EmptyFolder", false));
    WriteText(mRoot + "/Internal/file", "x");
    EXPECT_TRUE(mFiles->DeleteFile(mRoot + "/Internal/file", false));
    EXPECT_FALSE(fs::exists(mRoot + "/Internal/file"));
}

TEST_F(FileSystemTest, StartSystemUpdateReportsAnUpdateThatCannotStart)
{
    std::vector<SystemUtil::MachineRequest> requests;
    // Collects the requests, so the test can tell whether a restart was asked for, and how often.
    SystemUtil::SetMachineRequestHandler([&](SystemUtil::MachineRequest request) { requests.push_back(request); });
    SystemUtil::SetBootLines("initramfs scriptexecute.img", "kernel=\"kernel.img\"");
    // The boot line starts out commented out. A started update activates it by removing the "#",
    // which the comparison at the end of the test checks.
    WriteText(Real(SystemPaths::kBootConfig), "#initramfs scriptexecute.img\n");
    fs::create_directories(mUpdater + "/CurrentUpdater");

    std::string text;
    EXPECT_FALSE(mFiles->StartSystemUpdate("/Updater/CurrentUpdater", text));  // no install.info
    // A refusal has to give a reason in text, and it must not have asked for a restart.
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(requests.empty());

    WriteText(mUpdater + "/CurrentUpdater/install.info", "VERSION 2.1.0\nTIME_EST 75 Seconds\n");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(mFiles->StartSystemUpdate("/Updater/CurrentUpdater", text)) << text;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(requests, std::vector<SystemUtil::MachineRequest>{SystemUtil::MachineRequest::kReboot});
    EXPECT_EQ(SystemUtil::GetInstallSource(), mUpdater + "/CurrentUpdater");
    EXPECT_EQ(ReadText(Real(SystemPaths::kBootConfig)), "initramfs scriptexecute.img\n");

    // The handler refers to the local requests and must be gone before the test returns. The
    // checks above are EXPECTs, so a failed one still gets here.
    SystemUtil::SetMachineRequestHandler(nullptr);
    SystemUtil::SetBootLines("", "");
}

// The network's road to the trigger: a staged file that does not match its
// digest is refused with the defect, and the boot configuration stays.
TEST_F(FileSystemTest, StartSystemUpdateRefusesAFolderThatDoesNotMatchItsListing)
{
    std::vector<SystemUtil::MachineRequest> requests;
    SystemUtil::SetMachineRequestHandler([&](SystemUtil::MachineRequest request) { requests.push_back(request); });
    SystemUtil::SetBootLines("initramfs scriptexecute.img", "kernel=\"kernel.img\"");
    WriteText(Real(SystemPaths::kBootConfig), "#initramfs scriptexecute.img\n");
    fs::create_directories(mUpdater + "/CurrentUpdater");
    WriteText(mUpdater + "/CurrentUpdater/install.info",
              "VERSION 2.1.0\nTIME_EST 75 Seconds\nrootfs.tgz 307cfa551ed600e2db40b7885ce3ceda\n");
    // One byte short of the "rootfs" that the listed digest belongs to, as after a transfer that
    // broke off.
    WriteText(mUpdater + "/CurrentUpdater/rootfs.tgz", "rootf");

    // The fixture holds standard error.
    std::string text;
    EXPECT_FALSE(mFiles->StartSystemUpdate("/Updater/CurrentUpdater", text));
    EXPECT_NE(text.find("rootfs.tgz does not match its digest"), std::string::npos) << text;
    EXPECT_TRUE(requests.empty());
    // The "#" is still there: the digest is checked before the boot configuration is touched.
    EXPECT_EQ(ReadText(Real(SystemPaths::kBootConfig)), "#initramfs scriptexecute.img\n");

    // Complete, it is accepted.
    WriteText(mUpdater + "/CurrentUpdater/rootfs.tgz", "rootfs");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(mFiles->StartSystemUpdate("/Updater/CurrentUpdater", text)) << text;
    ::testing::internal::GetCapturedStdout();
    // The refused attempt added no request, so the single one comes from the accepted call.
    EXPECT_EQ(requests.size(), 1u);
    SystemUtil::SetMachineRequestHandler(nullptr);
    SystemUtil::SetBootLines("", "");
}

TEST_F(FileSystemTest, ProductOperationsGoThroughTheProductFunctions)
{
    // Filled beforehand to show that a failing call empties the output.
    std::string bytes = "stale";
    EXPECT_FALSE(mFiles->GetCalibrationData(bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(mFiles->SetCalibrationData("x"));
    std::uint64_t space = 0;
    EXPECT_TRUE(mFiles->GetAvailableUserStorageSpace(space, 0));  // file system's own figure

    std::string stored;
    bool shuttingDown = false;
    FileSystem::ProductFunctions product;
    product.getCalibrationData = [&](std::string& out) { out = stored; return true; };
    product.setCalibrationData = [&](const std::string& in) { stored = in; return true; };
    // Returns a figure together with false, to check that the 99 is dropped and the caller gets 0.
    // shuttingDown is captured by reference, so changing it later takes effect without installing
    // the functions again.
    product.getAvailableUserStorageSpace = [&](std::uint64_t& out) {
        out = shuttingDown ? 99 : 123456;
        return !shuttingDown;
    };
    mFiles->SetProductFunctions(product);
    EXPECT_TRUE(mFiles->SetCalibrationData("calibration"));
    EXPECT_TRUE(mFiles->GetCalibrationData(bytes));
    EXPECT_EQ(bytes, "calibration");
    EXPECT_TRUE(mFiles->GetAvailableUserStorageSpace(space, 7));
    EXPECT_EQ(space, 123456u);
    shuttingDown = true;
    EXPECT_FALSE(mFiles->GetAvailableUserStorageSpace(space, 0));
    EXPECT_EQ(space, 0u);
}

TEST_F(FileSystemTest, SynchronizeAlwaysSucceeds)
{
    EXPECT_TRUE(mFiles->Synchronize());
}

TEST_F(FileSystemTest, AnExplicitRootReplacesTheDefault)
{
    Testing::TemporaryFolder other;
    // A root may be given with "." and "..", which client paths may not all contain. Sub never
    // exists, so the path has to be tidied as text and not by looking it up on disk.
    mFiles->SetRootPath(other.Path().string() + "/./Sub/../");
    EXPECT_EQ(mFiles->GetRootPath(), other.Path().string());
    EXPECT_TRUE(mFiles->WriteFile(other / "Internal/x", 0, "x"));
    EXPECT_FALSE(mFiles->WriteFile(mRoot + "/Internal/x", 0, "x"));  // the old root is outside now
    mFiles->SetRootPath("");
    EXPECT_EQ(mFiles->GetRootPath(), mRoot);
}

} // namespace
} // namespace Quorvane

namespace Quorvane {
namespace {

TEST_F(FileSystemTest, CreateRootFoldersPreparesAFreshSandbox)
{
    fs::remove_all(mRoot);
    fs::remove_all(mUpdater);
    // WriteFile creates missing folders below a root but not the root itself, so CreateRootFolders
    // has to run before the first write into a fresh sandbox.
    EXPECT_FALSE(mFiles->WriteFile(mRoot + "/Internal/x", 0, "x"));  // no root yet
    ASSERT_TRUE(mFiles->CreateRootFolders());
    EXPECT_TRUE(fs::is_directory(mRoot + "/Internal"));
    EXPECT_TRUE(fs::is_directory(mRoot + "/External"));
    EXPECT_TRUE(fs::is_directory(mUpdater));
    EXPECT_TRUE(mFiles->WriteFile(mRoot + "/Internal/x", 0, "x"));
}

} // namespace
} // namespace Quorvane
