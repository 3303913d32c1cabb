/*
 * Runs the streaming manager against real temporary files and compares each byte it delivers with
 * an independent model. PatternByte makes the file contents, ExpectedStream computes from them
 * what a stream must hold, and LaneReader takes bytes out of a ring, compares them and consumes
 * them. The fixture fills the free ring itself, so buffers can be acquired before the streaming
 * thread runs; tests that need data call Start first. Releasing a buffer only hands it back: it
 * can be acquired again after the thread or FillFreeRing has taken it in.
 */
#include "Bank/PCM/StreamingManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/SampleStartCache.h"  // the base constructor needs the complete type
#include "Bank/PCM/SampleWordMask.h"
#include "System/FileOpen.h"

namespace Quorvane {
namespace {

constexpr std::size_t kRing = StreamingBuffer::kRingSize;
constexpr std::size_t kGuard = StreamingBuffer::kGuardBytes;
constexpr int kHeader = SampleDataSourceBase::kPcmHeaderSize;

// Byte `index` of a file's data: no short period, so that a byte read from
// the wrong place shows.
std::uint8_t PatternByte(std::size_t index, std::uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, so the pattern is the same on each platform. The
    // seed gives each file its own bytes, which makes a read from the wrong file show as well.
    std::uint32_t x = static_cast<std::uint32_t>(index) * 2654435761u + seed * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<std::uint8_t>(x);
}

// A PCM file as the banks lay it out: a 64-byte header, then the data.
struct PcmFile {
    std::string path;
    std::vector<std::uint8_t> data;  // the bytes after the header

    PcmFile(const std::filesystem::path& directory, const std::string& name, std::size_t dataBytes,
            std::uint32_t seed)
        : path((directory / name).string()), data(dataBytes)
    {
        for (std::size_t i = 0; i < dataBytes; ++i)
            data[i] = PatternByte(i, seed);
        // The stream closes at the end of the constructor, so the whole file is written before a
        // test opens a descriptor on it.
        std::ofstream out(path, std::ios::binary);
        const std::vector<char> header(kHeader, '\x7e');
        out.write(header.data(), header.size());
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
};

// A sample in a PCM file, over a descriptor the test opened.
class TestSource : public SampleDataSourceBase {
public:
    TestSource(int fd, std::uint8_t channels, int bytesPerSample, std::uint32_t dataOffset,
               std::uint16_t mask = 0, bool encoded = false)
        : mFd(fd), mChannels(channels), mBytesPerSample(bytesPerSample), mDataOffset(dataOffset), mMask(mask),
          mEncoded(encoded)
    {
    }

    int GetOpenPcmFileHandle() const override { return mFd; }
    std::uint8_t GetChannelCount() const override { return mChannels; }
    int GetBytesPerSample() const override { return mBytesPerSample; }
    std::uint32_t GetDataOffset() const override { return mDataOffset; }
    std::uint16_t GetSampleWordMask() const override { return mMask; }
    bool IsEncoded() const override { return mEncoded; }

private:
    int mFd;
    std::uint8_t mChannels;
    int mBytesPerSample;
    std::uint32_t mDataOffset;
    std::uint16_t mMask;
    bool mEncoded;
};

// Frame numbers count from the sample's data offset, and both first and last are played, so 50 to
// 1049 is 1000 frames. The loop start counts only when loops is set.
struct StreamShape {
    std::int64_t first;
    std::int64_t last;
    bool loops;
    std::int64_t loopStart;
};

// What a buffer's stream must hold, computed from the file's bytes: the
// frames first ... last, then loop start ... last again and again, or for a
// one-shot stream 32 bytes of mask words and nothing after.
class ExpectedStream {
public:
    // Keeps a pointer to the file, which must outlive this object. There is no read position here,
    // so several readers can share one instance.
    ExpectedStream(const PcmFile& file, std::uint32_t dataOffset, int frameSize, StreamShape shape,
                   std::uint16_t mask)
        : mFile(&file), mDataOffset(dataOffset), mFrameSize(frameSize), mShape(shape), mMask(mask)
    {
    }

    // Bytes of a one-shot stream (data and silence); for a loop, none.
    std::size_t OneShotBytes() const { return FirstPassBytes() + kGuard; }
    std::size_t FirstPassBytes() const
    {
        // A last frame before the first one means an empty stream: 100 to 99 gives 0 bytes instead
        // of a negative count turned into a huge unsigned one.
        return static_cast<std::size_t>(std::max<std::int64_t>(0, mShape.last - mShape.first + 1)) * mFrameSize;
    }

