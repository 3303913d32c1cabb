/*
 * Checks the file system service by sending it requests and comparing both the reply and the state
 * left on disk. The fixture builds a data root, an updater root and an outside folder in a
 * sandbox, and small helpers turn plain arguments into requests for a shared service. Restarts and
 * the settings write go through replaceable seams, so tests can watch them without touching the
 * machine. A second, parameterized fixture adds a link leading out of the root and runs the same
 * operations on paths that must be refused.
 */
#include "rpcz/Server/FileSystemServiceImpl.h"

#include "Engine/Context/Context.h"
#include "System/FileSystem.h"
#include "System/SystemUtil.h"
#include "core/System/SandboxTest.h"
#include "rpcz/Server/HeldSystemRestart.h"
#include "rpcz/Server/SystemUpdateRestart.h"
#include "rpcz/Server/Utf8Text.h"
#include "rpcz/Server/ReplyCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

namespace fs = std::filesystem;
using namespace ZarnProtocolMessage;
using Testing::Call;
using Testing::ReadText;
using Testing::WriteText;

// Runs the trigger as it stands and notes when the restart is asked for.
class RecordingRestart : public SystemUpdateRestart {
public:
    // Nothing is held back here: the trigger's own result is returned, and only RestartAfterReply
    // adds to the count. A test can therefore tell a refused update by the count staying at 0.
    bool RunTriggerHoldingRestart(const std::function<bool()>& trigger) override { return trigger(); }
    void RestartAfterReply() override
    {
        ++restarts;
        repliedBeforeRestart = replied && replied();
    }
    std::function<bool()> replied;
    int restarts = 0;
    bool repliedBeforeRestart = false;
};

// The FileSystem instance, the machine request handler and the boot lines are shared by the whole
// process, not owned by the fixture. SetUp puts the root in a known state, and TearDown resets
// what tests may have installed.
class FileSystemServiceImplTest : public Testing::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        mFiles = FileSystem::GetInstance();
        mFiles->SetRootPath("");
        // The roots are read back after SetRootPath, so the paths the tests build follow whatever
        // the file system actually resolved.
        mRoot = mFiles->GetRootPath();
        mUpdater = mFiles->GetUpdaterRootPath();
        fs::create_directories(mRoot + "/Internal");
        fs::create_directories(mRoot + "/External");
        fs::create_directories(mUpdater);
        mOutside = mSandbox / "outside";
        // This single file is the bait for the refusal tests: its text and the folder's listing
        // show whether any request got through.
        WriteText(mOutside + "/secret", "secret");
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStderr();
        // Product functions set by a test capture that test's locals by reference, so they must
        // not stay installed for the next test.
        mFiles->SetProductFunctions({});
        SystemUtil::SetMachineRequestHandler(nullptr);
        SystemUtil::SetBootLines("", "");
        SandboxTest::TearDown();
    }

    FileSystemServiceImpl::Seams RecordingSeams()
    {
        FileSystemServiceImpl::Seams seams;
        // Only the restart seam is filled in. The seam keeps a pointer to mRestart, so a service
        // built from it must not be used after the fixture is gone.
        seams.updateRestart = &mRestart;
        return seams;
    }

    QueryResult Write(const std::string& path, std::uint64_t offset, const std::string& bytes)
    {
        WriteFileRequest request;
        request.set_file_path(path);
        request.set_file_offset_bytes(offset);
        request.set_buffer(bytes);
        return Call(mService, &FileSystemServiceImpl::WriteFile, request).result();
    }
    // Returns the whole response, not just the result, because a failed read must also be shown to
    // carry no bytes.
    ReadFileResponse Read(const std::string& path, std::uint64_t offset, std::uint64_t count)
    {
        ReadFileRequest request;
        request.set_file_path(path);
        request.set_file_offset_bytes(offset);
        request.set_read_bytes(count);
        return Call(mService, &FileSystemServiceImpl::ReadFile, request);
    }
    GetFileListResponse List(const std::string& path, bool recurse)
    {
        GetFileListRequest request;
        request.set_folder_path(path);
        request.set_recurse_directories(recurse);
        return Call(mService, &FileSystemServiceImpl::GetFileList, request);
    }
    QueryResult Delete(const std::string& path, bool recursive)
    {
        DeleteFileRequest request;
        request.set_file_path(path);
        request.set_recursive(recursive);
        return Call(mService, &FileSystemServiceImpl::DeleteFile, request).result();
    }
    StartSystemUpdateResponse StartUpdate(FileSystemServiceImpl& service, const std::string& path)
    {
        StartSystemUpdateRequest request;
        request.set_updater_path(path);
        return Call(service, &FileSystemServiceImpl::StartSystemUpdate, request);
    }
    // The boot configuration starts with its initramfs line commented out. An accepted update is
    // expected to remove the leading '#', which makes the change visible in the file.
    void PrepareBootFiles()
    {
        SystemUtil::SetBootLines("initramfs scriptexecute.img", "kernel=\"kernel.img\"");
        WriteText(Real(SystemPaths::kBootConfig), "#initramfs scriptexecute.img\n");
    }

    FileSystem* mFiles = nullptr;
    std::string mRoot;
    std::string mUpdater;
    std::string mOutside;
    RecordingRestart mRestart;
    // Members are constructed in declaration order, so mRestart has to stay above mService, whose
    // initializer takes its address. Destruction runs the other way, so the service goes first.
    FileSystemServiceImpl mService{RecordingSeams()};
};

