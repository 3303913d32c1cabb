/*
 * Checks a read-write lock with a recursive write side, both within one thread and between
 * several. Promises and atomic flags steer the threads: a thread counts as blocked when its flag
 * is still unset after a short sleep, and joining it shows that it got through in the end. The
 * tests also cover moving between the sides: a writer may read and keep that hold, and a lone
 * reader may become the writer.
 */
#include "Engine/Context/ObjectTreeLock.h"

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using namespace std::chrono_literals;

// Long enough for a blocked thread to have got past any check it would fail.
constexpr auto kSettle = 50ms;

TEST(ObjectTreeLockTest, WriteSideIsRecursiveForItsOwner)
{
    ObjectTreeLock lock;
    lock.LockWrite();
    lock.LockWrite();
    lock.LockWrite();
    EXPECT_EQ(lock.GetWriteDepth(), 3);
    // Three locks need three unlocks; after these two the depth is 1 and this thread still keeps
    // others out.
    lock.UnlockWrite();
    lock.UnlockWrite();
    EXPECT_TRUE(lock.IsWriteLockedByCurrentThread());

    // Another thread waits until the last release.
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        ObjectTreeLock::WriteGuard guard(lock);
        acquired = true;
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(acquired);
    lock.UnlockWrite();
    other.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(lock.GetWriteDepth(), 0);
}

TEST(ObjectTreeLockTest, OwnerMayTakeTheReadSideWithoutDeadlock)
{
    ObjectTreeLock lock;
    lock.LockWrite();
    lock.LockRead();
    lock.LockRead();
    EXPECT_TRUE(lock.IsLockedByCurrentThread());
    lock.UnlockRead();
    lock.UnlockRead();
    lock.UnlockWrite();
    EXPECT_FALSE(lock.IsLockedByCurrentThread());
    EXPECT_EQ(lock.GetReaderCount(), 0);
}

TEST(ObjectTreeLockTest, OwnerReleasingWriteWhileReadingKeepsAReadHold)
{
    ObjectTreeLock lock;
    lock.LockWrite();
    lock.LockRead();
    // The read hold taken under the write side outlives it, so this thread is now an ordinary
    // reader and must still call UnlockRead.
    lock.UnlockWrite();

    // Other readers may now come in, writers may not.
    auto reader = std::async(std::launch::async, [&] {
        ObjectTreeLock::ReadGuard guard(lock);
        return true;
    });
    EXPECT_EQ(reader.wait_for(2s), std::future_status::ready);

    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        ObjectTreeLock::WriteGuard guard(lock);
        wrote = true;
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(wrote);
    lock.UnlockRead();
    writer.join();
    EXPECT_TRUE(wrote);
}