    // -1 past the end of a one-shot stream.
    int At(std::size_t position) const
    {
        const std::size_t firstPass = FirstPassBytes();
        if (position < firstPass)
            return FileByte(mShape.first, position);
        if (!mShape.loops) {
            // No byte equals -1, so a reader that is handed anything past the silence fails its
            // comparison. With 1000 mono 16-bit frames the data is bytes 0 to 1999, the silence
            // 2000 to 2031, and 2032 gives -1.
            if (position >= firstPass + kGuard)
                return -1;
            // Mask words lie in the stream low byte first, counted from the end of the data.
            return (position - firstPass) % 2 == 0 ? (mMask & 0xff) : (mMask >> 8);
        }
        // The loop can be shorter or longer than the first pass, so it is measured on its own. For
        // stereo frames 10 to 42 looping from 40, the first pass is 132 bytes and the loop 12;
        // position 145 then gives (145 - 132) % 12 = 1, the second byte of frame 40.
        const std::size_t loopBytes = static_cast<std::size_t>(mShape.last - mShape.loopStart + 1) * mFrameSize;
        return FileByte(mShape.loopStart, (position - firstPass) % loopBytes);
    }

private:
    int FileByte(std::int64_t fromFrame, std::size_t offset) const
    {
        // The checked access throws when a test case reaches beyond the file's data, so a badly
        // chosen shape can't compare against stray memory.
        return mFile->data.at(mDataOffset + static_cast<std::size_t>(fromFrame) * mFrameSize + offset);
    }

    const PcmFile* mFile;
    std::uint32_t mDataOffset;
    int mFrameSize;
    StreamShape mShape;
    std::uint16_t mMask;
};

class ByteCounter : public StreamingManager::Listener {
public:
    void StreamingBytesRead(std::size_t bytes) override { mBytes += bytes; }
    void StreamingBufferCountChanged(int activeCount) override { mActiveCount = activeCount; }

    // Atomic because the streaming thread can report while the test thread reads the values.
    std::atomic<std::size_t> mBytes{0};
    // Starts at -1, so a later 0 proves that a report came in and is not just the initial value.
    std::atomic<int> mActiveCount{-1};
};

// Polls `condition` until it holds; false when it never did within 20 s
// (only a safeguard against a hang).
template <class Condition>
bool WaitUntil(Condition condition)
{
    // The steady clock keeps the limit right even when the system time is changed during a run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// The oscillator's view of a buffer: it reads only filled bytes from the
// read offset, straight through the guard bytes when a read ends at most 32
// bytes past the ring end.
class LaneReader {
public:
    // The expected stream is held by reference and has to live as long as the reader.
    LaneReader(StreamingManager& manager, StreamingBuffer* buffer, const ExpectedStream& expected)
        : mManager(manager), mBuffer(buffer), mExpected(expected)
    {
    }

    // Reads and consumes up to `chunk` filled bytes; false on the first
    // byte that differs from the expected stream.
    bool Step(std::size_t chunk)
    {
        const std::size_t take = std::min(chunk, mBuffer->GetFilledBytes());
        // An empty buffer is no error, the thread may just be behind. The caller has to try again
        // and set its own time limit.
        if (take == 0)
            return true;
        const std::uint8_t* ring = mBuffer->GetRing();
        const std::size_t offset = mBuffer->GetReadOffset();
        for (std::size_t i = 0; i < take; ++i) {
            // With a ring of 131072 bytes and an offset of 131060, a read of 20 ends at 131080 and
            // takes its last 8 bytes from the guard area. A read of 100 would run past the guard
            // bytes, so it wraps to the ring start instead. Both ways must give the same stream,
            // which is how stale guard bytes are found.
            const std::size_t at = offset + take <= kRing + kGuard ? offset + i : (offset + i) % kRing;
            const int expected = mExpected.At(mPosition + i);
            if (ring[at] != expected) {
                ADD_FAILURE() << "stream byte " << mPosition + i << " (ring byte " << at << ") is " << int(ring[at])
                              << ", expected " << expected;
                return false;
            }
        }
        mPosition += take;
        // Consumed only after the comparison: from here on the thread may overwrite these bytes.
        mManager.Consume(mBuffer, take);
        return true;
    }

    // Reads `bytes` in steps of `chunk`.
    bool Read(std::size_t bytes, std::size_t chunk)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mPosition < bytes) {
            if (!Step(std::min(chunk, bytes - mPosition)))
                return false;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "stream stalled at byte " << mPosition;
                return false;
            }
        }
        return true;
    }