TEST_F(FileSystemServiceImplTest, RootPathsAreTheDataRootAndItsExternalFolder)
{
    GetRootPathRequest request;
    const auto root = Call(mService, &FileSystemServiceImpl::GetRootPath, request);
    EXPECT_EQ(root.result(), RESULT_OK);
    EXPECT_EQ(root.root_path(), mRoot);
    const auto external = Call(mService, &FileSystemServiceImpl::GetExternalRootPath, request);
    EXPECT_EQ(external.result(), RESULT_OK);
    EXPECT_EQ(external.root_path(), mRoot + "/External");

    // A root spelled with a trailing "/./" must come back in the plain form, otherwise clients
    // would build paths on two spellings of one folder. The setting is then put back because the
    // instance outlives the test.
    mFiles->SetRootPath(mRoot + "/./");
    EXPECT_EQ(Call(mService, &FileSystemServiceImpl::GetRootPath, request).root_path(), mRoot);
    mFiles->SetRootPath("");
}

TEST_F(FileSystemServiceImplTest, WritesAndReadsAtSixtyFourBitOffsets)
{
    const std::string file = mRoot + "/Internal/Folder/file.bin";
    EXPECT_EQ(Write(file, 0, "0123456789"), RESULT_OK);  // parent folder created
    EXPECT_EQ(Write(file, 0, "ab"), RESULT_OK);          // no truncation
    EXPECT_EQ(ReadText(file), "ab23456789");
    // The file holds 10 bytes, so writing at 12 skips two positions and the size becomes 12 + 2 =
    // 14.
    EXPECT_EQ(Write(file, 12, "xy"), RESULT_OK);
    EXPECT_EQ(fs::file_size(file), 14u);

    auto read = Read(file, 2, 4);
    EXPECT_EQ(read.result(), RESULT_OK);
    EXPECT_EQ(read.buffer(), "2345");
    // Only 14 - 10 = 4 bytes remain for a request of 5. The reply is an error with an empty
    // buffer, not the 4 bytes, so a client never has to handle partial data.
    read = Read(file, 10, 5);  // past the end: a short read fails
    EXPECT_EQ(read.result(), RESULT_FILE_IO_ERROR);
    EXPECT_TRUE(read.buffer().empty());

    // Beyond 4 GiB: a 32-bit offset would have written at 1.
    const std::uint64_t large = (std::uint64_t{1} << 32) + 1;
    // The offset is 4294967297 and one byte is written there, so the size must be 4294967298.
    // Reading the byte back at the same offset checks that the read path keeps all 64 bits as
    // well.
    EXPECT_EQ(Write(mRoot + "/Internal/sparse", large, "z"), RESULT_OK);
    EXPECT_EQ(fs::file_size(mRoot + "/Internal/sparse"), large + 1);
    EXPECT_EQ(Read(mRoot + "/Internal/sparse", large, 1).buffer(), "z");
}

