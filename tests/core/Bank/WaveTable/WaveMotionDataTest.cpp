/*
 * Checks how wave-motion files are loaded into heap blocks and a key map. The files are built in
 * memory, written below a temporary folder and then loaded, first directly by path and later
 * through a pool that maps ids to file names and the preload hooks on top of it. The direct tests
 * also cover damaged bytes, a heap that is too small and a cancel in mid-load. Both fixtures note
 * the free bytes of their heap at the start and expect the same figure in TearDown, so a test must
 * have given back its blocks by then.
 */
#include "Bank/WaveTable/WaveMotionData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Bank/Loading/ProgressItem.h"
#include "Bank/Loading/SoundDataPreloader.h"
#include "Bank/PCM/DynamicHeap.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/WaveTable/WaveMotionDataPool.h"
#include "Bank/WaveTable/WaveMotionPreloadHooks.h"
#include "Engine/Context/Context.h"
#include "SampleBankWriter/WaveDataWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/ObjectPoolNames.h"
#include "Storage/PoolObjectLoader.h"
#include "System/FileSystem.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;
using QuorvaneTools::WaveMotionContent;
using QuorvaneTools::WaveMotionKeyEntry;
using List = WaveMotionKeyMap::List;

// Two channels, three sample-map entries (top values 40, 80, 127), two
// file-list entries and 100 frames; key 60 maps entries 0 and 1 in list A
// and entry 2 in list B.
WaveMotionContent TwoChannelContent()
{
    WaveMotionContent content;
    content.channels = 2;
    content.sampleTopValues = {40, 80, 127};
    // The numbers are the key, the item counts for lists A and B, then the first sample-map entry
    // for each: two items from entry 0 in A and one item from entry 2 in B.
    content.keyMap = {WaveMotionKeyEntry{60, 2, 1, 0, 2}};
    content.fileListCount = 2;
    content.sampleFrames = 100;
    return content;
}

// Where the sections of a built file begin.
struct Layout {
    std::size_t keyMapHeader = 48;
    std::size_t sampleMapHeader;
    std::size_t fileListHeader;
    std::size_t waveDataHeader;
    std::size_t sampleDataHeader;

    // Each section is a header followed by entries of fixed size. The count sits 8 bytes into the
    // header, which is 10 bytes long where the count has 16 bits and 12 where it has 32. For
    // TwoChannelContent the headers begin at 48, 66, 334, 366 and 4482; the last is 366 + 12 + 2 *
    // 2 * 1026.
    explicit Layout(const WaveMotionContent& c)
    {
        sampleMapHeader = keyMapHeader + 10 + 8 * c.keyMap.size();
        fileListHeader = sampleMapHeader + 10 + 86 * c.sampleTopValues.size();
        waveDataHeader = fileListHeader + 12 + 10 * std::size_t(c.fileListCount);
        sampleDataHeader = waveDataHeader + 12 + std::size_t(c.channels) * c.fileListCount * 1026;
    }
};

void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = value & 0xFF;
    bytes[at + 1] = value >> 8;
}

// Low half first, so with Put16 the bytes go out in little-endian order: 0x7FFFFFFF is written as
// FF FF FF 7F.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

class WaveMotionDataTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kHeapBytes = 4 << 20;

    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/wave-motion-data-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        ASSERT_GT(mHeap.CreatePool(kHeapBytes), 0);
        mFreeAtStart = mHeap.GetFreeBytes();
    }
    void TearDown() override
    {
        // Runs after the locals of the test body are destroyed, so a WaveMotionData declared there
        // has already had its chance to return its blocks.
        EXPECT_EQ(mHeap.GetFreeBytes(), mFreeAtStart) << "a block was not returned";
        fs::remove_all(mRoot);
    }

    std::string Write(const std::vector<std::uint8_t>& bytes, const std::string& name = "data.wmms")
    {
        const std::string path = mRoot + "/" + name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    int Load(WaveMotionData& data, const std::string& path, std::atomic<bool>* abort = nullptr,
        const std::function<void(std::int64_t)>& onProgress = {})
    {
        mProgress = 0;
        // The loader reports the bytes added by each step, not a running sum. The sum is kept here
        // and handed to onProgress, so a test can act at a chosen point of the file.
        return data.LoadFromFile(path, abort, [&](std::int64_t bytes) {
            mProgress += bytes;
            if (onProgress)
                onProgress(mProgress);
        });
    }

    std::string mRoot;
    DynamicHeap mHeap;
    std::int64_t mFreeAtStart = 0;
    std::int64_t mProgress = 0;
};

