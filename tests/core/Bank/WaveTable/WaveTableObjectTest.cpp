/*
 * Follows a wave table from its stored record to generated blocks. The object takes its row and
 * variant from its id, reads the record through the installed source, and hands the waves to the
 * generator found in the current context. The fixture supplies these parts, so a test puts a
 * record under a row, loads an object, and checks status, blocks, progress and heap. Some tests
 * drive the load by hand to count its progress; others go through the pool, which shares objects
 * by id and counts references.
 */
#include "Bank/WaveTable/WaveTableObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Bank/Loading/ProgressItem.h"
#include "Bank/PCM/DynamicHeap.h"
#include "Bank/WaveTable/HalfFloat.h"
#include "Bank/WaveTable/WaveTableGenerator.h"
#include "Bank/WaveTable/WaveTablePool.h"
#include "Bank/WaveTable/WaveTableRecordSource.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "SampleBankWriter/WaveDataWriter.h"
#include "Storage/CodedStream.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/LoadProgressItem.h"
#include "Storage/ObjectPoolNames.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {
namespace WaveTableObjectTests {

constexpr int kN = WaveTableGenerator::kWaveSamples;
constexpr std::int64_t kWaveBytes = WaveTableGenerator::kWaveBytes;

// Records by row, read straight into the object; the pcm_memory_size of a
// row is its record's byte count.
class TestRecords final : public WaveTableRecordSource {
public:
    bool LoadRecord(std::int64_t rowId, WaveTableObject& object) override
    {
        // Counts attempts, failed ones included, so a test can tell a shared object from a second
        // load.
        ++loads;
        const auto found = records.find(rowId);
        if (found == records.end())
            return false;
        // The stream views the stored bytes without copying them, so the map entry must stay
        // unchanged until the read returns.
        CodedStreamInput stream(std::string_view(reinterpret_cast<const char*>(found->second.data()),
            found->second.size()));
        return object.ReadFromStream(stream);
    }
    std::int64_t GetPcmMemorySize(std::int64_t rowId) override
    {
        const auto found = records.find(rowId);
        // The 4 bytes taken off are the count in front of the data. The size is made signed first,
        // so a two-byte record gives -2 rather than a huge unsigned number. An unknown row gives
        // -1.
        return found != records.end() ? static_cast<std::int64_t>(found->second.size()) - 4 : -1;
    }

    std::map<std::int64_t, std::vector<std::uint8_t>> records;
    int loads = 0;
};

class CountingProgress final : public LoadProgressItem {
public:
    void SetTotal(std::int64_t value, bool restart) override
    {
        total = value;
        // A restart drops what was counted before, so the total and the count describe the same
        // load.
        if (restart)
            done = 0;
    }
    void AddProgress(std::int64_t count) override { done += count; }
    void SetComplete() override { complete = true; }

    std::int64_t total = 0;
    std::atomic<std::int64_t> done{0};
    bool complete = false;
};

// The table's pool side (its object-tree side has a Release and an id of
// its own).
PoolObject& Pooled(WaveTableObject* table)
{
    return *table;
}

std::vector<std::vector<float>> ThreeWaves()
{
    // Three different waves, so a mix-up in their order shows in the samples.
    return {QuorvaneTools::MakeSineWave(1, 0.5f), QuorvaneTools::MakeHarmonicWave(30, 0.3f),
        QuorvaneTools::MakeSineWave(4, 0.25f)};
}

class WaveTableObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(mHeap.CreatePool(16 << 20), 0);
        // Taken once the pool exists and before any block is made; tests compare against it to see
        // that every block came back.
        mFreeAtStart = mHeap.GetFreeBytes();
        // The generator goes into the context's components because a load looks for it there.
        mGenerator = &mContext.GetComponents().Emplace<WaveTableGenerator>(3, &mHeap);
        WaveTableRecordSource::Install(&mRecords);
    }
    // The source is a member of the fixture, so it is uninstalled before it is destroyed.
    void TearDown() override { WaveTableRecordSource::Install(nullptr); }

    // Loads `object` as the loader does, with a listener counting progress.
    int Load(WaveTableObject& object, std::atomic<bool>* abort = nullptr)
    {
        // Kept in the fixture, so the counts can still be read after the listener is gone.
        mProgress = std::make_unique<CountingProgress>();
        PoolObject::LoadStatusListener listener(mProgress.get());
        listener.Watch(&object);
        // The load just returns its status; storing it on the object is a separate step, done here
        // in place of the loader.
        const int status = object.DoBackgroundLoad(abort);
        object.SetLoadStatus(status);
        return status;
    }

    // Members are destroyed in reverse order, and this order relies on it: the heap outlasts the
    // context whose generator points to it, the context outlasts its installation, and the pool
    // goes before its manager.
    DynamicHeap mHeap;
    std::int64_t mFreeAtStart = 0;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    WaveTableGenerator* mGenerator = nullptr;
    TestRecords mRecords;
    std::unique_ptr<CountingProgress> mProgress;
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager mManager{mContext.GetObjectTreeLock(), mLoader};
    WaveTablePool mPool{mManager};
};

