/*
 * Admits and blocks threads with one mutex and one condition variable, while read nesting lives in
 * a thread-local list outside the mutex. A thread's first read hold raises mReaders and its last
 * release lowers it; nested holds touch the list alone. The writer is known by mOwner and counts
 * its nesting in mWriteDepth. Releases that may let a waiter in notify mChanged, and the waiters
 * then test their own conditions again.
 */
#include "Engine/Context/ObjectTreeLock.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

namespace Quorvane {

namespace {

// Read holds of the calling thread, one entry per lock it holds for reading.
// A thread seldom holds more than one or two locks, so a short vector is the
// quickest map. An entry is removed when its depth returns to 0.
struct ReadHold {
    const ObjectTreeLock* lock;
    int depth;
};
thread_local std::vector<ReadHold> tReadHolds;

// The pointer is good until the list next grows or shrinks, so callers use it before changing the
// list.
ReadHold* FindReadHold(const ObjectTreeLock* lock)
{
    for (ReadHold& hold : tReadHolds)
        if (hold.lock == lock)
            return &hold;
    return nullptr;
}

void EraseReadHold(const ObjectTreeLock* lock)
{
    tReadHolds.erase(std::remove_if(tReadHolds.begin(), tReadHolds.end(),
                                    [lock](const ReadHold& hold) { return hold.lock == lock; }),
                     tReadHolds.end());
}

} // namespace

int ObjectTreeLock::GetThreadReadDepth() const
{
    const ReadHold* hold = FindReadHold(this);
    return hold ? hold->depth : 0;
}

void ObjectTreeLock::LockRead()
{
    if (ReadHold* hold = FindReadHold(this)) {
        ++hold->depth;  // already counted among the readers
        return;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    // The write owner skips the wait, as it would be waiting for its own release.
    if (mOwner.load(std::memory_order_relaxed) != self) {
        mChanged.wait(lock, [this] {
            return mOwner.load(std::memory_order_relaxed) == std::thread::id() && mWaitingWriters == 0;
        });
    }
    ++mReaders;
    tReadHolds.push_back({this, 1});
}

bool ObjectTreeLock::TryLockRead()
{
    if (ReadHold* hold = FindReadHold(this)) {
        ++hold->depth;
        return true;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mMutex);
    const std::thread::id owner = mOwner.load(std::memory_order_relaxed);
    if (owner != self && (owner != std::thread::id() || mWaitingWriters != 0))
        return false;
    ++mReaders;
    tReadHolds.push_back({this, 1});
    return true;
}

void ObjectTreeLock::UnlockRead()
{
    ReadHold* hold = FindReadHold(this);
    if (!hold) {
        std::fprintf(stderr, "ERROR: ObjectTreeLock: read side released by a thread that does not hold it\n");
        return;
    }
    // After two LockRead calls, the first release leaves depth 1 and mReaders unchanged.
    if (--hold->depth > 0)
        return;
    EraseReadHold(this);
    std::lock_guard<std::mutex> lock(mMutex);
    --mReaders;
    // At 1, the reader left may itself be waiting in LockWrite; at 0, a writer without a read hold
    // can enter. Going from 3 readers to 2 wakes nobody.
    if (mReaders <= 1)
        mChanged.notify_all();  // a writer (or an upgrading reader) may go on
}

void ObjectTreeLock::LockWrite()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mWriteDepth;
        return;
    }
    const bool holdsRead = GetThreadReadDepth() > 0;
    if (holdsRead) {
        // Two upgrading readers would each wait for the other's read hold to end. The throw comes
        // before the counters change, so the second caller still has its read hold and must
        // release it.
        if (mUpgradeWaiting)
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                    "ObjectTreeLock: two readers wait for the write side");
        mUpgradeWaiting = true;
    }
    // An upgrading thread is itself counted in mReaders, so it waits for 1 instead of 0.
    const int readersAllowed = holdsRead ? 1 : 0;
    ++mWaitingWriters;
    mChanged.wait(lock, [this, readersAllowed] {
        return mOwner.load(std::memory_order_relaxed) == std::thread::id() && mReaders == readersAllowed;
    });
    --mWaitingWriters;
    if (holdsRead)
        mUpgradeWaiting = false;
    mOwner.store(self, std::memory_order_relaxed);
    mWriteDepth = 1;
}

void ObjectTreeLock::UnlockWrite()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        std::fprintf(stderr, "ERROR: ObjectTreeLock: write side released by a thread that does not own it\n");
        return;
    }
    if (--mWriteDepth > 0)
        return;
    // If the owner still has a read hold, mReaders stays above 0 and keeps waiting writers out
    // until that hold ends too.
    mOwner.store(std::thread::id(), std::memory_order_relaxed);
    mChanged.notify_all();
}

bool ObjectTreeLock::IsWriteLockedByCurrentThread() const
{
    return mOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool ObjectTreeLock::IsLockedByCurrentThread() const
{
    return IsWriteLockedByCurrentThread() || GetThreadReadDepth() > 0;
}

int ObjectTreeLock::GetWriteDepth() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWriteDepth;
}

int ObjectTreeLock::GetReaderCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReaders;
}

} // namespace Quorvane