TEST_F(WaveMotionDataTest, AWellFormedFileLoadsWholeWithItsKeyMap)
{
    const WaveMotionContent content = TwoChannelContent();
    const std::vector<std::uint8_t> bytes = QuorvaneTools::BuildWaveMotionFile(content);
    const std::string path = Write(bytes);
    WaveMotionData data(&mHeap);
    ASSERT_EQ(Load(data, path), PoolObject::LOADED);
    EXPECT_EQ(mProgress, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(data.GetChannelCount(), 2);
    EXPECT_EQ(data.GetSampleMapCount(), 3);
    EXPECT_EQ(data.GetSampleMapEntry(2)[WaveMotionData::kTopValueOffset], 127);
    EXPECT_EQ(data.GetFileListCount(), 2u);
    EXPECT_EQ(data.GetWaveDataBytes(), 2u * 2 * 1026);
    EXPECT_TRUE(mHeap.Contains(data.GetWaveData()));
    const Layout layout(content);
    EXPECT_EQ(std::memcmp(data.GetWaveData(), bytes.data() + layout.waveDataHeader + 12, data.GetWaveDataBytes()), 0);
    EXPECT_EQ(data.GetSampleFrameCount(), 100u);
    // Two channels of 100 frames make 200 samples, indexes 0 to 199. The expected value is the
    // index times 97, so the last one is 19303, which still fits a signed 16-bit sample.
    EXPECT_EQ(data.GetSampleData()[3], 3 * 97);
    EXPECT_EQ(data.GetSampleData()[199], static_cast<std::int16_t>(199 * 97));

    const WaveMotionKeyMap& map = data.GetKeyMap();
    EXPECT_EQ(map.GetTotalItemCount(), 3);
    const auto& a = map.GetItems(List::kListA, 60);
    ASSERT_EQ(a.size(), 2u);
    // The item values 40 and 80 are the top values of sample-map entries 0 and 1, which the key
    // map has picked up from the sample map.
    EXPECT_EQ(a[0].value, 40);
    EXPECT_EQ(a[0].sampleIndex, 0);
    EXPECT_EQ(a[1].value, 80);
    EXPECT_EQ(a[1].sampleIndex, 1);
    EXPECT_TRUE(a[1].flag);
    const auto& b = map.GetItems(List::kListB, 60);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].sampleIndex, 2);
    EXPECT_EQ(map.GetFlaggedCount(List::kListA, 60), 2);

    data.Clear();
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(data.GetKeyMap().GetTotalItemCount(), 0);
    EXPECT_EQ(data.GetWaveData(), nullptr);
}

TEST_F(WaveMotionDataTest, KeyMapItemsBeyondTheSampleMapAndKey128AddNothing)
{
    WaveMotionContent content = TwoChannelContent();
    // Items that point nowhere are dropped one by one and the load still succeeds. Key 61 keeps
    // entries 1 and 2 and loses 3, key 62 loses both of its items, and key 128 adds nothing
    // although entries 0 and 1 exist. That leaves two items in all, under a single key in list A.
    content.keyMap = {
        WaveMotionKeyEntry{61, 3, 0, 1, 0},      // entries 1, 2 and 3: 3 is beyond the map
        WaveMotionKeyEntry{62, 0, 2, 0, 60000},  // both far beyond
        WaveMotionKeyEntry{128, 1, 1, 0, 1},     // no such key
    };
    WaveMotionData data(&mHeap);
    ASSERT_EQ(Load(data, Write(QuorvaneTools::BuildWaveMotionFile(content))), PoolObject::LOADED);
    const WaveMotionKeyMap& map = data.GetKeyMap();
    EXPECT_EQ(map.GetTotalItemCount(), 2);
    EXPECT_EQ(map.GetItems(List::kListA, 61).size(), 2u);
    EXPECT_EQ(map.GetKeyCount(List::kListB), 0);
    EXPECT_EQ(map.GetKeyCount(List::kListA), 1);
}

