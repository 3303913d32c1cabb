/*
 * Tests reading a file in chunks with progress reports and an abort flag, and opening a file with
 * a retry handler. Each test works in its own temporary folder, and a generated byte pattern shows
 * whether data landed at the right offsets. The chunk cases are rows of a table that run through
 * one parameterised test; the callback both records progress and raises the abort flag.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Storage/BinaryFileRead.h"

namespace Quorvane {
namespace {

// A file of `size` bytes whose byte i is i % 251, in a private temporary
// folder removed afterwards.
class BinaryFileReadTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp replaces the X characters in place with the
        // name it chose.
        char pattern[] = "/tmp/binary-file-read-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    std::string MakeFile(int size)
    {
        // The stream is closed when the function returns, so the whole file is written before the
        // caller opens it. The period of 251 does not divide the 8192-byte chunk: byte 8192 holds
        // 160, not 0, so a chunk stored at the wrong place shows up.
        const std::string path = mFolder + "/data.bin";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < size; ++i)
            out.put(static_cast<char>(i % 251));
        return path;
    }

    static bool HasPattern(const std::vector<unsigned char>& bytes, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (bytes[static_cast<std::size_t>(i)] != static_cast<unsigned char>(i % 251))
                return false;
        }
        return true;
    }

    std::string mFolder;
};

// Aborts after a given number of successful chunks, as a loader's abort
// flag set from another thread between two chunks would.
struct AbortAfter {
    int chunks;  // -1: never
    std::atomic<bool>* flag;
    std::vector<int>* reported;
    // The report is recorded before the comparison, so a limit of 1 raises the flag during the
    // first report and the reader sees it before the second chunk. The state sits behind pointers,
    // which lets the operator be const.
    void operator()(int bytes) const
    {
        reported->push_back(bytes);
        if (chunks >= 0 && static_cast<int>(reported->size()) >= chunks)
            *flag = true;
    }
};

struct ChunkCase {
    const char* name;
    int fileSize;
    int count;
    int abortAfterChunks;  // -1: never; 0: set before the read
    bool useAbortFlag;
    bool expected;
    std::vector<int> progress;
};

class ReadInChunksTest : public BinaryFileReadTest, public testing::WithParamInterface<ChunkCase> {};

TEST_P(ReadInChunksTest, ReportsEachChunkAndCompletesAborts)
{
    const ChunkCase& c = GetParam();
    BinaryFileRead file;
    ASSERT_TRUE(file.Open(MakeFile(c.fileSize)));
    EXPECT_EQ(file.GetSize(), c.fileSize);

    // At least one byte is allocated, so data() is usable for a count of zero, and a negative
    // count is not cast to a huge size.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(c.count, 1)), 0);
    std::vector<int> reported;
    std::atomic<bool> abort = c.abortAfterChunks == 0;
    const AbortAfter callback{c.abortAfterChunks, &abort, &reported};
    const bool result = file.ReadInChunks(bytes.data(), c.count, callback, c.useAbortFlag ? &abort : nullptr);

    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(reported, c.progress);
    // The buffer is compared only on success; after an abort or a short file it is just partly
    // filled.
    if (c.expected) {
        EXPECT_TRUE(HasPattern(bytes, c.count));
    }
}

// 20000 bytes split into 8192 + 8192 + 3616. An abort reports the outstanding rest in one step,
// for example 20000 - 8192 = 11808, so progress still adds up to the full count although the
// result is false. An abort after the last chunk reports a rest of 0. A short file gets no such
// completion: after 8192 of its 10000 bytes the second chunk cannot be filled, and only the first
// is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadInChunksTest,
    testing::Values(
        ChunkCase{"WholeFile", 20000, 20000, -1, true, true, {8192, 8192, 3616}},
        ChunkCase{"NoAbortFlag", 20000, 20000, -1, false, true, {8192, 8192, 3616}},
        ChunkCase{"AbortedBeforeSecondChunk", 20000, 20000, 1, true, false, {8192, 11808}},
        ChunkCase{"AbortedBeforeFirstChunk", 20000, 20000, 0, true, false, {20000}},
        ChunkCase{"AbortAfterLastChunkStillFails", 20000, 20000, 3, true, false, {8192, 8192, 3616, 0}},
        ChunkCase{"ExactlyOneChunk", 8192, 8192, -1, true, true, {8192}},
        ChunkCase{"ShortFileFailsWithoutCompletion", 10000, 20000, -1, true, false, {8192}},
        ChunkCase{"ZeroCount", 100, 0, -1, true, true, {}},
        ChunkCase{"NegativeCount", 100, -5, -1, false, true, {}}),
    [](const testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

TEST_F(BinaryFileReadTest, ReadsFailWithoutAnOpenFile)
{
    BinaryFileRead file;
    EXPECT_FALSE(file.Open(mFolder + "/missing.bin"));
    EXPECT_FALSE(file.IsOpen());
    unsigned char byte = 0;
    EXPECT_FALSE(file.Read(&byte, 1));
    std::vector<int> reported;
    // No completion is reported here either, unlike after an abort.
    EXPECT_FALSE(file.ReadInChunks(&byte, 1, [&](int n) { reported.push_back(n); }, nullptr));
    EXPECT_TRUE(reported.empty());
}

class CountingRetryHandler : public BinaryFileRead::ErrorHandler {
public:
    // The first answer allows a second attempt, which still finds no file. The second call creates
    // the file and allows a third attempt, which succeeds, so the handler is asked twice. The
    // limit of 3 ends the retries if opening keeps failing.
    bool ShouldRetryOpen(const std::string& path, int error) override
    {
        ++asked;
        if (asked == 2)
            std::ofstream(path).put('x');  // appears before the third attempt
        return asked < 3;
    }
    int asked = 0;
};

TEST_F(BinaryFileReadTest, OpenAsksTheErrorHandlerWhetherToRetry)
{
    CountingRetryHandler handler;
    BinaryFileRead::SetErrorHandler(&handler);
    BinaryFileRead file;
    const bool opened = file.Open(mFolder + "/late.bin");
    // The handler is shared by all BinaryFileRead objects and this one is a local, so it is
    // removed before it goes out of scope. Null brings back the dummy handler, as the last check
    // shows.
    BinaryFileRead::SetErrorHandler(nullptr);
    EXPECT_TRUE(opened);
    EXPECT_EQ(handler.asked, 2);
    EXPECT_EQ(file.GetSize(), 1);
    EXPECT_EQ(&BinaryFileRead::GetErrorHandler(), &BinaryFileRead::DummyErrorHandler::GetInstance());
}

} // namespace
} // namespace Quorvane