    std::size_t GetPosition() const { return mPosition; }

private:
    StreamingManager& mManager;
    StreamingBuffer* mBuffer;
    const ExpectedStream& mExpected;
    std::size_t mPosition = 0;
};

class StreamingManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "StreamingManagerTest.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and the final name can be taken over only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
        // Mono: 150000 frames, stereo: 150000 frames, 16-bit.
        mMono = std::make_unique<PcmFile>(mDirectory, "mono.pcm", 300000, 1);
        mStereo = std::make_unique<PcmFile>(mDirectory, "stereo.pcm", 600000, 2);
        mMonoFd = OpenFileForReading(mMono->path);
        mStereoFd = OpenFileForReading(mStereo->path);
        ASSERT_GE(mMonoFd, 0);
        ASSERT_GE(mStereoFd, 0);
        mManager.AddListener(&mCounter);
        // Puts the buffers on offer without a running thread. Without this call the tests that
        // never start the thread would get null from their first acquire.
        mManager.FillFreeRing();
    }

    void TearDown() override
    {
        // The thread must be stopped before the descriptors are closed, or it could read from a
        // closed number or one that has been given to another file.
        mManager.Stop();
        ::close(mMonoFd);
        ::close(mStereoFd);
        std::filesystem::remove_all(mDirectory);
    }

    std::filesystem::path mDirectory;
    std::unique_ptr<PcmFile> mMono;
    std::unique_ptr<PcmFile> mStereo;
    int mMonoFd = -1;
    int mStereoFd = -1;
    // Declared before the manager and so destroyed after it, because the manager knows this
    // listener until its own end.
    ByteCounter mCounter;
    StreamingManager mManager;
};

TEST_F(StreamingManagerTest, NinetySeventhAcquireGivesNullAndDoubleReleaseIsIgnored)
{
    TestSource source(mStereoFd, 2, 2, 0);
    std::vector<StreamingBuffer*> buffers;
    for (int i = 0; i < StreamingManager::kBufferCount; ++i) {
        StreamingBuffer* buffer = mManager.AcquireBuffer(&source, 0, 1000, false, 0);
        ASSERT_NE(buffer, nullptr) << i;
        buffers.push_back(buffer);
    }
    // Sorting brings equal pointers together, so unique reaches the end only if no buffer was
    // given out twice.
    std::sort(buffers.begin(), buffers.end());
    EXPECT_EQ(std::unique(buffers.begin(), buffers.end()), buffers.end());
    EXPECT_EQ(mManager.AcquireBuffer(&source, 0, 1000, false, 0), nullptr);

    // Released twice, taken back once: still exactly 96 buffers.
    mManager.ReleaseBuffer(buffers[5]);
    mManager.ReleaseBuffer(buffers[5]);
    EXPECT_EQ(mManager.AcquireBuffer(&source, 0, 1000, false, 0), nullptr);  // the thread has not run
    mManager.FillFreeRing();
    EXPECT_NE(mManager.AcquireBuffer(&source, 0, 1000, false, 0), nullptr);
    // The double release gave back one buffer, not two. A second success here would mean that two
    // users share the same ring.
    EXPECT_EQ(mManager.AcquireBuffer(&source, 0, 1000, false, 0), nullptr);
}