struct MalformedCase {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&, const Layout&)> damage;
    // Blocks taken from the heap before the refusal (all given back).
    std::uint32_t blocksTaken;
};

class WaveMotionDataMalformedTest : public WaveMotionDataTest,
                                    public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(WaveMotionDataMalformedTest, FailsAndLeavesTheObjectEmpty)
{
    const MalformedCase& test = GetParam();
    const WaveMotionContent content = TwoChannelContent();
    std::vector<std::uint8_t> bytes = QuorvaneTools::BuildWaveMotionFile(content);
    // The offsets come from the undamaged content, so they point at the intended header whatever
    // the damage then does to the bytes.
    test.damage(bytes, Layout(content));
    const std::string path = Write(bytes);
    WaveMotionData data(&mHeap);
    const std::uint32_t allocations = mHeap.GetAllocationCount();
    EXPECT_EQ(Load(data, path), PoolObject::FAILED) << test.what;
    EXPECT_TRUE(data.IsEmpty()) << test.what;
    EXPECT_EQ(data.GetSampleMapCount(), 0) << test.what;
    EXPECT_EQ(data.GetKeyMap().GetTotalItemCount(), 0) << test.what;
    EXPECT_EQ(data.GetWaveData(), nullptr) << test.what;
    EXPECT_EQ(data.GetSampleData(), nullptr) << test.what;
    // The count is not lowered when a block is given back, so the difference shows how far the
    // load got before it refused. TearDown checks separately that the memory returned.
    EXPECT_EQ(mHeap.GetAllocationCount() - allocations, test.blocksTaken) << test.what;
}

// The last number of each case tells where the refusal comes. Damage up to and including the
// wave-data header is found before any block is taken, hence 0. Damage in the sample-data section
// is found when the block for the wave data already exists, hence 1. It is not 2 even with the
// last byte missing, so the file's length must be checked before the second block is requested.
// Byte 45 belongs to the channel count, and 0xFF there makes it negative.
INSTANTIATE_TEST_SUITE_P(Files, WaveMotionDataMalformedTest,
    ::testing::Values(
        MalformedCase{"wrong header tag", [](auto& b, const Layout&) { b[0] = 'X'; }, 0},
        MalformedCase{"channel count 0", [](auto& b, const Layout&) { b[45] = 0; }, 0},
        MalformedCase{"negative channel count", [](auto& b, const Layout&) { b[45] = 0xFF; }, 0},
        MalformedCase{"wrong key-map tag", [](auto& b, const Layout& l) { b[l.keyMapHeader] = 'X'; }, 0},
        MalformedCase{"key-map count beyond the file",
            [](auto& b, const Layout& l) { Put16(b, l.keyMapHeader + 8, 0xFFFF); }, 0},
        MalformedCase{"sample-map count beyond the file",
            [](auto& b, const Layout& l) { Put16(b, l.sampleMapHeader + 8, 0xFFFF); }, 0},
        MalformedCase{"file-list count beyond the file",
            [](auto& b, const Layout& l) { Put32(b, l.fileListHeader + 8, 0xFFFFFFFFu); }, 0},
        MalformedCase{"\"FDAT\" count differs from the file-list count",
            [](auto& b, const Layout& l) { Put32(b, l.waveDataHeader + 8, 3); }, 0},
        MalformedCase{"wrong wave-data tag", [](auto& b, const Layout& l) { b[l.waveDataHeader] = 'X'; }, 0},
        MalformedCase{"frame count beyond the file",
            [](auto& b, const Layout& l) { Put32(b, l.sampleDataHeader + 8, 0x7FFFFFFFu); }, 1},
        MalformedCase{"wrong sample-data tag", [](auto& b, const Layout& l) { b[l.sampleDataHeader] = 'X'; }, 1},
        MalformedCase{"the last byte missing", [](auto& b, const Layout&) { b.pop_back(); }, 1},
        MalformedCase{"cut inside the header", [](auto& b, const Layout&) { b.resize(40); }, 0},
        MalformedCase{"empty", [](auto& b, const Layout&) { b.clear(); }, 0}));

