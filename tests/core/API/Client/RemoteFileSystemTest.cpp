// The remote file system: its requests and their three kinds of answers, the
// chunked transfers, MD5 and the check of an update folder.

#include <gtest/gtest.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "API/Client/ProgressUpdater.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "ClientTestSupport.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;
using Testing::JoinedClient;
using Testing::ScriptedServer;

// A folder of the test's own, removed at the end.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable string
        // of its own and not a literal.
        std::string pattern = (fs::temp_directory_path() / "client-files-XXXXXX").string();
        mPath = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder()
    {
        // With the error code the removal reports a failure instead of throwing, which a
        // destructor must not do.
        std::error_code error;
        fs::remove_all(mPath, error);
    }
    fs::path operator/(const std::string& name) const { return mPath / name; }
    const fs::path& Path() const { return mPath; }

private:
    fs::path mPath;
};

// Replaces the whole file, and binary mode keeps the bytes as given. The stream closes on return,
// so the code under test can read the file at once.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the same bytes on each run. By itself i * 131 repeats after 256 bytes; the added i / 7
// stretches that to 7 * 256 = 1792, so blocks put in the wrong place are more likely to show. Byte
// 7, for example, is (917 + 1) & 0xff = 150.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

std::string Uppercase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The digits are lowercase, the form the updater's digests must have. Each step writes two digits
// and a zero that the next step overwrites; the last zero lands at index 32, hence the 33
// characters.
std::string Hex(const unsigned char digest[16])
{
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// A remote file store of the scripted server: WriteFile, ReadFile,
// GetFileSize and DeleteFile over a map of paths.
class FileStore {
public:
    // The handlers hold their own shared pointers to the map and the mutex, not a pointer to this
    // object. They can therefore still run after the store is gone, which matters because the
    // fixture destroys the store before the server.
    explicit FileStore(ScriptedServer& server)
    {
        auto files = mFiles;
        auto mutex = mMutex;
        server.SetHandler("FileSystemService", "WriteFile", [files, mutex](const Testing::RecordedRequest& request) {
            const auto write = request.As<ZarnProtocolMessage::WriteFileRequest>();
            std::lock_guard<std::mutex> lock(*mutex);
            // The first chunk creates the entry, so a file for which no write arrives does not
            // exist here.
            std::string& file = (*files)[write.file_path()];
            // The file grows when a chunk ends past it and is not shortened otherwise: 4 bytes at
            // offset 8 of a 10-byte file make it 12 long. It must happen before replace, which
            // throws for an offset beyond the end.
            if (file.size() < write.file_offset_bytes() + write.buffer().size())
                file.resize(write.file_offset_bytes() + write.buffer().size());
            file.replace(write.file_offset_bytes(), write.buffer().size(), write.buffer());
            return ScriptedServer::Answer();
        });
        server.SetHandler("FileSystemService", "ReadFile", [files, mutex](const Testing::RecordedRequest& request) {
            const auto read = request.As<ZarnProtocolMessage::ReadFileRequest>();
            auto response = std::make_shared<ZarnProtocolMessage::ReadFileResponse>();
            std::lock_guard<std::mutex> lock(*mutex);
            const auto found = files->find(read.file_path());
            // A missing file is an answer with an error result, not a failed call. For a file that
            // exists, the offset check guards substr, which throws past the end; an offset equal
            // to the length gives an empty buffer, and a read across the end is cut short.
            if (found == files->end())
                response->set_result(ZarnProtocolMessage::RESULT_FILE_IO_ERROR);
            else if (read.file_offset_bytes() <= found->second.size())
                response->set_buffer(found->second.substr(read.file_offset_bytes(), read.read_bytes()));
            ScriptedServer::Answer answer;
            answer.response = response;
            return answer;
        });
        server.SetHandler("FileSystemService", "GetFileSize", [files, mutex](const Testing::RecordedRequest& request) {
            auto response = std::make_shared<ZarnProtocolMessage::GetFileSizeResponse>();
            std::lock_guard<std::mutex> lock(*mutex);
            const auto found = files->find(request.As<ZarnProtocolMessage::GetFileSizeRequest>().file_path());
            if (found == files->end())
                response->set_result(ZarnProtocolMessage::RESULT_FILE_IO_ERROR);
            else
                response->set_used_bytes(found->second.size());
            ScriptedServer::Answer answer;
            answer.response = response;
            return answer;
        });
        server.SetHandler("FileSystemService", "DeleteFile", [files, mutex](const Testing::RecordedRequest& request) {
            const std::string path = request.As<ZarnProtocolMessage::DeleteFileRequest>().file_path();
            std::lock_guard<std::mutex> lock(*mutex);
            // Deletes the path itself and whatever lies below it. The added slash keeps a
            // neighbour such as "/a/bc" when "/a/b" is deleted. The iterator comes from erase or
            // from next, since an erased one cannot be advanced.
            for (auto it = files->begin(); it != files->end();)
                it = it->first == path || it->first.rfind(path + "/", 0) == 0 ? files->erase(it) : std::next(it);
            return ScriptedServer::Answer();
        });
    }

    // Hands out a copy made under the lock, so a test can look through it while handlers change
    // the map.
    std::map<std::string, std::string> Files()
    {
        std::lock_guard<std::mutex> lock(*mMutex);
        return *mFiles;
    }
    // Places a file in the store directly, without a request, so the server's recorded requests
    // are not affected.
    void Put(const std::string& path, const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(*mMutex);
        (*mFiles)[path] = bytes;
    }

private:
    std::shared_ptr<std::map<std::string, std::string>> mFiles = std::make_shared<std::map<std::string, std::string>>();
    std::shared_ptr<std::mutex> mMutex = std::make_shared<std::mutex>();
};

// Keeps the reported fractions in order. The byte counters and the cancel flag are inherited, and
// a test sets totalBytes itself before a transfer whose fractions it checks.
class Progress : public ProgressUpdater {
public:
    void SetProgress(float fraction) override { fractions.push_back(fraction); }
    std::vector<float> fractions;
};

class RemoteFileSystemTest : public ::testing::Test {
protected:
    RemoteFileSystemTest() : store(joined.server) {}
    void SetUp() override { ASSERT_TRUE(joined.Join()); }

    // Fetches the file system from the client at each use; SetUp has joined by then.
    RemoteFileSystem& Files() { return *joined.client.GetFileSystem(); }
    // The size of each chunk written, in the order the server recorded them. It covers all writes
    // since the last ClearRequests, so a test with several uploads has to clear in between.
    std::vector<std::uint64_t> WriteLengths()
    {
        std::vector<std::uint64_t> lengths;
        for (const auto& request : joined.server.GetRequests("FileSystemService", "WriteFile"))
            lengths.push_back(request.As<ZarnProtocolMessage::WriteFileRequest>().buffer().size());
        return lengths;
    }

    // Must stay above store, whose constructor registers its handlers on this object's server:
    // members are built in the order of their declaration.
    JoinedClient joined;
    FileStore store;
    TemporaryFolder folder;
};

TEST_F(RemoteFileSystemTest, UploadsInChunksAroundTheChunkSize)
{
    constexpr std::size_t kChunk = RemoteFileSystem::kChunkSize;
    // Sizes on both sides of the chunk limit with the chunks expected for each. An exact multiple
    // must not be followed by an empty chunk, and size 0 sends none at all.
    const struct {
        std::size_t size;
        std::vector<std::uint64_t> chunks;
    } cases[] = {
        {0, {}},
        {1, {1}},
        {kChunk - 1, {kChunk - 1}},
        {kChunk, {kChunk}},
        {kChunk + 1, {kChunk, 1}},
        {2 * kChunk, {kChunk, kChunk}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Without this the chunks of the earlier cases would be counted again.
        joined.server.ClearRequests();
        const std::string bytes = Pattern(c.size);
        WriteFile(folder / "local", bytes);
        Progress progress;
        progress.totalBytes = c.size;
        // The size is part of the remote name, so content left by an earlier case cannot pass for
        // this one's.
        const Poco::Path remote("/User/file-" + std::to_string(c.size), Poco::Path::PATH_UNIX);
        ASSERT_TRUE(Files().UploadFile((folder / "local").string(), remote, &progress));
        EXPECT_EQ(WriteLengths(), c.chunks);
        if (c.size == 0) {
            EXPECT_EQ(store.Files().count("/User/file-0"), 0u) << "an empty file is not made";
        } else {
            EXPECT_EQ(store.Files().at("/User/file-" + std::to_string(c.size)), bytes);
        }
        EXPECT_EQ(progress.doneBytes.load(), c.size);
        // An empty upload need not report any fraction, and back() on an empty vector would be
        // undefined.
        if (!c.chunks.empty()) {
            EXPECT_FLOAT_EQ(progress.fractions.back(), 1.0f);
        }
    }
}

TEST_F(RemoteFileSystemTest, AnUploadRoundTripAndADownloadOverALongerLocalFile)
{
    // Three full chunks and a rest of 77 bytes, so a transfer takes four steps.
    const std::string bytes = Pattern(3 * RemoteFileSystem::kChunkSize + 77);
    WriteFile(folder / "up", bytes);
    const Poco::Path remote("/User/round trip.bin", Poco::Path::PATH_UNIX);
    ASSERT_TRUE(Files().UploadFile((folder / "up").string(), remote, nullptr));
    // The local file starts out 500 bytes longer than the download, so overwriting without cutting
    // it would leave some of the x characters at the end.
    WriteFile(folder / "down", std::string(bytes.size() + 500, 'x'));
    Progress progress;
    progress.totalBytes = bytes.size();
    ASSERT_TRUE(Files().DownloadFile((folder / "down").string(), remote, &progress));
    EXPECT_EQ(ReadFile(folder / "down"), bytes) << "byte for byte, the old tail gone";
    // Four reads for four chunks: the client needs no further, empty read to find the end of the
    // file.
    EXPECT_EQ(joined.server.CountRequests("FileSystemService", "ReadFile"), 4u);
    EXPECT_FALSE(Files().DownloadFile((folder / "down").string(), Poco::Path("/User/missing", Poco::Path::PATH_UNIX),
                                      nullptr));
}

TEST_F(RemoteFileSystemTest, ACancelledTransferStopsBeforeTheNextChunkAndSucceeds)
{
    WriteFile(folder / "up", Pattern(3 * RemoteFileSystem::kChunkSize));
    class Cancelling : public ProgressUpdater {
    public:
        // Asks for the cancel from inside the report on the first chunk. The upload sees the flag
        // before the second, so one chunk of three is sent.
        void SetProgress(float) override { cancelRequested = true; }
    } progress;
    // A cancelled upload still returns true. A caller that has to know whether the file is
    // complete must look at the cancel flag as well.
    ASSERT_TRUE(Files().UploadFile((folder / "up").string(), Poco::Path("/User/x", Poco::Path::PATH_UNIX), &progress));
    EXPECT_EQ(WriteLengths().size(), 1u);
}

TEST_F(RemoteFileSystemTest, FailuresOfTheTransfers)
{
    EXPECT_FALSE(Files().UploadFile((folder / "missing").string(), Poco::Path("/User/x", Poco::Path::PATH_UNIX), nullptr));
    // Long enough for two chunks, so that a client which carried on after the error would be
    // noticed by a second request.
    WriteFile(folder / "up", Pattern(RemoteFileSystem::kChunkSize + 5));
    joined.server.SetError("FileSystemService", "WriteFile", -6, "disk full");
    EXPECT_FALSE(Files().UploadFile((folder / "up").string(), Poco::Path("/User/x", Poco::Path::PATH_UNIX), nullptr));
    EXPECT_EQ(WriteLengths().size(), 1u) << "stops at the first failed chunk";
}

TEST_F(RemoteFileSystemTest, LengthsBeyondTheChunkedRangeAreRefusedBeforeTheFirstChunk)
{
    const std::string bytes = Pattern(10);
    google::protobuf::io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()));
    google::protobuf::io::CodedInputStream in(&raw);
    // The length alone decides here, one above the limit, although the stream has just 10 bytes.
    // Nothing is read from it, so the same stream can serve the next check.
    EXPECT_FALSE(Files().WriteStream(in, Poco::Path("/User/huge", Poco::Path::PATH_UNIX),
                                     RemoteFileSystem::kMaxChunkedLength + 1, nullptr));
    EXPECT_EQ(joined.server.CountRequests("FileSystemService", "WriteFile"), 0u);
    // A stream shorter than its length fails at the short chunk.
    EXPECT_FALSE(Files().WriteStream(in, Poco::Path("/User/short", Poco::Path::PATH_UNIX), 20, nullptr));
}