TEST_F(FileSystemServiceImplTest, RefusesOffsetsAndCountsBeyondTheSignedRange)
{
    const std::string file = mRoot + "/Internal/file";
    WriteText(file, "abc");
    // The maximum is converted to unsigned before 1 is added; adding in the signed type would
    // overflow. The result is 2^63, the first value that a signed 64-bit offset cannot hold.
    const std::uint64_t beyond = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    for (const std::uint64_t offset : {beyond, beyond + 1, std::numeric_limits<std::uint64_t>::max()}) {
        EXPECT_EQ(Write(file, offset, "x"), RESULT_FILE_IO_ERROR) << offset;
        EXPECT_EQ(Read(file, offset, 1).result(), RESULT_FILE_IO_ERROR) << offset;
        // The count is checked as well as the offset: a valid start of 0 does not make an
        // unrepresentable length acceptable.
        EXPECT_EQ(Read(file, 0, offset).result(), RESULT_FILE_IO_ERROR) << offset;
    }
    EXPECT_EQ(Read(file, 0, FileSystemServiceImpl::kMaxReadBytes + 1).result(), RESULT_FILE_IO_ERROR);
    // The refused writes must leave the contents alone, and the ordinary read after them shows
    // that the service still answers normally.
    EXPECT_EQ(ReadText(file), "abc");
    EXPECT_EQ(Read(file, 0, 3).buffer(), "abc");  // the sentinel
}

TEST_F(FileSystemServiceImplTest, ListsNodesDepthFirstWithTheirFullPaths)
{
    // A missing folder and a plain file are both errors, while an empty folder is a success with
    // no nodes. Callers therefore have to look at the result code, since the node count is 0 in
    // all three cases.
    EXPECT_EQ(List(mRoot + "/Internal/missing", false).result(), RESULT_FILE_IO_ERROR);
    WriteText(mRoot + "/Internal/plain", "1234");
    auto listing = List(mRoot + "/Internal/plain", false);
    EXPECT_EQ(listing.result(), RESULT_FILE_IO_ERROR);
    EXPECT_EQ(listing.file_node_size(), 0);
    fs::create_directories(mRoot + "/Internal/Empty");
    listing = List(mRoot + "/Internal/Empty", true);
    EXPECT_EQ(listing.result(), RESULT_OK);
    EXPECT_EQ(listing.file_node_size(), 0);

    const std::string top = mRoot + "/Internal/Tree";
    WriteText(top + "/Sub/leaf.txt", "12345");
    listing = List(top, true);
    ASSERT_EQ(listing.result(), RESULT_OK);
    ASSERT_EQ(listing.file_node_size(), 1);
    // The tree is nested, not flat: the top level holds only Sub, and leaf.txt hangs beneath it.
    // Each name is the full path from the root, not the last component.
    const auto& sub = listing.file_node(0);
    EXPECT_EQ(sub.name(), top + "/Sub");
    EXPECT_TRUE(sub.is_folder());
    ASSERT_EQ(sub.child_node_size(), 1);
    EXPECT_EQ(sub.child_node(0).name(), top + "/Sub/leaf.txt");
    EXPECT_FALSE(sub.child_node(0).is_folder());
    EXPECT_EQ(sub.child_node(0).size_bytes(), 5);
    // Without recursion the subfolder itself is still listed, but its child list is empty even
    // though it contains a file.
    EXPECT_EQ(List(top, false).file_node(0).child_node_size(), 0);
}