TEST_F(WaveMotionDataTest, AMissingFileFails)
{
    WaveMotionData data(&mHeap);
    EXPECT_EQ(Load(data, mRoot + "/none.wmms"), PoolObject::FAILED);
    EXPECT_TRUE(data.IsEmpty());
}

TEST_F(WaveMotionDataTest, AHeapThatRefusesABlockEndsInOutOfMemoryWithoutWriting)
{
    WaveMotionContent content = TwoChannelContent();
    // 400000 frames of two 16-bit channels need 1600000 bytes, more than the 1048576 of the small
    // pool. The 4104 bytes of wave data come first and fit, so the refusal hits the second block
    // and the first one has to be given back.
    content.sampleFrames = 400000;  // 1.6 MB of sample data
    const std::string path = Write(QuorvaneTools::BuildWaveMotionFile(content));
    DynamicHeap small;
    ASSERT_GT(small.CreatePool(1 << 20), 0);
    const std::int64_t free = small.GetFreeBytes();
    {
        // The inner scope destroys data before the free bytes are compared.
        WaveMotionData data(&small);
        EXPECT_EQ(Load(data, path), PoolObject::FAILED_NO_MEMORY);
        EXPECT_TRUE(data.IsEmpty());
        EXPECT_EQ(data.GetWaveData(), nullptr);
    }
    EXPECT_EQ(small.GetFreeBytes(), free);
}

TEST_F(WaveMotionDataTest, ACancelledLoadIsAbortedEmptyAndCompletesItsProgress)
{
    WaveMotionContent content = TwoChannelContent();
    content.sampleFrames = 100000;  // many chunks of sample data
    const std::vector<std::uint8_t> bytes = QuorvaneTools::BuildWaveMotionFile(content);
    const std::string path = Write(bytes);
    // Header and wave data end at 4482 + 12 = 4494, so the second case cancels at the first report
    // that reaches 24494, inside the 400000 bytes of samples.
    const std::int64_t sampleDataStart = static_cast<std::int64_t>(Layout(content).sampleDataHeader + 12);

    struct Case {
        const char* what;
        std::int64_t cancelAt;  // progress at which the cancel comes; 0: set before the load
    };
    for (const Case test : {Case{"before the load", 0}, Case{"inside the sample data", sampleDataStart + 20000}}) {
        std::atomic<bool> abort = test.cancelAt == 0;
        WaveMotionData data(&mHeap);
        std::int64_t readWhenCancelled = -1;
        const int status = Load(data, path, &abort, [&](std::int64_t done) {
            // The test of abort keeps the first hit only. After the cancel the load still reports
            // the unread rest, and without this test that report would overwrite readWhenCancelled
            // with the full size.
            if (test.cancelAt > 0 && done >= test.cancelAt && !abort) {
                abort = true;
                readWhenCancelled = done;
            }
        });
        EXPECT_EQ(status, PoolObject::ABORTED) << test.what;
        EXPECT_TRUE(data.IsEmpty()) << test.what;
        EXPECT_EQ(data.GetSampleData(), nullptr) << test.what;
        EXPECT_EQ(mProgress, static_cast<std::int64_t>(bytes.size())) << test.what;
        if (test.cancelAt > 0) {
            // The cancel must come more than 8192 bytes before the end. This shows that the
            // samples are read in pieces with reports in between, as one big read would report
            // only at the end.
            EXPECT_LT(readWhenCancelled, static_cast<std::int64_t>(bytes.size()) - 8192) << test.what;
        }
    }
}

TEST_F(WaveMotionDataTest, ALoadReplacesThePreviousContent)
{
    const std::string two = Write(QuorvaneTools::BuildWaveMotionFile(TwoChannelContent()), "two.wmms");
    // Relies on the defaults of WaveMotionContent: one channel and one file-list entry, hence the
    // single block of 1026 bytes expected below.
    WaveMotionContent mono;
    mono.sampleTopValues = {64};
    mono.keyMap = {WaveMotionKeyEntry{10, 1, 0, 0, 0}};
    const std::string one = Write(QuorvaneTools::BuildWaveMotionFile(mono), "one.wmms");
    WaveMotionData data(&mHeap);
    ASSERT_EQ(Load(data, two), PoolObject::LOADED);
    // There is no Clear between the loads, so the second one must itself drop the blocks and
    // key-map items of the first; key 60 has to be gone afterwards.
    ASSERT_EQ(Load(data, one), PoolObject::LOADED);
    EXPECT_EQ(data.GetChannelCount(), 1);
    EXPECT_EQ(data.GetKeyMap().GetTotalItemCount(), 1);
    EXPECT_EQ(data.GetKeyMap().GetItems(List::kListA, 60).size(), 0u);
    EXPECT_EQ(data.GetWaveDataBytes(), 1026u);
}