TEST_F(WaveTableObjectTest, ARecordOfThreeWavesAndATailYieldsThreeWavesAndIgnoresTheTail)
{
    const auto waves = ThreeWaves();
    mRecords.records[7] = QuorvaneTools::BuildWaveRecord(waves, 100);
    // With kNoLoad the pool creates the object but starts no load, which leaves the load to the
    // helper and its counting listener.
    WaveTableObject* table = mPool.Find(WaveTablePool::MakeId(7, 0), PoolObjectLoader::kNoLoad);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRowId(), 7);
    EXPECT_EQ(table->GetVariant(), 0);
    const std::int64_t n = 3 * kWaveBytes + 100;
    // The weight counts the record's bytes twice, once for reading and once for generating.
    EXPECT_EQ(table->GetLoadWeight(), 2 * n);

    ASSERT_EQ(Load(*table), PoolObject::LOADED);
    ASSERT_EQ(table->GetWaveCount(), 3);
    EXPECT_TRUE(table->GetBlocks().IsComplete());
    for (int wave = 0; wave < 3; ++wave) {
        const std::uint16_t* level = table->GetBlocks().GetLevel(wave, 0);
        for (int i = 0; i < kN; ++i)
            ASSERT_EQ(level[1 + i], HalfFloat::FromFloat(waves[wave][i])) << wave << " " << i;
    }
    // The total includes the tail of 100 bytes twice, so a completed load stops 200 bytes short of
    // it.
    EXPECT_EQ(mProgress->total, 2 * n);
    // The read and the generation each report the waves once; the tail is
    // not read.
    EXPECT_EQ(mProgress->done.load(), 2 * 3 * kWaveBytes);
    Pooled(table).Release(true);
    EXPECT_EQ(mHeap.GetFreeBytes(), mFreeAtStart);
}

TEST_F(WaveTableObjectTest, TheIdPicksTheRowAndTheVariant)
{
    const auto waves = ThreeWaves();
    mRecords.records[2] = QuorvaneTools::BuildWaveRecord(waves);
    WaveTableObject* reversed = mPool.Find(WaveTablePool::MakeId(2, 27), PoolObjectLoader::kLoadNow);
    ASSERT_NE(reversed, nullptr);
    // An id is the row times 32 plus the variant, here 2 * 32 + 27 = 91.
    EXPECT_EQ(Pooled(reversed).GetId(), 2 * 32 + 27);
    ASSERT_EQ(reversed->GetLoadStatus(), PoolObject::LOADED);
    for (int wave = 0; wave < 3; ++wave)
        EXPECT_EQ(reversed->GetBlocks().GetLevel(wave, 0)[1 + 100], HalfFloat::FromFloat(waves[2 - wave][100]))
            << wave;
    Pooled(reversed).Release();
}

struct BadRecordCase {
    const char* what;
    std::vector<std::uint8_t> record;
};

class WaveTableObjectBadRecordTest : public WaveTableObjectTest,
                                     public ::testing::WithParamInterface<BadRecordCase> {};