TEST_F(FileSystemServiceImplTest, FileNamesThatAreNotUtf8StillListAsValidText)
{
    const std::string folder = mRoot + "/Internal/Odd";
    // The lone byte 0xE9 followed by '.' is not a valid UTF-8 sequence, though the file system
    // accepts it in a name. Text fields in the response must be valid UTF-8, so the name cannot be
    // passed through unchanged.
    WriteText(folder + "/caf\xE9.txt", "x");
    WriteText(folder + "/fine.txt", "y");
    const auto listing = List(folder, false);  // Call parses the whole response
    ASSERT_EQ(listing.result(), RESULT_OK);
    std::vector<std::string> names;
    for (const auto& node : listing.file_node()) {
        EXPECT_TRUE(IsValidUtf8(node.name()));
        names.push_back(node.name());
    }
    // Directory iteration has no guaranteed order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    // The bad byte is replaced by EF BF BD, the UTF-8 form of U+FFFD. The listed name is then no
    // longer the name on disk, while fine.txt passes unchanged.
    EXPECT_EQ(names, (std::vector<std::string>{folder + "/caf\xEF\xBF\xBD.txt", folder + "/fine.txt"}));
}

TEST_F(FileSystemServiceImplTest, DeletesAndSizesAnswerTheirFailureCodes)
{
    WriteText(mRoot + "/Internal/Full/a", "abc");
    WriteText(mRoot + "/Internal/Full/Deep/b", "de");
    // A folder that still has contents is refused unless the request is recursive, and the refusal
    // must not have removed some of the files on the way.
    EXPECT_EQ(Delete(mRoot + "/Internal/Full", false), RESULT_FILE_IO_ERROR);
    EXPECT_TRUE(fs::exists(mRoot + "/Internal/Full/a"));

    GetFolderSizeRequest folder;
    folder.set_folder_path(mRoot + "/Internal/Full");
    folder.set_recurse(true);
    auto folderSize = Call(mService, &FileSystemServiceImpl::GetFolderSize, folder);
    EXPECT_EQ(folderSize.result(), RESULT_OK);
    // The total includes the nested folder: 3 bytes in a plus 2 bytes in Deep/b.
    EXPECT_EQ(folderSize.used_bytes(), 5u);
    // Asking for a folder size on a file, or for a file size on a folder, is a failure with 0
    // bytes, so the number means something only together with RESULT_OK.
    folder.set_folder_path(mRoot + "/Internal/Full/a");
    folderSize = Call(mService, &FileSystemServiceImpl::GetFolderSize, folder);
    EXPECT_EQ(folderSize.result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(folderSize.used_bytes(), 0u);

    GetFileSizeRequest file;
    file.set_file_path(mRoot + "/Internal/Full/a");
    EXPECT_EQ(Call(mService, &FileSystemServiceImpl::GetFileSize, file).used_bytes(), 3u);
    file.set_file_path(mRoot + "/Internal/Full");
    const auto fileSize = Call(mService, &FileSystemServiceImpl::GetFileSize, file);
    EXPECT_EQ(fileSize.result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(fileSize.used_bytes(), 0u);

    EXPECT_EQ(Delete(mRoot + "/Internal/Full", true), RESULT_OK);
    EXPECT_FALSE(fs::exists(mRoot + "/Internal/Full"));
    EXPECT_EQ(Call(mService, &FileSystemServiceImpl::Synchronize, SynchronizeRequest()).result(), RESULT_OK);
}

TEST_F(FileSystemServiceImplTest, ProductOperationsAnswerGenericFailureWithoutAProduct)
{
    EXPECT_EQ(Call(mService, &FileSystemServiceImpl::GetCalibrationData, GetCalibrationDataRequest()).result(),
              RESULT_GENERIC_FAILURE);
    SetCalibrationDataRequest set;
    set.set_calibration_data("cal");
    EXPECT_EQ(Call(mService, &FileSystemServiceImpl::SetCalibrationData, set).result(), RESULT_GENERIC_FAILURE);

    // The setter and the getter share this string by reference, so the value read back proves that
    // the bytes went through both hooks.
    std::string stored;
    FileSystem::ProductFunctions product;
    product.getCalibrationData = [&](std::string& bytes) { bytes = stored; return true; };
    product.setCalibrationData = [&](const std::string& bytes) { stored = bytes; return true; };
    // The hook's return value decides the result. A false return becomes a failure and is not
    // reported as zero free space with RESULT_OK.
    product.getAvailableUserStorageSpace = [](std::uint64_t& bytes) { bytes = 0; return false; };  // shutting down
    mFiles->SetProductFunctions(product);
    EXPECT_EQ(Call(mService, &FileSystemServiceImpl::SetCalibrationData, set).result(), RESULT_OK);
    const auto calibration = Call(mService, &FileSystemServiceImpl::GetCalibrationData, GetCalibrationDataRequest());
    EXPECT_EQ(calibration.result(), RESULT_OK);
    EXPECT_EQ(calibration.calibration_data(), "cal");
    const auto space =
        Call(mService, &FileSystemServiceImpl::GetAvailableUserStorageSpace, GetAvailableUserStorageSpaceRequest());
    EXPECT_EQ(space.result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(space.available_space_bytes(), 0u);
}

TEST_F(FileSystemServiceImplTest, WritesTheGlobalSettingsUnderTheReadLockOnceTheFifoIsDrained)
{
    EXPECT_EQ(Call(mService, &FileSystemServiceImpl::WriteGlobalSettings, WriteGlobalSettingsRequest()).result(),
              RESULT_GENERIC_FAILURE);  // no engine context on this thread

    Context context;
    Context::ScopedInstall install(&context);
    // The seam captures this flag by reference, so changing it later alters the outcome for the
    // service that has already been built.
    bool written = true;
    int calls = 0;
    FileSystemServiceImpl::Seams seams = RecordingSeams();
    seams.writeGlobalSettings = [&] {
        ++calls;
        // The lock has to be held while the settings are being written. The check after both calls
        // shows that it is released again, on the failed write as well as the successful one.
        EXPECT_TRUE(context.GetObjectTreeLock().IsLockedByCurrentThread());
        return written;
    };
    FileSystemServiceImpl service(seams);
    EXPECT_EQ(Call(service, &FileSystemServiceImpl::WriteGlobalSettings, WriteGlobalSettingsRequest()).result(),
              RESULT_OK);
    written = false;
    EXPECT_EQ(Call(service, &FileSystemServiceImpl::WriteGlobalSettings, WriteGlobalSettingsRequest()).result(),
              RESULT_FILE_IO_ERROR);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(context.GetObjectTreeLock().IsLockedByCurrentThread());
}

TEST_F(FileSystemServiceImplTest, TheUpdateRoadAnswersARefusedUpdateAsAFailure)
{
    EXPECT_EQ(Delete("/Updater/CurrentUpdater", true), RESULT_FILE_IO_ERROR);  // not there yet
    // "/Updater" is a prefix that the service maps to the real updater root, as the later ReadText
    // on mUpdater shows.
    EXPECT_EQ(Write("/Updater/CurrentUpdater/package.bin", 0, "chunk-1 "), RESULT_OK);
    // The first chunk is 8 bytes long, counting its trailing space, so offset 8 appends the second
    // directly behind it. Packages are uploaded this way, piece by piece.
    EXPECT_EQ(Write("/Updater/CurrentUpdater/package.bin", 8, "chunk-2"), RESULT_OK);
    EXPECT_EQ(ReadText(mUpdater + "/CurrentUpdater/package.bin"), "chunk-1 chunk-2");

    PrepareBootFiles();
    const auto refused = StartUpdate(mService, "/Updater/CurrentUpdater");  // no install.info
    EXPECT_EQ(refused.result(), RESULT_GENERIC_FAILURE);
    // The reply names the missing file, so the client can tell the user why the update was
    // refused. No restart may be requested in that case.
    EXPECT_NE(refused.result_string().find("install.info"), std::string::npos) << refused.result_string();
    EXPECT_EQ(mRestart.restarts, 0);

    EXPECT_EQ(Delete("/Updater/CurrentUpdater", true), RESULT_OK);
    EXPECT_FALSE(fs::exists(mUpdater + "/CurrentUpdater"));
}

TEST_F(FileSystemServiceImplTest, AnAcceptedUpdateIsAnsweredBeforeTheInstrumentRestarts)
{
    PrepareBootFiles();
    WriteText(mUpdater + "/CurrentUpdater/install.info", "VERSION 2.1.0\nTIME_EST 75 Seconds\n");

    std::vector<SystemUtil::MachineRequest> restarts;
    std::shared_ptr<Testing::CapturedAnswer> answer = std::make_shared<Testing::CapturedAnswer>();
    // Starts at -1 so that a restart function that never ran is distinguishable from one that ran
    // before any reply, which would leave 0.
    int sendsAtRestart = -1;
    // With a delay of zero the restart has already been carried out when StartSystemUpdate
    // returns. The function records the number of replies sent at that moment, which is how the
    // order is proved.
    HeldSystemRestart held(std::chrono::milliseconds(0), [&](SystemUtil::MachineRequest request) {
        restarts.push_back(request);
        sendsAtRestart = answer->sends;
    });
    FileSystemServiceImpl::Seams seams;
    seams.updateRestart = &held;
    FileSystemServiceImpl service(seams);

    StartSystemUpdateRequest request;
    request.set_updater_path("/Updater/CurrentUpdater");
    ::testing::internal::CaptureStdout();
    // The service is called directly with a capturing channel instead of through Call, because the
    // restart function needs to see the send count while the request is still being handled.
    service.StartSystemUpdate(request, rpcz::reply<StartSystemUpdateResponse>(new Testing::CapturingChannel(answer)));
    ::testing::internal::GetCapturedStdout();

    ASSERT_EQ(answer->sends, 1);
    StartSystemUpdateResponse response;
    ASSERT_TRUE(response.ParseFromString(answer->payload));
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(response.result_string(), "Installing version 2.1.0");
    EXPECT_EQ(restarts, std::vector<SystemUtil::MachineRequest>{SystemUtil::MachineRequest::kReboot});
    EXPECT_EQ(sendsAtRestart, 1) << "the reply goes out before the restart";
    // The line prepared with a leading '#' is now active, so the next boot picks up the installer
    // image.
    EXPECT_EQ(ReadText(Real(SystemPaths::kBootConfig)), "initramfs scriptexecute.img\n");
    EXPECT_NE(ReadText(SystemPaths::GetRequestRecordFile()).find("reboot"), std::string::npos);
}

TEST_F(FileSystemServiceImplTest, ARootItselfIsListedButNeverWrittenReadOrDeleted)
{
    // The updater root is tried both by its real path and by its client prefix, since both
    // spellings must be recognised as a root. Listing is allowed; even a recursive delete is not.
    for (const std::string& root : {mRoot, mUpdater, std::string("/Updater")}) {
        EXPECT_EQ(List(root, false).result(), RESULT_OK) << root;
        EXPECT_EQ(Write(root, 0, "x"), RESULT_FILE_IO_ERROR) << root;
        EXPECT_EQ(Read(root, 0, 1).result(), RESULT_FILE_IO_ERROR) << root;
        EXPECT_EQ(Delete(root, true), RESULT_FILE_IO_ERROR) << root;
        GetFileSizeRequest file;
        file.set_file_path(root);
        EXPECT_EQ(Call(mService, &FileSystemServiceImpl::GetFileSize, file).result(), RESULT_GENERIC_FAILURE) << root;
    }
    EXPECT_TRUE(fs::is_directory(mRoot + "/Internal"));
    EXPECT_TRUE(fs::is_directory(mUpdater));
}

// ---- hostile paths ----------------------------------------------------------

struct HostilePath {
    // Becomes the suffix of the generated test name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    // A function is used because the parameters are created before any fixture runs, when the
    // sandbox paths are not known yet.
    std::function<std::string(const std::string& root, const std::string& outside)> make;
};

class FileSystemServiceHostilePathTest : public FileSystemServiceImplTest,
                                         public ::testing::WithParamInterface<HostilePath> {
protected:
    void SetUp() override
    {
        FileSystemServiceImplTest::SetUp();
        // The base SetUp must run first, as it fills in both paths. The link lies inside the root
        // but points outside it, so comparing path text alone would accept it.
        fs::create_directory_symlink(mOutside, mRoot + "/Internal/escape");
        mPath = GetParam().make(mRoot, mOutside);
    }
    // Comparing the full listing catches a newly created file as well as a deleted one, and
    // reading the text catches an overwrite.
    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(ReadText(mOutside + "/secret"), "secret");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mOutside))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"secret"});
        EXPECT_TRUE(fs::exists(mRoot + "/Internal"));
    }
    std::string mPath;
};