// The pool, its file map and the preload's wave-motion step, below a
// private data root, with the process's sample heap.
class WaveMotionDataPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/wave-motion-pool-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        // The root belongs to a process-wide object and must be set before GetFolderPath is used,
        // or the folder would not be created below mRoot.
        FileSystem::GetInstance()->SetRootPath(mRoot);
        fs::create_directories(WaveMotionDataPool::GetFolderPath());
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(4 << 20), 0);
        mFreeAtStart = PcmDynamicHeap::GetInstance()->GetFreeBytes();
    }
    void TearDown() override
    {
        // mPool and mManager are members and still alive here, so objects cached by them would
        // still hold heap blocks. A test has to free what it loaded before its body ends.
        EXPECT_EQ(PcmDynamicHeap::GetInstance()->GetFreeBytes(), mFreeAtStart) << "a block was not returned";
        FileSystem::GetInstance()->SetRootPath("");
        fs::remove_all(mRoot);
    }

    std::int64_t WriteData(const std::string& name, const WaveMotionContent& content)
    {
        const std::vector<std::uint8_t> bytes = QuorvaneTools::BuildWaveMotionFile(content);
        std::ofstream file(WaveMotionDataPool::GetFolderPath() + "/" + name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<std::int64_t>(bytes.size());
    }

    std::string mRoot;
    std::int64_t mFreeAtStart = 0;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SynchronousPoolObjectLoader mLoader;
    // The order of these members matters: the manager uses the context's lock and the loader, and
    // the pool uses the manager. Destruction runs the other way round, so none of them loses what
    // it refers to.
    DynamicObjectPoolManager mManager{mContext.GetObjectTreeLock(), mLoader};
    WaveMotionDataPool mPool{mManager};
};

TEST_F(WaveMotionDataPoolTest, ObjectsLoadTheFileThePoolNamesForTheirId)
{
    EXPECT_EQ(mPool.GetName(), ObjectPoolNames::kWaveMotionData);
    const std::int64_t size = WriteData("first.wmms", TwoChannelContent());
    mPool.SetFileName(3, "first.wmms");
    mPool.SetFileName(4, "missing.wmms");
    EXPECT_EQ(mPool.GetFilePath(3), mRoot + "/Internal/WaveMotion/first.wmms");
    EXPECT_EQ(mPool.GetFilePath(5), "");
    // Id 4 names a file that does not exist and adds nothing, so the total is the size of the
    // first file alone.
    EXPECT_EQ(mPool.GetTotalDataSize(), size);

    WaveMotionData* loaded = mPool.Find(3, PoolObjectLoader::kLoadNow);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(loaded->GetLoadWeight(), size);
    EXPECT_EQ(loaded->GetKeyMap().GetTotalItemCount(), 3);
    WaveMotionData* missing = mPool.Find(4, PoolObjectLoader::kLoadNow);
    EXPECT_EQ(missing->GetLoadStatus(), PoolObject::FAILED);
    EXPECT_EQ(missing->GetLoadWeight(), 0);
    // An id without a file name still yields an object, which ends as FAILED and empty rather than
    // as a null pointer.
    WaveMotionData* unnamed = mPool.Find(5, PoolObjectLoader::kLoadNow);
    EXPECT_EQ(unnamed->GetLoadStatus(), PoolObject::FAILED);
    EXPECT_TRUE(unnamed->IsEmpty());

    mPool.SetFileName(4, "");
    EXPECT_EQ(mPool.GetFileName(4), "");
    // Each Find above is matched by one release. The memory of the loaded object has to be back in
    // the heap at once, because TearDown compares the free bytes while the pool still exists.
    for (WaveMotionData* data : {loaded, missing, unnamed})
        data->Release(true);
}