TEST(ObjectTreeLockTest, WriterWaitsForTheLastReaderAndBlocksNewReaders)
{
    ObjectTreeLock lock;
    // The promises fix the order of entry: reader2 waits until reader1 is inside, and the test
    // goes on only when both hold the lock, so the count of 2 does not depend on timing.
    std::promise<void> firstReaderIn, releaseFirst, secondReaderIn, releaseSecond;
    std::thread reader1([&] {
        ObjectTreeLock::ReadGuard guard(lock);
        firstReaderIn.set_value();
        releaseFirst.get_future().wait();
    });
    std::thread reader2([&] {
        firstReaderIn.get_future().wait();
        ObjectTreeLock::ReadGuard guard(lock);
        secondReaderIn.set_value();
        releaseSecond.get_future().wait();
    });
    secondReaderIn.get_future().wait();
    EXPECT_EQ(lock.GetReaderCount(), 2);

    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        ObjectTreeLock::WriteGuard guard(lock);
        wrote = true;
    });
    // Gives the writer time to start waiting. If it had not asked for the lock yet, the late
    // reader would be let in and the check below would fail.
    std::this_thread::sleep_for(kSettle);

    // A reader arriving while the writer waits is held back.
    std::atomic<bool> lateReaderIn{false};
    std::atomic<bool> lateReaderSawWrite{false};
    std::thread lateReader([&] {
        ObjectTreeLock::ReadGuard guard(lock);
        // The writer sets wrote while it holds the write side, so true here proves that the writer
        // went first.
        lateReaderSawWrite = wrote.load();
        lateReaderIn = true;
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(lateReaderIn);

    releaseFirst.set_value();
    reader1.join();
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(wrote) << "the writer must wait for the last reader";
    EXPECT_FALSE(lateReaderIn);

    releaseSecond.set_value();
    reader2.join();
    writer.join();
    lateReader.join();
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(lateReaderSawWrite) << "the late reader must come in after the writer";
}

TEST(ObjectTreeLockTest, NestedReadIsNotHeldBackByAWaitingWriter)
{
    ObjectTreeLock lock;
    lock.LockRead();
    std::thread writer([&] { ObjectTreeLock::WriteGuard guard(lock); });
    // The writer has to be waiting before the nested LockRead, or the test would not reach the
    // case it is about.
    std::this_thread::sleep_for(kSettle);
    lock.LockRead();  // would deadlock if the waiting writer held it back
    lock.UnlockRead();
    lock.UnlockRead();
    writer.join();
}

TEST(ObjectTreeLockTest, TryLockReadTakesTheReadSideUnlessAnotherThreadWrites)
{
    ObjectTreeLock lock;
    // Free, and again nested.
    ASSERT_TRUE(lock.TryLockRead());
    ASSERT_TRUE(lock.TryLockRead());
    // The count is of reading threads, not of holds: two nested reads by one thread make 1, and
    // both still have to be unlocked.
    EXPECT_EQ(lock.GetReaderCount(), 1);
    lock.UnlockRead();
    lock.UnlockRead();
    EXPECT_EQ(lock.GetReaderCount(), 0);
    // The writer itself.
    lock.LockWrite();
    ASSERT_TRUE(lock.TryLockRead());
    lock.UnlockRead();
    lock.UnlockWrite();

    // Another thread's write side: refused, nothing held.
    std::promise<void> writing, release;
    std::thread writer([&] {
        ObjectTreeLock::WriteGuard guard(lock);
        writing.set_value();
        release.get_future().wait();
    });
    writing.get_future().wait();
    EXPECT_FALSE(lock.TryLockRead());
    // A refused try leaves no hold behind, so no UnlockRead may follow it.
    EXPECT_FALSE(lock.IsLockedByCurrentThread());
    EXPECT_EQ(lock.GetReaderCount(), 0);
    release.set_value();
    writer.join();
    ASSERT_TRUE(lock.TryLockRead());
    lock.UnlockRead();
}

TEST(ObjectTreeLockTest, SoleReaderMayUpgrade)
{
    ObjectTreeLock lock;
    lock.LockRead();
    // The upgrade must not wait for the caller's own read hold, or it would never end. That hold
    // is still there after UnlockWrite and needs its own UnlockRead.
    lock.LockWrite();
    EXPECT_TRUE(lock.IsWriteLockedByCurrentThread());
    lock.UnlockWrite();
    EXPECT_FALSE(lock.IsWriteLockedByCurrentThread());
    EXPECT_TRUE(lock.IsLockedByCurrentThread());
    lock.UnlockRead();
    EXPECT_EQ(lock.GetReaderCount(), 0);
}

// Each upgrading reader needs the other to leave the read side, which neither does while it waits.
// The lock breaks this circle by throwing resource_deadlock_would_occur in one thread; that thread
// then drops its read hold, which lets the other one upgrade.
TEST(ObjectTreeLockTest, OfTwoReadersAskingToUpgradeOneIsRefusedNotHung)
{
    ObjectTreeLock lock;
    std::atomic<int> reading{0};
    std::atomic<int> refused{0};
    std::atomic<int> upgraded{0};

    auto reader = [&] {
        lock.LockRead();
        ++reading;
        // Waits until both threads hold the read side; a reader that was alone would simply be
        // upgraded and nobody refused.
        while (reading.load() < 2)
            std::this_thread::yield();
        try {
            lock.LockWrite();
            ++upgraded;
            lock.UnlockWrite();
        } catch (const std::system_error& error) {
            // An error with another code is not counted, so it shows up as refused differing from
            // 1.
            if (error.code() == std::errc::resource_deadlock_would_occur)
                ++refused;
        }
        // Runs after success and after refusal alike, because a refused LockWrite leaves the read
        // hold in place.
        lock.UnlockRead();
    };
    std::thread a(reader);
    std::thread b(reader);
    a.join();
    b.join();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(upgraded, 1);
    EXPECT_EQ(lock.GetReaderCount(), 0);
    EXPECT_EQ(lock.GetWriteDepth(), 0);
}

} // namespace
} // namespace Quorvane