TEST_P(FileSystemServiceHostilePathTest, EveryMethodRefusesThePath)
{
    auto listing = List(mPath, true);
    EXPECT_EQ(listing.result(), RESULT_FILE_IO_ERROR);
    EXPECT_EQ(listing.file_node_size(), 0);
    EXPECT_EQ(Write(mPath, 0, "overwritten"), RESULT_FILE_IO_ERROR);
    // Appending a component covers writes that would create a file below the refused path, where
    // the target itself does not exist yet.
    EXPECT_EQ(Write(mPath + "/new", 0, "new"), RESULT_FILE_IO_ERROR);
    const auto read = Read(mPath, 0, 6);
    EXPECT_EQ(read.result(), RESULT_FILE_IO_ERROR);
    EXPECT_TRUE(read.buffer().empty());
    EXPECT_EQ(Delete(mPath, true), RESULT_FILE_IO_ERROR);
    GetFileSizeRequest file;
    file.set_file_path(mPath);
    // The size requests and the update start answer RESULT_GENERIC_FAILURE, unlike the list, read,
    // write and delete requests, which answer RESULT_FILE_IO_ERROR.
    EXPECT_EQ(Call(mService, &FileSystemServiceImpl::GetFileSize, file).result(), RESULT_GENERIC_FAILURE);
    GetFolderSizeRequest folder;
    folder.set_folder_path(mPath);
    folder.set_recurse(true);
    EXPECT_EQ(Call(mService, &FileSystemServiceImpl::GetFolderSize, folder).result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(StartUpdate(mService, mPath).result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(mRestart.restarts, 0);
    ExpectOutsideUntouched();

    // The sentinel.
    WriteText(mRoot + "/Internal/sentinel", "ok");
    // Refusals alone would also pass if the service rejected everything, so one ordinary path has
    // to succeed in the same setup.
    EXPECT_EQ(Read(mRoot + "/Internal/sentinel", 0, 2).buffer(), "ok");
}

// DotDot starts inside the root, but its two parent steps end beside it. NulByte gives the length
// 36 explicitly, because building a std::string from the literal alone would stop at the zero
// byte; a C call would see only "/Internal/x" while the full string climbs out. The last argument
// turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileSystemServiceHostilePathTest,
    ::testing::Values(
        HostilePath{"Empty", [](auto&, auto&) { return std::string(); }},
        HostilePath{"DotDot", [](auto& root, auto&) { return root + "/Internal/../../outside/secret"; }},
        HostilePath{"AbsoluteOutside", [](auto&, auto& outside) { return outside + "/secret"; }},
        HostilePath{"LinkLeadingOut", [](auto& root, auto&) { return root + "/Internal/escape/secret"; }},
        HostilePath{"NulByte", [](auto& root, auto&) { return root + std::string("/Internal/x\0/../../../outside/secret", 36); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Quorvane