TEST_F(StreamingManagerTest, AcquireRefusesWhatCannotBeStreamed)
{
    struct Case {
        const char* what;
        // Only the sign counts: a negative value is passed on as -1, while 0 stands for the
        // fixture's real stereo descriptor.
        int fd;
        std::uint8_t channels;
        StreamShape shape;
    };
    // Each row breaks one rule and is otherwise acceptable. Three channels of two bytes make
    // 6-byte frames, which don't divide the ring, so a frame would be split at its end. A last
    // frame before the first is refused here because the stream loops; as a one-shot it is a valid
    // empty stream.
    const Case cases[] = {
        {"no open descriptor", -1, 2, {0, 1000, false, 0}},
        {"negative first frame", 0, 2, {-1, 1000, false, 0}},
        {"loop start after the last frame", 0, 2, {0, 1000, true, 1001}},
        {"negative loop start", 0, 2, {0, 1000, true, -5}},
        {"loop that starts after its end", 0, 2, {2000, 1000, true, 10}},
        {"frame size not dividing the ring", 0, 3, {0, 1000, false, 0}},
    };
    for (const Case& c : cases) {
        TestSource source(c.fd < 0 ? -1 : mStereoFd, c.channels, 2, 0);
        EXPECT_EQ(mManager.AcquireBuffer(&source, c.shape.first, c.shape.last, c.shape.loops, c.shape.loopStart),
                  nullptr)
            << c.what;
    }
    EXPECT_EQ(mManager.AcquireBuffer(nullptr, 0, 10, false, 0), nullptr);
    // Nothing was taken: all 96 are still free.
    TestSource source(mStereoFd, 2, 2, 0);
    // A refusal that had already taken a buffer would make this loop run dry before its end.
    for (int i = 0; i < StreamingManager::kBufferCount; ++i)
        ASSERT_NE(mManager.AcquireBuffer(&source, 0, 10, false, 0), nullptr);
}

TEST_F(StreamingManagerTest, ConsumeClampsToFilledBytes)
{
    ASSERT_TRUE(mManager.Start(-1));
    TestSource source(mMonoFd, 1, 2, 0);
    StreamingBuffer* buffer = mManager.AcquireBuffer(&source, 0, 999, false, 0);
    ASSERT_NE(buffer, nullptr);
    // Ended means that the thread has written everything including the silence, not that the
    // reader has got there: all 2032 bytes are still waiting here.
    ASSERT_TRUE(WaitUntil([&] { return buffer->HasEnded(); }));
    EXPECT_EQ(buffer->GetFilledBytes(), 2000 + kGuard);

    mManager.Consume(buffer, 100);
    EXPECT_EQ(buffer->GetReadOffset(), 100u);
    // Far more than the 1932 bytes left. The read offset must stop at 2032, since going further
    // would make the reader skip bytes that were never written.
    mManager.Consume(buffer, 1 << 20);
    EXPECT_EQ(buffer->GetFilledBytes(), 0u);
    EXPECT_EQ(buffer->GetReadOffset(), 2000 + kGuard);
    mManager.Consume(buffer, 10);
    EXPECT_EQ(buffer->GetReadOffset(), 2000 + kGuard);
    EXPECT_FALSE(buffer->HasFailed());
}

struct OneShotCase {
    const char* what;
    bool stereo;
    int bytesPerSample;
    std::uint16_t mask;
    bool encoded;
    StreamShape shape;
};

// Found by the test framework through the argument's namespace, so a failing case shows its
// description instead of raw bytes.
void PrintTo(const OneShotCase& c, std::ostream* out)
{
    *out << c.what;
}

class StreamingOneShotTest : public StreamingManagerTest, public ::testing::WithParamInterface<OneShotCase> {};

TEST_P(StreamingOneShotTest, EndsWithThirtyTwoBytesOfSilence)
{
    const OneShotCase& c = GetParam();
    ASSERT_TRUE(mManager.Start(-1));
    // Not zero, so a source whose data offset is ignored gives wrong bytes from the first
    // comparison on.
    const std::uint32_t dataOffset = 1000;
    TestSource source(c.stereo ? mStereoFd : mMonoFd, c.stereo ? 2 : 1, c.bytesPerSample, dataOffset, c.mask,
                      c.encoded);
    const ExpectedStream expected(c.stereo ? *mStereo : *mMono, dataOffset, source.GetFrameSize(), c.shape,
                                  c.mask);
    StreamingBuffer* buffer = mManager.AcquireBuffer(&source, c.shape.first, c.shape.last, false, 0);
    ASSERT_NE(buffer, nullptr);

    LaneReader reader(mManager, buffer, expected);
    // This also checks the silence, byte by byte against the mask. The end flag is waited for
    // separately, because the reader may finish before the thread has set it.
    ASSERT_TRUE(reader.Read(expected.OneShotBytes(), 1000));
    ASSERT_TRUE(WaitUntil([&] { return buffer->HasEnded(); }));
    EXPECT_EQ(buffer->GetFilledBytes(), 0u) << "nothing after the silence";
    EXPECT_FALSE(buffer->HasFailed());
    // Silence is made up and not read, so it must not count as file bytes. In the case without
    // frames the count stays 0.
    EXPECT_EQ(mCounter.mBytes.load(), expected.FirstPassBytes());
}