TEST_P(WaveTableObjectBadRecordTest, FailsWithoutTakingABlockAndKeepsTheLastLoad)
{
    const BadRecordCase& test = GetParam();
    mRecords.records[1] = QuorvaneTools::BuildWaveRecord(ThreeWaves());
    WaveTableObject table;
    Pooled(&table).SetId(1 * 32);
    ASSERT_EQ(Load(table), PoolObject::LOADED);
    // Taken after the good load, so the figures include the three blocks that must survive the
    // failed one.
    const std::int64_t freeWithTable = mHeap.GetFreeBytes();
    const std::uint32_t allocations = mHeap.GetAllocationCount();

    mRecords.records[1] = test.record;
    EXPECT_EQ(Load(table), PoolObject::FAILED) << test.what;
    EXPECT_EQ(table.GetWaveCount(), 3) << test.what;
    EXPECT_EQ(mHeap.GetAllocationCount(), allocations) << test.what;
    EXPECT_EQ(mHeap.GetFreeBytes(), freeWithTable) << test.what;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t count)
{
    // The count must not exceed the size, as the unsigned subtraction would wrap.
    bytes.resize(bytes.size() - count);
    return bytes;
}

// In turn: two bytes where the count needs four, a count of four waves over data for three, a
// count 16 below 2^32 that would wrap if a little were added in 32 bits, and a full count with the
// last byte gone.
INSTANTIATE_TEST_SUITE_P(Records, WaveTableObjectBadRecordTest,
    ::testing::Values(BadRecordCase{"no byte count", {0x00, 0x80}},
        BadRecordCase{"a count beyond the record", QuorvaneTools::BuildWaveRecord(ThreeWaves(), 0, 4 * kWaveBytes)},
        BadRecordCase{"a count near 4 GiB", QuorvaneTools::BuildWaveRecord(ThreeWaves(), 0, 0xFFFFFFF0)},
        BadRecordCase{"the last wave cut short", Cut(QuorvaneTools::BuildWaveRecord(ThreeWaves(), 0), 1)}));

TEST_F(WaveTableObjectTest, AnEmptyRecordLoadsNoWavesAndAMissingOneFails)
{
    // A tail of 8191 bytes is one short of 2048 four-byte samples, the longest that still makes no
    // wave.
    mRecords.records[4] = QuorvaneTools::BuildWaveRecord({}, 8191);
    WaveTableObject empty;
    Pooled(&empty).SetId(4 * 32 + 3);
    EXPECT_EQ(Load(empty), PoolObject::LOADED);
    EXPECT_EQ(empty.GetWaveCount(), 0);
    WaveTableObject missing;
    Pooled(&missing).SetId(5 * 32);
    EXPECT_EQ(Load(missing), PoolObject::FAILED);
    // The source answers -1 for the missing row, and the object turns that into a weight of 0.
    EXPECT_EQ(missing.GetLoadWeight(), 0);
}

TEST_F(WaveTableObjectTest, ACancelledLoadIsAbortedAndBringsTheProgressToItsTotal)
{
    mRecords.records[3] = QuorvaneTools::BuildWaveRecord(ThreeWaves(), 10);
    WaveTableObject table;
    Pooled(&table).SetId(3 * 32);
    std::atomic<bool> abort = true;
    EXPECT_EQ(Load(table, &abort), PoolObject::ABORTED);
    EXPECT_EQ(table.GetWaveCount(), 0);
    // Unlike a completed load, a cancelled one also accounts for the tail of 10 bytes, so the
    // count ends exactly at the total.
    EXPECT_EQ(mProgress->done.load(), 2 * (3 * kWaveBytes + 10));
    EXPECT_EQ(mHeap.GetFreeBytes(), mFreeAtStart);
}