TEST_F(RemoteFileSystemTest, TheThreeOutcomesOfTheSizeQueries)
{
    ZarnProtocolMessage::GetAvailableUserStorageSpaceResponse space;
    space.set_available_space_bytes(4096);
    joined.server.SetResponse("FileSystemService", "GetAvailableUserStorageSpace", space);
    // The 7 stands for the caller's earlier value. It is put back before each of the failing calls
    // to tell "set to 0" from "left alone".
    std::uint64_t bytes = 7;
    EXPECT_TRUE(Files().GetAvailableUserStorageSpace(bytes, 3));
    EXPECT_EQ(bytes, 4096u);
    EXPECT_EQ(joined.server.GetRequests("FileSystemService", "GetAvailableUserStorageSpace")
                  .front()
                  .As<ZarnProtocolMessage::GetAvailableUserStorageSpaceRequest>()
                  .device_index(),
              3);
    // The message still carries 4096 bytes; with an error result the client does not pass them on.
    space.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    joined.server.SetResponse("FileSystemService", "GetAvailableUserStorageSpace", space);
    bytes = 7;
    EXPECT_FALSE(Files().GetAvailableUserStorageSpace(bytes, 0));
    EXPECT_EQ(bytes, 0u) << "an answer with an error sets 0";
    joined.server.SetError("FileSystemService", "GetAvailableUserStorageSpace", -6, "no");
    bytes = 7;
    EXPECT_FALSE(Files().GetAvailableUserStorageSpace(bytes, 0));
    EXPECT_EQ(bytes, 7u) << "no answer leaves it";

    ZarnProtocolMessage::GetFolderSizeResponse folderSize;
    folderSize.set_used_bytes(10);
    joined.server.SetResponse("FileSystemService", "GetFolderSize", folderSize);
    EXPECT_TRUE(Files().GetFolderSize(Poco::Path("/User", Poco::Path::PATH_UNIX), true, bytes));
    EXPECT_EQ(bytes, 10u);
    const auto folder = joined.server.GetRequests("FileSystemService", "GetFolderSize")
                            .front()
                            .As<ZarnProtocolMessage::GetFolderSizeRequest>();
    EXPECT_EQ(folder.folder_path(), "/User");
    EXPECT_TRUE(folder.recurse());
}