TEST_F(WaveMotionDataPoolTest, ThePreloadLoadsTheNamedIdsAtOnceWithItsProgress)
{
    const std::int64_t first = WriteData("a.wmms", TwoChannelContent());
    WaveMotionContent mono;
    mono.sampleTopValues = {64};
    const std::int64_t second = WriteData("b.wmms", mono);
    mPool.SetFileName(0, "a.wmms");
    mPool.SetFileName(5, "b.wmms");
    mPool.SetFileName(6, "a.wmms");  // past the preloaded ids
    mPool.SetFileName(2, "missing.wmms");

    {
        WaveMotionPreloadHooks hooks(&mPool);
        SoundDataPreloader preloader(&hooks);
        // The total runs over all the named ids, so "a.wmms" counts twice, for ids 0 and 6, and
        // the missing file counts nothing. Id 6 is not preloaded, which is why the progress below
        // ends at first + second.
        EXPECT_EQ(preloader.ComputePreloadTotal(), 2 * first + second);
        ProgressItem progress("Loading Sound Data", 2 * first + second);
        preloader.LoadPcmData(progress);
        EXPECT_EQ(progress.GetDone(), first + second);

        const auto& preloaded = hooks.GetPreloaded();
        // The hooks keep the object of id 2 although its load failed. The order is that of the
        // ids, not that in which the names were set.
        ASSERT_EQ(preloaded.size(), 3u);
        EXPECT_EQ(preloaded[0]->GetId(), 0);
        EXPECT_EQ(preloaded[0]->GetLoadStatus(), PoolObject::LOADED);
        EXPECT_EQ(preloaded[1]->GetId(), 2);
        EXPECT_EQ(preloaded[1]->GetLoadStatus(), PoolObject::FAILED);
        EXPECT_EQ(preloaded[2]->GetId(), 5);
        EXPECT_EQ(preloaded[2]->GetChannelCount(), 1);
        EXPECT_FALSE(mPool.Contains(6));
        // Held by the hooks: no cache entry.
        EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
    }
    // The hooks let go: the objects are cached until freed.
    EXPECT_TRUE(mPool.Contains(0));
    // Empties the cache one object at a time until nothing unused is left; otherwise the blocks of
    // ids 0 and 5 would still be missing when TearDown compares.
    while (mManager.FreeOldestUnused()) {
    }
    EXPECT_FALSE(mPool.Contains(0));
}

TEST_F(WaveMotionDataPoolTest, ACancelledPreloadLoadsNothingFurtherAndItsLoadEndsAborted)
{
    WaveMotionContent big = TwoChannelContent();
    big.sampleFrames = 100000;
    WriteData("big.wmms", big);
    mPool.SetFileName(1, "big.wmms");
    mPool.SetFileName(3, "big.wmms");

    // The cancel comes while the first file's sample data is read.
    class CancellingItem : public ProgressItem {
    public:
        CancellingItem(std::atomic<bool>& cancel) : ProgressItem("Loading Sound Data", 0), mCancel(cancel) {}
        void AddProgress(std::int64_t count) override
        {
            // The base class counts first, so GetDone already includes this report. Samples start
            // at byte 4494 and run for 400000 bytes, so passing 100000 falls within the first
            // file's samples.
            ProgressItem::AddProgress(count);
            if (GetDone() > 100000)
                mCancel = true;
        }

    private:
        std::atomic<bool>& mCancel;
    };
    std::atomic<bool> cancel = false;
    CancellingItem progress(cancel);
    WaveMotionPreloadHooks hooks(&mPool);
    // The same flag is set by the progress item and watched by the load, so the cancel arises
    // inside the very call it has to stop.
    hooks.LoadWaveMotionData(progress, &cancel);
    // The aborted object stays in the list, emptied, while id 3 is not even looked up and so has
    // no object in the pool.
    ASSERT_EQ(hooks.GetPreloaded().size(), 1u);
    EXPECT_EQ(hooks.GetPreloaded()[0]->GetLoadStatus(), PoolObject::ABORTED);
    EXPECT_TRUE(hooks.GetPreloaded()[0]->IsEmpty());
    EXPECT_FALSE(mPool.Contains(3));
}

} // namespace
} // namespace Quorvane
