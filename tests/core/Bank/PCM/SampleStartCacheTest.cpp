/*
 * Tests the caches that hold the first bytes of a sample, from lookup by frame through loading,
 * idling and eviction to deletion. The fixture writes a real bank to disk and keeps its data
 * bytes, so a loaded block can be compared with the file. FileSource supplies the byte ranges each
 * test picks, and BuildStartCaches turns them into cache objects. The fixture's loader finishes
 * inside the acquire call, so results can be checked at once; one test swaps in a threaded loader
 * to catch a load in progress. Tests must release or destroy their caches before TearDown, which
 * compares the heap's free bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankFlat.h"
#include "Bank/PCM/SampleBankIndexReader.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleCollectionRegistry.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/SampleStartCache.h"
#include "Bank/PCM/SampleWordMask.h"
#include "Engine/Context/Context.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/LoadProgressItem.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/PoolObjectLoader.h"
#include "System/FileSystem.h"

namespace Quorvane {
namespace {

// Both ends are byte positions counted from the first data byte, and last is inclusive, so {0,
// 1023} covers 1024 bytes. preloadOffset says where the range starts inside a memory image and
// matters when caches are built over one.
struct Range {
    std::int32_t first;
    std::int32_t last;
    std::uint32_t preloadOffset;
};

// A data source over one PCM file, with the ranges a test chooses.
class FileSource final : public SampleDataSourceBase {
public:
    // Nothing is opened or checked here, so a source over a missing file or an impossible range
    // can be built; the failure comes at load time.
    FileSource(std::string path, std::vector<Range> ranges, int bytesPerSample = 2, std::uint16_t mask = 0)
        : mPath(std::move(path)), mRanges(std::move(ranges)), mBytesPerSample(bytesPerSample), mMask(mask)
    {
    }

    int GetBytesPerSample() const override { return mBytesPerSample; }
    std::string GetPcmFilePath() const override { return mPath; }
    std::uint16_t GetSampleWordMask() const override { return mMask; }

protected:
    // Bounds the index given to GetStartCacheRange, which does not check it.
    int GetStartCacheRangeCount() const override { return static_cast<int>(mRanges.size()); }
    void GetStartCacheRange(int i, std::int32_t& first, std::int32_t& last, std::uint32_t& preloadOffset) const override
    {
        first = mRanges[static_cast<std::size_t>(i)].first;
        last = mRanges[static_cast<std::size_t>(i)].last;
        preloadOffset = mRanges[static_cast<std::size_t>(i)].preloadOffset;
    }

private:
    std::string mPath;
    std::vector<Range> mRanges;
    int mBytesPerSample;
    std::uint16_t mMask;
};

// A sample whose start-offset choices are 0, 4096 and 8192 bytes in (2-byte
// frames).
class TestSample final : public SampleBase {
public:
    // Keeps a reference, so the source must outlive the sample; tests declare the source first.
    explicit TestSample(SampleDataSourceBase& source) : mSource(source) {}
    bool HasLinkedSample() const override { return false; }
    SampleDataSourceBase* GetDataSource() const override { return &mSource; }
    int GetLoopTuneTenthCents() const override { return 0; }
    bool IsLoopOff() const override { return false; }
    bool IsReversed() const override { return false; }
    bool HasGainBoost() const override { return false; }
    bool GetOption14() const override { return false; }
    std::uint32_t GetStartOffset(int choice) const override
    {
        // The result is in frames: choices 0, 1 and 2 give 0, 2048 and 4096, which at two bytes a
        // frame are bytes 0, 4096 and 8192. Other choices fall back to 0.
        return choice >= 0 && choice <= 2 ? static_cast<std::uint32_t>(choice) * 2048 : 0;
    }
    std::int64_t GetLastFrame() const override { return 4799; }
    std::uint32_t GetLoopStart() const override { return 0; }
    std::int64_t GetReverseStartFrame() const override { return 4799; }
    std::uint32_t GetReverseEndFrame() const override { return 0; }
    void GetStartDecoderState(int, int, int& a, int& b) const override { a = b = 0; }

private:
    SampleDataSourceBase& mSource;
};

// A user bank of one 16-bit mono sine of 8192 frames (16384 bytes of data
// and the writer's padding), written below a private data root; a context
// with a pool manager that loads at once; a 1 MiB sample heap.
class SampleStartCacheTest : public testing::Test {
protected:
    static constexpr std::int64_t kHeapBytes = 1 << 20;

    void SetUp() override
    {
        // An array rather than a pointer to a literal, because mkdtemp overwrites the X characters
        // in place with the name it made.
        char pattern[] = "/tmp/sample-start-cache-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot);
        QuorvaneTools::BankContent design;
        QuorvaneTools::SampleContent sample;
        sample.frames = 8192;
        sample.startCacheBytes = 0;
        design.samples.push_back(sample);
        design.multisamples.push_back({"Sine", {QuorvaneTools::KeyZoneContent{}}, 0});
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mRoot, design, QuorvaneTools::Damage::None, &mBank, &error)) << error;
        // The expected contents for block comparisons. Index 0 is the first byte after the file's
        // header, the same origin the ranges use.
        mData = mBank.pcmData[0];
        // Each test starts with a fresh pool, and its free bytes are noted before any cache
        // exists. A test that creates another pool must note them again, or the check in TearDown
        // compares against the wrong pool.
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(kHeapBytes), 0);
        mFreeAtStart = PcmDynamicHeap::GetInstance()->GetFreeBytes();
    }
    void TearDown() override
    {
        // Runs after the test body's locals are gone, so blocks of caches still idle at the end of
        // a test must have been given back by the source's destruction.
        EXPECT_EQ(PcmDynamicHeap::GetInstance()->GetFreeBytes(), mFreeAtStart) << "a block was not returned";
        FileSystem::GetInstance()->SetRootPath("");
        std::filesystem::remove_all(mRoot);
    }

    std::unique_ptr<FileSource> MakeSource(std::vector<Range> ranges, int bytesPerSample = 2,
                                           std::uint16_t mask = 0)
    {
        auto source = std::make_unique<FileSource>(mBank.pcmPaths[0], std::move(ranges), bytesPerSample, mask);
        // Called on the finished object because the ranges come from virtual methods, which a base
        // constructor could not reach. The null image means the caches start empty and load from
        // the file.
        source->BuildStartCaches(nullptr);
        return source;
    }

    // The file's data bytes from `first` on, as a cache of that range holds them.
    void ExpectFileBytes(const std::uint8_t* block, std::int64_t first, std::int64_t count)
    {
        // A fatal assertion in a helper leaves only the helper; the calling test carries on.
        ASSERT_NE(block, nullptr);
        for (std::int64_t i = 0; i < count; ++i)
            ASSERT_EQ(block[i], mData[static_cast<std::size_t>(first + i)]) << "byte " << i;
    }

    std::string mRoot;
    QuorvaneTools::WrittenBank mBank;
    std::vector<std::uint8_t> mData;
    std::int64_t mFreeAtStart = 0;
    // Members are built in this order and destroyed in reverse. The manager is given the loader
    // and lives in the context, so both must exist before it and the loader must go last.
    SynchronousPoolObjectLoader mLoader;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    DynamicObjectPoolManager& mManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
};

struct FindCase {
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    int bytesPerSample;
    std::int64_t frame;
    bool reverse;
    int expected;  // index of the range, -1 none
};

class FindStartCacheTest : public SampleStartCacheTest, public testing::WithParamInterface<FindCase> {};

TEST_P(FindStartCacheTest, FindsTheFirstRangeHoldingTheFramesByte)
{
    const FindCase& c = GetParam();
    // The third range leaves a gap at bytes 2048 to 4095, which gives a position that lies between
    // ranges as well as one beyond them all.
    auto source = MakeSource({{0, 1023, 0}, {1024, 2047, 0}, {4096, 5119, 0}}, c.bytesPerSample);
    // The lookup compares bytes, not frames: frame 2048 is byte 2048 with one-byte frames and
    // falls in the gap, but byte 4096 with two-byte frames and hits the third range. Nothing is
    // loaded by looking.
    SampleStartCache* found = source->FindStartCache(c.frame, c.reverse);
    if (c.expected < 0)
        EXPECT_EQ(found, nullptr);
    else
        EXPECT_EQ(found, source->GetStartCaches()[static_cast<std::size_t>(c.expected)].get());
}

INSTANTIATE_TEST_SUITE_P(Ranges, FindStartCacheTest,
                         testing::Values(FindCase{"OnLastByte", 1, 1023, false, 0},
                                         FindCase{"OneBeyondIsNext", 1, 1024, false, 1},
                                         FindCase{"OneBeyondIsNone", 1, 2048, false, -1},
                                         FindCase{"OnLastByteOfLast", 1, 5119, false, 2},
                                         FindCase{"BeyondLast", 1, 5120, false, -1},
                                         FindCase{"TwoByteFrames", 2, 2048, false, 2},
                                         FindCase{"ReverseFindsNone", 2, 0, true, -1}),
                         [](const testing::TestParamInfo<FindCase>& info) { return info.param.name; });

TEST_F(SampleStartCacheTest, LoadsTheRangeAndReadAheadFromAfterTheHeader)
{
    auto source = MakeSource({{0, 1023, 0}});
    SampleStartCache* cache = source->FindStartCache(0, false);
    ASSERT_NE(cache, nullptr);
    // The weight counts the range alone; the 32 bytes of read-ahead show up only in the block
    // length of 1056 below.
    EXPECT_EQ(cache->GetLoadWeight(), 1024);
    EXPECT_EQ(cache->GetLoadStatus(), PoolObject::NOT_LOADED);
    EXPECT_FALSE(source->IsStartCacheLoaded(0, false));

    EXPECT_TRUE(source->AcquireStartCache(0, false, PoolObjectLoader::kLoadUrgent, nullptr));
    EXPECT_EQ(cache->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_TRUE(source->IsStartCacheLoaded(0, false));
    EXPECT_EQ(cache->GetBlockLength(), 1056);
    // At least, not exactly, because the heap may take more than the block itself for an
    // allocation.
    EXPECT_EQ(mFreeAtStart - PcmDynamicHeap::GetInstance()->GetFreeBytes() >= 1056, true);
    ExpectFileBytes(cache->GetBlock(), 0, 1056);

    std::int64_t frames = 0;
    // The frame count returned is what is left of the range from the asked frame: 512 at frame 0,
    // and 1 at frame 511, which sits at byte 1022. Frame 512 lies in the read-ahead, which is in
    // the block but is not offered as playable data.
    EXPECT_EQ(source->GetStartCacheData(cache, 0, frames), cache->GetBlock());
    EXPECT_EQ(frames, 512);
    EXPECT_EQ(source->GetStartCacheData(cache, 511, frames), cache->GetBlock() + 1022);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(source->GetStartCacheData(cache, 512, frames), nullptr);
    EXPECT_EQ(frames, 0);
    // Release returns the number of users left, so 0 means the cache has just become idle.
    EXPECT_EQ(source->ReleaseStartCache(0, false), 0);
}

TEST_F(SampleStartCacheTest, AcquireWithOneChoiceTwiceTakesOneUser)
{
    auto source = MakeSource({{0, 1023, 0}, {4096, 5119, 0}});
    TestSample sample(*source);
    SampleStartCache* first = source->GetStartCaches()[0].get();
    SampleStartCache* second = source->GetStartCaches()[1].get();

    // Choice 0 starts at frame 0, so the start of the sample and the chosen start are the same
    // cache, and it must be counted once.
    EXPECT_TRUE(sample.AcquireStartCaches(0, 0, false, nullptr));
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(second->GetReferenceCount(), 0);
    // Choice 1 starts at byte 4096, in the second range. The call takes a user on the cache at
    // frame 0 as well as on the chosen one, so the counts go to 2 and 1.
    EXPECT_TRUE(sample.AcquireStartCaches(0, 1, false, nullptr));
    EXPECT_EQ(first->GetReferenceCount(), 2);
    EXPECT_EQ(second->GetReferenceCount(), 1);
    EXPECT_TRUE(second->IsLoaded());
    // Choice 2 (byte 8192) has no cache.
    EXPECT_FALSE(sample.AcquireStartCaches(0, 2, false, nullptr));
    // The failed call still took its user on the first cache, so it has to be paired with a
    // release like a successful one.
    EXPECT_EQ(first->GetReferenceCount(), 3);
    // Reverse playback holds no caches.
    EXPECT_FALSE(sample.AcquireStartCaches(0, 0, true, nullptr));

    // One release for each forward acquire, with the same choice. The reverse acquire took no
    // users and gets no release.
    sample.ReleaseStartCaches(0, 2, false);
    sample.ReleaseStartCaches(0, 1, false);
    sample.ReleaseStartCaches(0, 0, false);
    EXPECT_EQ(first->GetReferenceCount(), 0);
    EXPECT_EQ(second->GetReferenceCount(), 0);
}

TEST_F(SampleStartCacheTest, TouchAndReleaseParkTheCacheLoadedInTheIdleList)
{
    auto source = MakeSource({{0, 1023, 0}, {2048, 3071, 0}});
    SampleStartCache* first = source->GetStartCaches()[0].get();
    SampleStartCache* second = source->GetStartCaches()[1].get();

    source->TouchStartCache(0, true);  // reverse: nothing
    EXPECT_EQ(mManager.GetNewestUnused(), nullptr);
    // A touch loads the cache without adding a user, so it goes straight to the idle list, where
    // it stays loaded until it is evicted or used.
    source->TouchStartCache(0, false);
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_EQ(mManager.GetNewestUnused(), first);

    // Frame 1024 is byte 2048, the start of the second range. Once released, that cache becomes
    // the newest idle one, and the touched one becomes the oldest and so the next to be evicted.
    ASSERT_TRUE(source->AcquireStartCache(1024, false, PoolObjectLoader::kLoadUrgent, nullptr));
    EXPECT_EQ(source->ReleaseStartCache(1024, false), 0);
    EXPECT_EQ(mManager.GetNewestUnused(), second);
    EXPECT_EQ(mManager.GetOldestUnused(), first);
    // A user takes it out of the list.
    ASSERT_TRUE(source->AcquireStartCache(0, false, PoolObjectLoader::kLoadUrgent, nullptr));
    EXPECT_EQ(mManager.GetOldestUnused(), second);
    EXPECT_EQ(source->ReleaseStartCache(0, false), 0);
}

TEST_F(SampleStartCacheTest, EvictionUnloadsAndTheNextAcquireReloads)
{
    auto source = MakeSource({{0, 1023, 0}});
    SampleStartCache* cache = source->FindStartCache(0, false);
    ASSERT_TRUE(source->AcquireStartCache(0, false, PoolObjectLoader::kLoadUrgent, nullptr));
    EXPECT_EQ(source->ReleaseStartCache(0, false), 0);
    ASSERT_EQ(mManager.GetOldestUnused(), cache);

    // Eviction gives back the block but keeps the cache object. The source still finds the same
    // pointer afterwards, and the next acquire fills it again from the file.
    EXPECT_TRUE(mManager.FreeOldestUnused());
    EXPECT_EQ(cache->GetLoadStatus(), PoolObject::NOT_LOADED);
    EXPECT_EQ(cache->GetBlock(), nullptr);
    EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
    EXPECT_EQ(source->FindStartCache(0, false), cache);
    EXPECT_EQ(PcmDynamicHeap::GetInstance()->GetFreeBytes(), mFreeAtStart);

    ASSERT_TRUE(source->AcquireStartCache(0, false, PoolObjectLoader::kLoadUrgent, nullptr));
    EXPECT_TRUE(cache->IsLoaded());
    ExpectFileBytes(cache->GetBlock(), 0, 1056);
    source->ReleaseStartCache(0, false);
}

TEST_F(SampleStartCacheTest, HeapWithoutRoomGivesOutOfMemory)
{
    // Replaces the fixture's pool with one too small for the 8192-byte range and its read-ahead.
    ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(4096), 0);
    mFreeAtStart = PcmDynamicHeap::GetInstance()->GetFreeBytes();
    auto source = MakeSource({{0, 8191, 0}});
    SampleStartCache* cache = source->FindStartCache(0, false);
    // True although the load fails: the result says that a cache was found and a user taken, so
    // the status must be checked separately and the user released.
    EXPECT_TRUE(source->AcquireStartCache(0, false, PoolObjectLoader::kLoadUrgent, nullptr));
    EXPECT_EQ(cache->GetLoadStatus(), PoolObject::FAILED_NO_MEMORY);
    EXPECT_EQ(cache->GetBlock(), nullptr);
    source->ReleaseStartCache(0, false);
    // Restores the usual pool size and notes its free bytes again, since TearDown compares against
    // whichever pool is current.
    ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(kHeapBytes), 0);
    mFreeAtStart = PcmDynamicHeap::GetInstance()->GetFreeBytes();
}

struct EndCase {
    const char* name;
    int lastFromEnd;  // the range's last byte, counted back from the file's last byte
    std::uint16_t mask;
};

class StartCacheAtFileEndTest : public SampleStartCacheTest, public testing::WithParamInterface<EndCase> {};

TEST_P(StartCacheAtFileEndTest, ReadsWhatTheFileHasAndFillsSilence)
{
    const EndCase& c = GetParam();
    const auto size = static_cast<std::int32_t>(mData.size());
    // The range is 100 bytes long and its block 132 with the read-ahead. With lastFromEnd at 10,
    // 110 bytes lie in the file and 22 must be silence; at 0 it is 100 and 32. At 32 the block
    // ends exactly on the last data byte, so nothing is filled.
    const std::int32_t last = size - 1 - c.lastFromEnd;
    const std::int32_t first = last - 99;
    auto source = MakeSource({{first, last, 0}}, 2, c.mask);
    SampleStartCache* cache = source->GetStartCaches()[0].get();
    // Rounded up, because first can be odd: rounding down would give a frame whose byte lies just
    // before the range, and the lookup would miss it.
    const std::int64_t frame = (first + 1) / 2;
    ASSERT_TRUE(source->AcquireStartCache(frame, false, PoolObjectLoader::kLoadUrgent, nullptr));
    ASSERT_EQ(cache->GetLoadStatus(), PoolObject::LOADED);
    const std::int64_t inFile = std::min<std::int64_t>(size - first, cache->GetBlockLength());
    ExpectFileBytes(cache->GetBlock(), first, inFile);
    for (std::int64_t i = inFile; i < cache->GetBlockLength(); ++i) {
        const std::int64_t position = first + i;
        // Silence is the mask word laid out low byte first. Which half a byte gets depends on its
        // position in the data, not in the block, so a block that starts on an odd byte still
        // lines up with the words.
        const auto silence = static_cast<std::uint8_t>((position & 1) != 0 ? c.mask >> 8 : c.mask & 0xFF);
        ASSERT_EQ(cache->GetBlock()[i], silence) << "byte " << i;
    }
    source->ReleaseStartCache(frame, false);
}

INSTANTIATE_TEST_SUITE_P(Ends, StartCacheAtFileEndTest,
                         testing::Values(EndCase{"EndsAtTheFileEnd", 0, 0},
                                         EndCase{"EndsTenBeforeTheEnd", 10, 0},
                                         EndCase{"FactoryMask", 10, kFactorySampleWordMask},
                                         EndCase{"OneByteShort", 32, kFactorySampleWordMask},
                                         EndCase{"ReadAheadInTheFile", 33, kFactorySampleWordMask}),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(SampleStartCacheTest, UnusableRangesAndFilesFailAndLoadAgainLater)
{
    const auto size = static_cast<std::int32_t>(mData.size());
    struct Case {
        const char* name;
        std::string path;
        Range range;
    };
    const Case cases[] = {
        {"range beyond the file", mBank.pcmPaths[0], {size - 10, size + 10, 0}},
        {"reversed range", mBank.pcmPaths[0], {100, 50, 0}},
        {"negative first byte", mBank.pcmPaths[0], {-2, 50, 0}},
        {"missing file", mRoot + "/missing.pcm", {0, 1023, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSource source(c.path, {c.range});
        source.BuildStartCaches(nullptr);
        SampleStartCache* cache = source.GetStartCaches()[0].get();
        testing::internal::CaptureStderr();
        // Calls the load directly, without the loader or a user, to see its result. Capturing
        // stderr around each case ties the error line to that case.
        EXPECT_EQ(cache->DoBackgroundLoad(nullptr), PoolObject::FAILED);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: "), std::string::npos);
        EXPECT_EQ(cache->GetBlock(), nullptr);
    }

    // A failed cache is loaded again by the next release without users.
    const std::string moved = mBank.pcmPaths[0] + ".away";
    // Moving the file away makes the first load fail, and moving it back before the release lets
    // the retry succeed on the same cache object.
    std::filesystem::rename(mBank.pcmPaths[0], moved);
    auto source = MakeSource({{0, 1023, 0}});
    SampleStartCache* cache = source->GetStartCaches()[0].get();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(source->AcquireStartCache(0, false, PoolObjectLoader::kLoadUrgent, nullptr));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cache->GetLoadStatus(), PoolObject::FAILED);
    std::filesystem::rename(moved, mBank.pcmPaths[0]);
    EXPECT_EQ(source->ReleaseStartCache(0, false), 0);
    EXPECT_TRUE(cache->IsLoaded());
}

TEST_F(SampleStartCacheTest, CancelledLoadEndsAbortedWithNothingHeld)
{
    auto source = MakeSource({{0, 16383, 0}});
    SampleStartCache* cache = source->GetStartCaches()[0].get();
    std::atomic<bool> cancel = true;
    // The flag is already set when the load starts. TearDown then confirms that no heap block
    // stayed behind.
    EXPECT_EQ(cache->DoBackgroundLoad(&cancel), PoolObject::ABORTED);
    EXPECT_EQ(cache->GetBlock(), nullptr);
}

TEST_F(SampleStartCacheTest, CachesOverAnImageArePinnedAndFoundFirst)
{
    // Declared before the source so that it outlives the caches, which point into it and do not
    // own their blocks.
    std::vector<std::uint8_t> image(2048 + SampleStartCache::kReadAhead);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    // The offsets are swapped against the ranges, so a block address taken from the range's first
    // byte instead of preloadOffset would be caught.
    auto source = MakeSource({{0, 1023, 1024}, {1024, 2047, 0}});
    SampleStartCache* unloaded = source->GetStartCaches()[0].get();
    // A second build adds to the first: two unloaded caches and two over the image make four. Both
    // kinds cover the same bytes, and the lookup must prefer the loaded ones.
    source->BuildStartCaches(image.data());
    ASSERT_EQ(source->GetStartCaches().size(), 4u);

    SampleStartCache* pinned = source->FindStartCache(0, false);
    ASSERT_NE(pinned, unloaded);
    EXPECT_TRUE(pinned->IsPinned());
    EXPECT_FALSE(pinned->OwnsBlock());
    EXPECT_EQ(pinned->GetLoadStatus(), PoolObject::LOADED);
    // The one user was taken by the build itself and is never given back, which is what keeps a
    // pinned cache from becoming idle.
    EXPECT_EQ(pinned->GetReferenceCount(), 1);
    EXPECT_EQ(pinned->GetBlock(), image.data() + 1024);
    EXPECT_EQ(source->FindStartCache(512, false)->GetBlock(), image.data());

    EXPECT_TRUE(source->AcquireStartCache(0, false, PoolObjectLoader::kLoadUrgent, nullptr));
    EXPECT_EQ(pinned->GetReferenceCount(), 2);
    EXPECT_EQ(source->ReleaseStartCache(0, false), 1);
    // Its permanent user stays; it never enters the idle list or unloads.
    EXPECT_EQ(source->ReleaseStartCache(0, false), 1);
    source->TouchStartCache(0, false);
    EXPECT_EQ(mManager.GetNewestUnused(), nullptr);
    pinned->Unload();
    EXPECT_EQ(pinned->GetBlock(), image.data() + 1024);
    EXPECT_EQ(pinned->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(PcmDynamicHeap::GetInstance()->GetFreeBytes(), mFreeAtStart);
}

// Blocks inside the first progress report of a load until released.
class GateProgress final : public LoadProgressItem {
public:
    void SetTotal(std::int64_t, bool) override {}
    void SetComplete() override {}
    void AddProgress(std::int64_t) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting lets go of the mutex, so WaitEntered and Open can get in. Once the gate is open
        // the predicate holds at once, and later progress reports pass straight through.
        changed.wait(lock, [this] { return open; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The entered flag covers the case where the load got here first; without it the wake-up
        // would be missed and the test would hang.
        changed.wait(lock, [this] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

// Loads on a thread of its own; it never touches an object after its load.
class ThreadLoader final : public PoolObjectLoader {
public:
    ~ThreadLoader() override
    {
        // A thread still joinable at destruction would end the program, so a test that stops
        // before Join is covered here.
        if (mThread.joinable())
            mThread.join();
    }
    int RequestLoad(PoolObject* object, int priority) override
    {
        // Set before the thread exists, so this write cannot race with the load or reach an object
        // already deleted.
        object->SetLoadStatus(PoolObject::LOADING);
        // The result goes into the loader, not the object, because the object may be gone once the
        // load returns. One load at a time: assigning over a joinable thread ends the program.
        mThread = std::thread([this, object] { mResult = object->DoBackgroundLoad(&mCancel); });
        return PoolObject::LOADING;
    }
    void CancelLoad(PoolObject*, bool force) override
    {
        // Both values are set under the lock, so a thread returning from WaitCancelled also sees
        // mForced. The load itself reads the atomic flag without the lock.
        std::lock_guard<std::mutex> lock(mMutex);
        mCancel = true;
        mForced = force;
        mCancelled.notify_all();
    }
    bool IsLoadingOnCurrentThread(const PoolObject*) const override { return false; }
    void WaitCancelled()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mCancelled.wait(lock, [this] { return static_cast<bool>(mCancel); });
    }
    void Join() { mThread.join(); }

    std::mutex mMutex;
    std::condition_variable mCancelled;
    std::atomic<bool> mCancel = false;
    bool mForced = false;
    int mResult = -1;
    std::thread mThread;
};

TEST_F(SampleStartCacheTest, DeletingACacheWaitsForItsRunningLoad)
{
    // Declared before the context so that it outlives the pool manager, which is given a reference
    // to it. This context replaces the fixture's for the rest of the test.
    ThreadLoader loader;
    Context context;
    Context::ScopedInstall install(&context);
    context.GetComponents().Emplace<DynamicObjectPoolManager>(context.GetObjectTreeLock(), loader);

    GateProgress gate;
    PoolObject::LoadStatusListener listener(&gate);
    auto source = MakeSource({{0, 16383, 0}});
    ASSERT_TRUE(source->AcquireStartCache(0, false, PoolObjectLoader::kLoadUrgent, &listener));
    // From here the load is known to be running and stuck in its first report, so the deletion
    // below meets an unfinished load every time.
    gate.WaitEntered();

    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        Context::ScopedInstall deleterInstall(&context);
        // Destroys the cache while its user is still held, and should return only when the load
        // has let go of it.
        source.reset();
        deleted = true;
    });
    loader.WaitCancelled();
    EXPECT_TRUE(loader.mForced);
    // The load is held in its first progress report: the deletion cannot
    // have finished.
    EXPECT_FALSE(deleted);
    // Opened only after the cancel request, so the load finds the flag set when it resumes and
    // ends as aborted rather than loaded.
    gate.Open();
    deleter.join();
    EXPECT_TRUE(deleted);
    // The join makes mResult readable here without a lock, since the load thread wrote it.
    loader.Join();
    EXPECT_EQ(loader.mResult, PoolObject::ABORTED);
    EXPECT_EQ(PcmDynamicHeap::GetInstance()->GetFreeBytes(), mFreeAtStart);
}

// Marks every collection registered and for preloading.
class PreloadEverything final : public SampleCollectionRegistry {
public:
    bool IsCollectionRegistered(const ZarnUuid&) const override { return true; }
    bool IsPreloadCollection(const ZarnUuid&) const override { return true; }
    bool FindMultiSampleBankReference(const ZarnUuid&, ZarnUuid&) const override { return false; }
};

TEST_F(SampleStartCacheTest, ShortPreloadFileFailsAndLeavesLoadableCaches)
{
    PreloadEverything registry;
    // The registry is a local object, so it is uninstalled again below once the preload has been
    // tried.
    SampleCollectionRegistry::Install(&registry);
    QuorvaneTools::BankContent design;
    design.bankNumber = 7;
    design.writePreloadFile = true;
    design.samples.push_back(QuorvaneTools::SampleContent{});
    design.multisamples.push_back({"Sine", {QuorvaneTools::KeyZoneContent{}}, 0});
    QuorvaneTools::WrittenBank written;
    std::string error;
    ASSERT_TRUE(QuorvaneTools::WriteBank(mRoot, design, QuorvaneTools::Damage::ShortPreloadFile, &written, &error))
        << error;
    ASSERT_LT(std::filesystem::file_size(written.preloadPath), 64u);

    testing::internal::CaptureStderr();
    auto index = ReadSampleBankIndex(written.indexPath, true);
    ASSERT_TRUE(index.has_value());
    std::unique_ptr<SampleBankFlat> bank = SampleBankFlat::Create(std::move(*index), written.indexPath);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_NE(bank, nullptr) << errors;
    // The truncated file makes the preload fail as a whole, but the bank stays usable.
    EXPECT_FALSE(bank->PreloadSampleCache(nullptr, nullptr));
    SampleCollectionRegistry::Install(nullptr);

    EXPECT_FALSE(bank->IsSampleCachePreloaded());
    SampleDataSourceBase* source = bank->GetSample(0)->GetDataSource();
    SampleStartCache* cache = source->FindStartCache(0, false);
    ASSERT_NE(cache, nullptr);
    // Owning its block shows that this cache is not one laid over a preload image; it takes heap
    // memory and loads from the PCM file like any other.
    EXPECT_TRUE(cache->OwnsBlock());
    ASSERT_TRUE(source->AcquireStartCache(0, false, PoolObjectLoader::kLoadUrgent, nullptr));
    EXPECT_TRUE(cache->IsLoaded());
    source->ReleaseStartCache(0, false);
}

} // namespace
} // namespace Quorvane