TEST_F(RemoteFileSystemTest, StartSystemUpdateTexts)
{
    ZarnProtocolMessage::StartSystemUpdateResponse refused;
    refused.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    refused.set_result_string("No install.info in the updater folder");
    joined.server.SetResponse("FileSystemService", "StartSystemUpdate", refused);
    // The caller supplies a default text, which is replaced only when the instrument answers,
    // whether it accepts or refuses.
    std::string text = "Updater started";
    EXPECT_FALSE(Files().StartSystemUpdate(text));
    EXPECT_EQ(text, "No install.info in the updater folder") << "the instrument's text on an error";
    // The caller gives no path; the client fills in the fixed folder, the same one
    // UploadUpdaterFolder writes to.
    EXPECT_EQ(joined.server.GetRequests("FileSystemService", "StartSystemUpdate")
                  .front()
                  .As<ZarnProtocolMessage::StartSystemUpdateRequest>()
                  .updater_path(),
              "/Updater/CurrentUpdater");
    // No result is set here, and the default counts as success.
    ZarnProtocolMessage::StartSystemUpdateResponse accepted;
    accepted.set_result_string("Restarting");
    joined.server.SetResponse("FileSystemService", "StartSystemUpdate", accepted);
    EXPECT_TRUE(Files().StartSystemUpdate(text));
    EXPECT_EQ(text, "Restarting");
    joined.server.SetError("FileSystemService", "StartSystemUpdate", -6, "transport");
    text = "Updater started";
    EXPECT_FALSE(Files().StartSystemUpdate(text));
    EXPECT_EQ(text, "Updater started") << "no answer leaves the caller's text";
}

