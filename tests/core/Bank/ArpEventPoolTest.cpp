/*
 * Tests a pool of event records that are queued, taken in order and released for reuse. Queue uses
 * up a free record, TakeNew returns the oldest one queued, and Release makes it free again. When
 * none is free the pool grows, except on an audio thread, where the request is refused and
 * counted.
 */
#include "Bank/ArpEventPool.h"

#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"

namespace Quorvane::Testing {
namespace {

using Kind = ArpEventPool::Kind;

TEST(ArpEventPoolTest, NewRecordsComeBackInTheOrderQueued)
{
    ArpEventPool pool;
    const Kind kinds[] = {Kind::ReleaseDue, Kind::CycleRestart, Kind::Note, Kind::AllNotesOff};
    // Each record gets its own time, 10 to 13, so a swap in the order would show in the time as
    // well as the kind.
    std::int32_t time = 10;
    for (Kind kind : kinds)
        ASSERT_NE(pool.Queue(kind, time++), nullptr);
    EXPECT_EQ(pool.GetFreeCount(), ArpEventPool::kInitialRecords - 4);
    time = 10;
    for (Kind kind : kinds) {
        ArpEventPool::Record* record = pool.TakeNew();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->kind, kind);
        EXPECT_EQ(record->time, time++);
        EXPECT_TRUE(record->settingsValid);
        EXPECT_EQ(record->delay, 0);
        pool.Release(*record);
    }
    EXPECT_EQ(pool.TakeNew(), nullptr);
    EXPECT_EQ(pool.GetFreeCount(), ArpEventPool::kInitialRecords);
}

TEST(ArpEventPoolTest, GrowsByEightOffTheAudioThreadsAndRefusesOnThem)
{
    Context context;
    ArpEventPool pool(&context);
    for (std::size_t i = 0; i < ArpEventPool::kInitialRecords; ++i)
        ASSERT_NE(pool.Queue(Kind::Note, 0), nullptr);
    // One more than the initial records: the pool grows by a whole batch and this call uses one of
    // it.
    ASSERT_NE(pool.Queue(Kind::Note, 0), nullptr);
    EXPECT_EQ(pool.GetRecordCount(), ArpEventPool::kInitialRecords + ArpEventPool::kGrowthRecords);
    EXPECT_EQ(pool.GetFreeCount(), ArpEventPool::kGrowthRecords - 1);
    // Starts at 1 because of that record; afterwards nothing is free.
    for (std::size_t i = 1; i < ArpEventPool::kGrowthRecords; ++i)
        ASSERT_NE(pool.Queue(Kind::Note, 0), nullptr);

    // Together these two calls make the test's own thread count as an audio thread.
    context.GetAudioThreadRegistry().SetRunning(true);
    context.GetAudioThreadRegistry().RecordBlockRunner();
    EXPECT_EQ(pool.Queue(Kind::Note, 0), nullptr);
    EXPECT_EQ(pool.GetRefusedCount(), 1u);
    EXPECT_EQ(pool.GetRecordCount(), ArpEventPool::kInitialRecords + ArpEventPool::kGrowthRecords);
    context.GetAudioThreadRegistry().SetRunning(false);
}

TEST(ArpEventPoolTest, InstalledOncePerContext)
{
    Context context;
    EXPECT_EQ(ArpEventPool::Find(context), nullptr);
    ArpEventPool& pool = ArpEventPool::Install(context);
    EXPECT_EQ(&ArpEventPool::Install(context), &pool);
    EXPECT_EQ(ArpEventPool::Find(context), &pool);
}

} // namespace
} // namespace Quorvane::Testing