TEST_F(WaveTableObjectTest, AHeapThatRefusesABlockEndsTheLoadOutOfMemory)
{
    std::vector<std::vector<float>> waves(400, QuorvaneTools::MakeSineWave(1));  // 400 x 82 KB > 16 MB
    mRecords.records[9] = QuorvaneTools::BuildWaveRecord(waves);
    WaveTableObject table;
    Pooled(&table).SetId(9 * 32);
    EXPECT_EQ(Load(table), PoolObject::FAILED_NO_MEMORY);
    EXPECT_EQ(table.GetWaveCount(), 0);
    // The blocks that did fit before the refusal must all be given back.
    EXPECT_EQ(mHeap.GetFreeBytes(), mFreeAtStart);
}

TEST_F(WaveTableObjectTest, WithoutAGeneratorInTheContextTheLoadFails)
{
    mRecords.records[1] = QuorvaneTools::BuildWaveRecord(ThreeWaves());
    // The bare context hides the fixture's until the end of the test. The record itself is good,
    // so the absent generator is what makes the load fail.
    Context bare;
    Context::ScopedInstall install(&bare);
    WaveTableObject table;
    Pooled(&table).SetId(32);
    EXPECT_EQ(table.DoBackgroundLoad(nullptr), PoolObject::FAILED);
}

TEST_F(WaveTableObjectTest, ALoadAtOnceUnderTheTreeLockShowsItsProgressInAProgressItem)
{
    // A load at once by a thread that holds the object-tree write lock (as
    // the preload's loads do): the progress item takes that lock too, so the
    // progress must come on this thread and not on the generator's others,
    // which would wait for the lock while this thread waits for them.
    std::vector<std::vector<float>> waves(12, QuorvaneTools::MakeSineWave(2));
    mRecords.records[8] = QuorvaneTools::BuildWaveRecord(waves);
    ProgressItem progress("Loading Wave Table", 0);
    WaveTableObject* table = mPool.Find(WaveTablePool::MakeId(8, 0), PoolObjectLoader::kNoLoad);
    {
        PoolObject::LoadStatusListener listener(&progress);
        listener.Watch(table);
        ObjectTreeLock::WriteGuard tree(mContext.GetObjectTreeLock());
        EXPECT_EQ(mLoader.RequestLoad(table, PoolObjectLoader::kLoadNow), PoolObject::LOADED);
        EXPECT_EQ(table->GetWaveCount(), 12);
        // These waves have no tail, so reading and generating add up to the whole total.
        EXPECT_EQ(progress.GetDone(), 2 * 12 * kWaveBytes);
        Pooled(table).Release();
    }
}

TEST_F(WaveTableObjectTest, ThePoolDiscardsATableOnItsLastReleaseAndItsBlocksGoBack)
{
    EXPECT_EQ(mPool.GetName(), ObjectPoolNames::kWaveTables);
    mRecords.records[6] = QuorvaneTools::BuildWaveRecord(ThreeWaves());
    WaveTableObject* table = mPool.Find(WaveTablePool::MakeId(6, 1), PoolObjectLoader::kLoadNow);
    ASSERT_EQ(table->GetLoadStatus(), PoolObject::LOADED);
    // The second request returns the same object without loading again and adds a reference, so
    // two releases are needed below.
    EXPECT_EQ(mPool.Find(WaveTablePool::MakeId(6, 1), PoolObjectLoader::kLoadNow), table);
    EXPECT_EQ(mRecords.loads, 1);
    EXPECT_LT(mHeap.GetFreeBytes(), mFreeAtStart);
    Pooled(table).Release();
    EXPECT_TRUE(mPool.Contains(WaveTablePool::MakeId(6, 1)));
    Pooled(table).Release();  // the last: not cached, deleted
    EXPECT_FALSE(mPool.Contains(WaveTablePool::MakeId(6, 1)));
    // The manager has no unused object waiting either, so the table was deleted rather than kept
    // for reuse.
    EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
    EXPECT_EQ(mHeap.GetFreeBytes(), mFreeAtStart);
    // A new request loads afresh.
    WaveTableObject* again = mPool.Find(WaveTablePool::MakeId(6, 1), PoolObjectLoader::kLoadNow);
    EXPECT_EQ(mRecords.loads, 2);
    Pooled(again).Release();
}

} // namespace WaveTableObjectTests
} // namespace Quorvane