TEST_F(RemoteFileSystemTest, ListsRootsAndCalibration)
{
    ZarnProtocolMessage::GetFileListResponse list;
    auto* node = list.add_file_node();
    node->set_name("Folder");
    node->set_is_folder(true);
    auto* child = node->add_child_node();
    child->set_name("a.bin");
    child->set_size_bytes(12);
    joined.server.SetResponse("FileSystemService", "GetFileList", list);
    std::vector<FileSystemBase::FileNode> nodes;
    ASSERT_TRUE(Files().GetFileList(Poco::Path("/User", Poco::Path::PATH_UNIX), nodes, true));
    // The second call gets the same vector, still holding the first call's node.
    ASSERT_TRUE(Files().GetFileList(Poco::Path("/User", Poco::Path::PATH_UNIX), nodes, true));
    ASSERT_EQ(nodes.size(), 2u) << "appended, not replaced";
    ASSERT_EQ(nodes[0].children.size(), 1u);
    EXPECT_EQ(nodes[0].children[0].name, "a.bin");
    EXPECT_EQ(nodes[0].children[0].sizeBytes, 12);
    EXPECT_TRUE(nodes[0].isFolder);

    ZarnProtocolMessage::GetRootPathResponse root;
    root.set_root_path("/data/Internal");
    joined.server.SetResponse("FileSystemService", "GetRootPath", root);
    EXPECT_EQ(Files().GetRootPath().toString(Poco::Path::PATH_UNIX), "/data/Internal");
    // The internal root is asked for by itself; the client does not fetch the external one along
    // with it.
    EXPECT_EQ(joined.server.CountRequests("FileSystemService", "GetExternalRootPath"), 0u);

    ZarnProtocolMessage::GetCalibrationDataResponse calibration;
    // Unlike the storage query, which sets its value to 0 on an error result, this one returns
    // false and still hands over the data that came with the answer.
    calibration.set_result(ZarnProtocolMessage::RESULT_FILE_IO_ERROR);
    calibration.set_calibration_data("partial");
    joined.server.SetResponse("FileSystemService", "GetCalibrationData", calibration);
    std::string data;
    EXPECT_FALSE(Files().GetCalibrationData(data));
    EXPECT_EQ(data, "partial");
}