// The silence case plays frames 3 to 32766, which is 32764 * 4 = 131056 bytes, so only 16 of the
// 32 silent bytes fit before the ring end. The long mono case has 280002 bytes and passes the ring
// end twice. Tests are named by index because the descriptions contain spaces and commas, which
// test names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamingOneShotTest,
    ::testing::Values(
        OneShotCase{"user mono", false, 2, 0, false, {50, 1049, false, 0}},
        OneShotCase{"factory stereo", true, 2, kFactorySampleWordMask, false, {50, 1049, false, 0}},
        OneShotCase{"encoded mono", false, 1, 0, true, {7, 5006, false, 0}},
        // Data ends 16 bytes before the ring end: the silence waits for room
        // and then wraps.
        OneShotCase{"factory stereo, silence across the ring end", true, 2, kFactorySampleWordMask, false,
                    {3, 3 + (kRing - 16) / 4 - 1, false, 0}},
        OneShotCase{"factory mono longer than the ring", false, 2, kFactorySampleWordMask, false,
                    {0, 140000, false, 0}},
        OneShotCase{"no frames at all", true, 2, kFactorySampleWordMask, false, {100, 99, false, 0}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct LoopCase {
    const char* what;
    bool stereo;
    StreamShape shape;
    // Shows whether later laps came from memory: a loop read again from the file would push the
    // count above this value.
    std::size_t fileBytes;  // read from the file in all
};

void PrintTo(const LoopCase& c, std::ostream* out)
{
    *out << c.what;
}

class StreamingLoopTest : public StreamingManagerTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(StreamingLoopTest, LoopThatFitsIsReadOnceThenCopied)
{
    const LoopCase& c = GetParam();
    ASSERT_TRUE(mManager.Start(-1));
    const std::uint32_t dataOffset = 64;
    TestSource source(c.stereo ? mStereoFd : mMonoFd, c.stereo ? 2 : 1, 2, dataOffset);
    const ExpectedStream expected(c.stereo ? *mStereo : *mMono, dataOffset, source.GetFrameSize(), c.shape, 0);
    StreamingBuffer* buffer = mManager.AcquireBuffer(&source, c.shape.first, c.shape.last, true, c.shape.loopStart);
    ASSERT_NE(buffer, nullptr);

    LaneReader reader(mManager, buffer, expected);
    // Five rings and a bit make the loop repeat many times. The extra 12345 bytes let the reading
    // stop away from the ring end.
    ASSERT_TRUE(reader.Read(5 * kRing + 12345, 3000));
    EXPECT_EQ(mCounter.mBytes.load(), c.fileBytes);
    EXPECT_FALSE(buffer->HasEnded());
}

// A loop inside the first pass needs no second read: 3400 frames * 4 = 13600 bytes in all. When
// the loop starts before the first frame, part of it has not been read yet, so the 5000 frames of
// the first pass are followed by one full loop of 5800, and copying starts after that. The third
// loop fills the ring exactly, 32768 * 4 = 131072, the longest that can still be copied from it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamingLoopTest,
    ::testing::Values(
        LoopCase{"stereo, loop after the first frame", true, {100, 3499, true, 500}, 3400 * 4},
        LoopCase{"mono, loop before the first frame: read twice", false, {1000, 5999, true, 200},
                 (5000 + 5800) * 2},
        LoopCase{"stereo, loop as long as the ring", true, {0, 32767, true, 0}, kRing},
        LoopCase{"stereo, loop of three frames", true, {10, 42, true, 40}, 33 * 4}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(StreamingManagerTest, WriteAtRingStartRefreshesGuardBytes)
{
    ASSERT_TRUE(mManager.Start(-1));
    TestSource source(mStereoFd, 2, 2, 0);
    const StreamShape shape{0, 149999, false, 0};
    const ExpectedStream expected(*mStereo, 0, 4, shape, 0);
    StreamingBuffer* buffer = mManager.AcquireBuffer(&source, shape.first, shape.last, false, 0);
    ASSERT_NE(buffer, nullptr);
    const std::uint8_t* ring = buffer->GetRing();

    // A full ring leaves the thread no room to write, so the bytes can be looked at directly
    // without a race.
    ASSERT_TRUE(WaitUntil([&] { return buffer->GetFilledBytes() == kRing; }));
    for (std::size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(ring[kRing + i], ring[i]);
        ASSERT_EQ(ring[kRing + i], expected.At(i));
    }
    // Frees the first half, so the thread writes at the ring start again. The guard bytes have to
    // follow, or a read across the ring end would return bytes from the first lap.
    mManager.Consume(buffer, kRing / 2);
    ASSERT_TRUE(WaitUntil([&] { return buffer->GetFilledBytes() == kRing; }));
    for (std::size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(ring[kRing + i], ring[i]);
        ASSERT_EQ(ring[kRing + i], expected.At(kRing + i)) << "the second lap's first bytes";
    }
}

// All 96 buffers in use, one reader consuming each at its own speed across
// many ring wraps and loop copies.
TEST_F(StreamingManagerTest, ReaderOfAllBuffersSeesExactlyTheFileBytes)
{
    ASSERT_TRUE(mManager.Start(-1));
    // The expected stream sits behind its own pointer so that the reader's reference to it stays
    // valid when a lane is moved.
    struct Lane {
        std::unique_ptr<TestSource> source;
        std::unique_ptr<ExpectedStream> expected;
        std::unique_ptr<LaneReader> reader;
        StreamingBuffer* buffer = nullptr;
        std::size_t target = 0;
        std::size_t chunk = 0;
    };
    std::vector<Lane> lanes(StreamingManager::kBufferCount);
    for (int i = 0; i < StreamingManager::kBufferCount; ++i) {
        Lane& lane = lanes[i];
        const bool stereo = i % 2 == 1;
        const std::int64_t frameSize = stereo ? 4 : 2;
        // A whole number of frames, at most 4000. With a first frame below 2000 and at most 120001
        // frames to play, each lane stays within the 150000 frames of its file.
        const std::uint32_t dataOffset = static_cast<std::uint32_t>((i % 5) * 1000 * frameSize);
        const std::int64_t first = (i * 37) % 2000;
        StreamShape shape{};
        // Halving the index first gives each kind of stream to a mono and a stereo lane in turn,
        // since the lowest bit already picks the channels.
        switch ((i / 2) % 4) {
        case 0:  // one-shot, several laps
            shape = {first, first + 120000, false, 0};
            break;
        case 1:  // loop that fits, after the first frame
            shape = {first, first + 3000 + i * 50, true, first + 100 + i};
            break;
        case 2:  // loop that fits, before the first frame
            shape = {first, first + 6000 + i * 10, true, first / 3};
            break;
        default:  // loop longer than the ring
            // Mono needs more frames to outgrow the ring: 70001 * 2 = 140002 bytes, against 40001
            // * 4 = 160004 for stereo. Such a loop can't be copied and is read from the file on
            // each lap.
            shape = {first, first + (stereo ? 40000 : 70000), true, first / 2};
            break;
        }
        const PcmFile& file = stereo ? *mStereo : *mMono;
        lane.source = std::make_unique<TestSource>(stereo ? mStereoFd : mMonoFd, stereo ? 2 : 1, 2, dataOffset);
        lane.expected = std::make_unique<ExpectedStream>(file, dataOffset, static_cast<int>(frameSize), shape, 0);
        lane.buffer = mManager.AcquireBuffer(lane.source.get(), shape.first, shape.last, shape.loops, shape.loopStart);
        ASSERT_NE(lane.buffer, nullptr) << i;
        lane.reader = std::make_unique<LaneReader>(mManager, lane.buffer, *lane.expected);
        lane.target = shape.loops ? 3 * kRing + static_cast<std::size_t>(i) * 997 : lane.expected->OneShotBytes();
        // Between 1 and 300 whole frames, so the lanes drift apart and wrap at different times.
        lane.chunk = static_cast<std::size_t>(frameSize) * (1 + (i * 13) % 300);
    }
    EXPECT_TRUE(WaitUntil([&] { return mManager.GetActiveCount() == StreamingManager::kBufferCount; }));

    // A plain bool is enough: only the reader thread touches it until the join, and the test
    // thread looks at it afterwards.
    bool ok = true;
    std::thread readerThread([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool pending = true;
        while (ok && pending) {
            // Set again by any lane that is short of its target, so the loop ends after a round in
            // which no lane had anything left. A lane with an empty buffer just passes its turn
            // and doesn't hold up the others.
            pending = false;
            for (Lane& lane : lanes) {
                if (lane.reader->GetPosition() >= lane.target)
                    continue;
                pending = true;
                ok = lane.reader->Step(std::min(lane.chunk, lane.target - lane.reader->GetPosition()));
                if (!ok)
                    break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "streams stalled";
                ok = false;
            }
        }
    });
    readerThread.join();
    EXPECT_TRUE(ok);
    for (Lane& lane : lanes) {
        EXPECT_FALSE(lane.buffer->HasFailed());
        mManager.ReleaseBuffer(lane.buffer);
    }
    EXPECT_TRUE(WaitUntil([&] { return mManager.GetActiveCount() == 0; }));
    EXPECT_EQ(mCounter.mActiveCount.load(), 0);
}

TEST_F(StreamingManagerTest, StopAndRestartKeepBuffersAndTakeBackReleasedOnes)
{
    ASSERT_TRUE(mManager.Start(-1));
    TestSource source(mStereoFd, 2, 2, 0);
    const StreamShape shape{0, 149999, false, 0};
    const ExpectedStream expected(*mStereo, 0, 4, shape, 0);
    StreamingBuffer* kept = mManager.AcquireBuffer(&source, shape.first, shape.last, false, 0);
    StreamingBuffer* released = mManager.AcquireBuffer(&source, shape.first, shape.last, false, 0);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(released, nullptr);
    // Both buffers must be known to the thread before it stops, or the active counts below would
    // depend on timing.
    ASSERT_TRUE(WaitUntil([&] { return kept->GetFilledBytes() == kRing && mManager.GetActiveCount() == 2; }));

    mManager.Stop();
    LaneReader reader(mManager, kept, expected);
    // The ring was full when the thread stopped, so one ring of data can be read without it. The
    // count of 0 afterwards shows that nothing is filled in meanwhile.
    ASSERT_TRUE(reader.Read(kRing, 4096));
    mManager.ReleaseBuffer(released);
    EXPECT_EQ(kept->GetFilledBytes(), 0u);

    mManager.FillFreeRing();
    // Taking in released buffers works on the calling thread too. The released one no longer
    // counts as active, the kept one still does.
    EXPECT_EQ(mManager.GetActiveCount(), 1);
    ASSERT_TRUE(mManager.Start(-1));
    ASSERT_TRUE(reader.Read(3 * kRing, 4096)) << "the kept buffer goes on after the restart";
    // One buffer is still held, so 95 can be had and the next request gets null.
    for (int i = 0; i < StreamingManager::kBufferCount - 1; ++i)
        ASSERT_NE(mManager.AcquireBuffer(&source, 0, 100, false, 0), nullptr) << i;
    EXPECT_EQ(mManager.AcquireBuffer(&source, 0, 100, false, 0), nullptr);
}

TEST_F(StreamingManagerTest, OpenFileSharesDescriptorsPerPath)
{
    const int first = mManager.OpenFile(mMono->path);
    ASSERT_GE(first, 0);
    // The second open returns the same number and adds a reference, so it takes two closes to let
    // the descriptor go.
    EXPECT_EQ(mManager.OpenFile(mMono->path), first);
    const int other = mManager.OpenFile(mStereo->path);
    EXPECT_NE(other, first);
    EXPECT_EQ(mManager.OpenFile((mDirectory / "missing.pcm").string()), -1);

    EXPECT_TRUE(mManager.CloseFile(first));
    EXPECT_NE(fcntl(first, F_GETFD), -1) << "one reference left";
    EXPECT_TRUE(mManager.CloseFile(first));
    // fcntl fails on a number that is not open, which shows from outside the manager that the
    // descriptor is really closed.
    EXPECT_EQ(fcntl(first, F_GETFD), -1);
    EXPECT_FALSE(mManager.CloseFile(first));
    EXPECT_FALSE(mManager.CloseFile(-1));
    EXPECT_TRUE(mManager.CloseFile(other));
}

// A bank-like owner: opens its file through the table, owns its source and
// closes the file when it goes.
struct BankLikeOwner {
    BankLikeOwner(StreamingManager& manager, const std::string& path) : manager(manager)
    {
        fd = manager.OpenFile(path);
        source = std::make_unique<TestSource>(fd, 2, 2, 0);
    }
    // This body runs before the members are destroyed, so the file is given back first and the
    // source goes right after it. The manager must outlive the owner.
    ~BankLikeOwner() { manager.CloseFile(fd); }

    StreamingManager& manager;
    int fd = -1;
    std::unique_ptr<TestSource> source;
};

TEST_F(StreamingManagerTest, ClosingAFileStillStreamedDefersTheClose)
{
    ASSERT_TRUE(mManager.Start(-1));
    auto owner = std::make_unique<BankLikeOwner>(mManager, mStereo->path);
    const int fd = owner->fd;
    ASSERT_GE(fd, 0);
    // A loop longer than the ring: the thread keeps reading the file.
    const StreamShape shape{0, 60000, true, 1000};
    const ExpectedStream expected(*mStereo, 0, 4, shape, 0);
    StreamingBuffer* buffer = mManager.AcquireBuffer(owner->source.get(), shape.first, shape.last, true, 1000);
    ASSERT_NE(buffer, nullptr);
    LaneReader reader(mManager, buffer, expected);
    ASSERT_TRUE(reader.Read(kRing, 2048));

    // The owner goes while its buffer is still active.
    const auto sourceAddress = reinterpret_cast<std::uintptr_t>(owner->source.get());
    owner.reset();
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "closed under an active buffer";
    // Had the descriptor been closed, this file would get its number and
    // the reads below would return its bytes.
    PcmFile decoy(mDirectory, "decoy.pcm", 300000, 99);
    // The system hands out the lowest free number, so a descriptor closed too early would come
    // back here as the decoy's.
    const int decoyFd = OpenFileForReading(decoy.path);
    EXPECT_NE(decoyFd, fd);
    // About three more laps of the loop after the owner is gone, all of which have to come from
    // the original file.
    ASSERT_TRUE(reader.Read(6 * kRing, 2048));
    EXPECT_FALSE(buffer->HasFailed());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->GetSource()), sourceAddress);

    mManager.ReleaseBuffer(buffer);
    // Taking back the buffer is what triggers the close, and that happens on the streaming thread,
    // so the test has to wait for it.
    EXPECT_TRUE(WaitUntil([&] { return fcntl(fd, F_GETFD) == -1; })) << "closed once the buffer is free";
    ::close(decoyFd);

    // The path opens anew and streams from the start.
    BankLikeOwner again(mManager, mStereo->path);
    StreamingBuffer* next = mManager.AcquireBuffer(again.source.get(), shape.first, shape.last, true, 1000);
    ASSERT_NE(next, nullptr);
    // A new reader starts at position 0 again, while the expected stream is reused because path
    // and shape are the same.
    LaneReader nextReader(mManager, next, expected);
    EXPECT_TRUE(nextReader.Read(2 * kRing, 4096));
    mManager.ReleaseBuffer(next);
}

TEST_F(StreamingManagerTest, OwnerDeletedRightAfterReleaseWhileTheThreadReads)
{
    ASSERT_TRUE(mManager.Start(-1));
    // 560004 bytes, over four rings. Nobody consumes them, so the stream can't finish by itself
    // and only the release can let the file go.
    const StreamShape shape{0, 140000, false, 0};
    // Release and deletion follow the acquire without a wait, so over the rounds they can meet the
    // thread before, during or after a read.
    for (int round = 0; round < 20; ++round) {
        auto owner = std::make_unique<BankLikeOwner>(mManager, mStereo->path);
        const int fd = owner->fd;
        StreamingBuffer* buffer = mManager.AcquireBuffer(owner->source.get(), shape.first, shape.last, false, 0);
        ASSERT_NE(buffer, nullptr);
        mManager.ReleaseBuffer(buffer);
        owner.reset();
        // Each round waits for its own close, so the next one opens the path afresh instead of
        // sharing a descriptor that is still in use.
        ASSERT_TRUE(WaitUntil([&] { return fcntl(fd, F_GETFD) == -1; })) << round;
        EXPECT_FALSE(buffer->HasFailed());
    }
    EXPECT_TRUE(WaitUntil([&] { return mManager.GetActiveCount() == 0; }));
}

} // namespace
} // namespace Quorvane