// RFC 1321's test suite.
TEST(HashLocalFileTest, Rfc1321Suite)
{
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    TemporaryFolder folder;
    for (const auto& [text, digest] : suite) {
        SCOPED_TRACE(text);
        // One file is reused for each text; WriteFile truncates it, so nothing of an earlier text
        // gets into the digest.
        WriteFile(folder / "hashed", text);
        unsigned char computed[16];
        ASSERT_TRUE(RemoteFileSystem::HashLocalFile((folder / "hashed").string(), computed, nullptr, 0));
        EXPECT_EQ(Hex(computed), digest);
    }
    unsigned char computed[16];
    EXPECT_FALSE(RemoteFileSystem::HashLocalFile((folder / "missing").string(), computed, nullptr, 0));
    // Cancelled before the first chunk: the digest of no data.
    WriteFile(folder / "hashed", "abc");
    Progress progress;
    progress.cancelRequested = true;
    // As with a transfer, a cancel counts as success: the digest is finished over the data read so
    // far, here none, and equals that of the empty text.
    ASSERT_TRUE(RemoteFileSystem::HashLocalFile((folder / "hashed").string(), computed, &progress, 0));
    EXPECT_EQ(Hex(computed), "d41d8cd98f00b204e9800998ecf8427e");
}

// Works on a local folder alone, without a server or client. The progress object lives through a
// whole test, so its counters and cancel flag carry over from one Validate call to the next unless
// the test sets them.
class UpdaterFolderTest : public ::testing::Test {
protected:
    // The expected digests come from the same function the validation can be checked against,
    // whose results the RFC suite pins separately. The helper file is deleted again so that it
    // does not stay in the folder being checked.
    std::string Digest(const std::string& bytes)
    {
        WriteFile(folder / "digest-source", bytes);
        unsigned char digest[16];
        RemoteFileSystem::HashLocalFile((folder / "digest-source").string(), digest, nullptr, 0);
        fs::remove(folder / "digest-source");
        return Hex(digest);
    }

    // Writes the given install.info and clears version and estimate first, so what they hold
    // afterwards comes from this call. The listed files must be in the folder already.
    std::uint64_t Validate(const std::string& info)
    {
        WriteFile(folder / "install.info", info);
        version.clear();
        estimate = 0;
        return ValidateUpdaterFiles(folder.Path().string(), version, estimate, progress);
    }

    TemporaryFolder folder;
    Progress progress;
    std::string version;
    std::int32_t estimate = 0;
};

TEST_F(UpdaterFolderTest, AValidFolderAndItsTotal)
{
    const std::string rootfs = Pattern(300000);
    const std::string firmware = Pattern(1234);
    // The total is the sum of the listed files, 300000 + 1234 = 301234. Neither install.info nor
    // the unlisted file is part of it.
    const std::string info = "VERSION 2.1.0\nTIME_EST 75 Seconds\nrootfs.tgz " + Digest(rootfs) +
                             "\nPanel0Firmware.bin " + Digest(firmware) + "\n";
    WriteFile(folder / "rootfs.tgz", rootfs);
    WriteFile(folder / "Panel0Firmware.bin", firmware);
    WriteFile(folder / "unlisted.txt", "not counted");
    // Leftover counters as from an earlier run; a valid folder must replace both of them.
    progress.totalBytes = 7;
    progress.doneBytes = 99;
    EXPECT_EQ(Validate(info), 301234u);
    EXPECT_EQ(version, "2.1.0");
    EXPECT_EQ(estimate, 75);
    EXPECT_FALSE(progress.cancelRequested.load());
    EXPECT_EQ(progress.totalBytes.load(), 301234u) << "reset with the total";
    EXPECT_EQ(progress.doneBytes.load(), 301234u) << "counted from 0 over the digests";

    // A cancel request already set stops the size step before any file:
    // the total is 0 and nothing is written.
    progress.cancelRequested = true;
    progress.totalBytes = 7;
    EXPECT_EQ(Validate(info), 0u);
    EXPECT_EQ(version, "");
    EXPECT_TRUE(progress.cancelRequested.load());
    EXPECT_EQ(progress.totalBytes.load(), 7u);
}

TEST_F(UpdaterFolderTest, ItsOwnTokenisingAndEveryDefect)
{
    const std::string file = Pattern(2000);
    WriteFile(folder / "a.bin", file);
    const std::string digest = Digest(file);
    // A total of 0 means the folder is refused; 2000 is the size of a.bin, the one file the
    // accepted cases list.
    struct Case {
        const char* name;
        std::string info;
        std::uint64_t total;
    };
    // The first four cases are accepted: extra spaces and carriage returns do not count as pieces.
    // Each of the others has one defect, which is enough to refuse the folder. The time "x" reads
    // as 0, which is not a valid estimate, and digests are compared with case.
    const Case cases[] = {
        {"two spaces are one separator here", "VERSION 1.0\nTIME_EST 5\na.bin  " + digest + "\n", 2000},
        {"a trailing space", "VERSION 1.0\nTIME_EST 5\na.bin " + digest + " \n", 2000},
        {"CR LF lines", "VERSION 1.0\r\nTIME_EST 5\r\na.bin " + digest + "\r\n", 2000},
        {"minutes are not scaled", "VERSION 1.0\nTIME_EST 2 Minutes\na.bin " + digest + "\n", 2000},
        {"a blank line", "VERSION 1.0\n\nTIME_EST 5\na.bin " + digest + "\n", 0},
        {"three pieces", "VERSION 1.0\nTIME_EST 5\na.bin " + digest + " extra\n", 0},
        {"no version", "TIME_EST 5\na.bin " + digest + "\n", 0},
        {"a time of 0", "VERSION 1.0\nTIME_EST x\na.bin " + digest + "\n", 0},
        {"no file line", "VERSION 1.0\nTIME_EST 5\n", 0},
        {"a missing file", "VERSION 1.0\nTIME_EST 5\nb.bin " + digest + "\n", 0},
        {"a folder in place of a file", "VERSION 1.0\nTIME_EST 5\nsub " + digest + "\n", 0},
        {"another digest", "VERSION 1.0\nTIME_EST 5\na.bin " + std::string(32, '0') + "\n", 0},
        {"an uppercase digest", "VERSION 1.0\nTIME_EST 5\na.bin " + Uppercase(digest) + "\n", 0},
    };
    // The folder has to exist, or its case would fail as a missing file instead of as a folder.
    fs::create_directory(folder / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Validate(c.info), c.total);
    }
    // The loop checks totals alone, so the minutes case runs once more for its estimate: the
    // number 2 is kept as written and not turned into 120.
    EXPECT_EQ(Validate("VERSION 1.0\nTIME_EST 2 Minutes\na.bin " + digest + "\n"), 2000u);
    EXPECT_EQ(estimate, 2);
    fs::remove(folder / "install.info");
    // Called directly because Validate would write install.info again; without that file the
    // folder is refused.
    EXPECT_EQ(ValidateUpdaterFiles(folder.Path().string(), version, estimate, progress), 0u);
}

TEST_F(RemoteFileSystemTest, UploadUpdaterFolderSendsThePlainFilesOfTheFolder)
{
    WriteFile(folder / "install.info", "VERSION 2.1.0\n");
    WriteFile(folder / "rootfs.tgz", Pattern(RemoteFileSystem::kChunkSize + 3));
    fs::create_directory(folder / "nested");
    WriteFile(folder / "nested" / "skipped", "x");
    // A file from an earlier update on the instrument. Were it kept, the updater folder would mix
    // old and new files.
    store.Put("/Updater/CurrentUpdater/old", "stale");
    Progress progress;
    ASSERT_TRUE(Files().UploadUpdaterFolder(folder.Path().string(), progress));
    const auto files = store.Files();
    EXPECT_EQ(files.count("/Updater/CurrentUpdater/old"), 0u) << "the folder is deleted first";
    EXPECT_EQ(files.at("/Updater/CurrentUpdater/install.info"), "VERSION 2.1.0\n");
    EXPECT_EQ(files.at("/Updater/CurrentUpdater/rootfs.tgz").size(), RemoteFileSystem::kChunkSize + 3);
    // Exactly the two plain files arrive, so the stale one is gone and the content of the nested
    // folder was not sent, neither under its own path nor under a flattened one.
    EXPECT_EQ(files.size(), 2u);
}

} // namespace
} // namespace Quorvane
