#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Quorvane {

// The engine context's reader-writer lock over the object tree.
//
// Read side: shared by any number of threads. A thread that already holds the
// read side may take it again at once (it is counted per thread), even while
// a writer waits.
//
// Write side: exclusive and recursive per thread. The owner may take it again
// (it counts up) and must release it as often; the last release unlocks it.
// The owner may also take the read side: that counts as a read hold of its
// own, and if the owner gives up the write side while still holding the read
// side it keeps a plain read hold.
//
// Writers take precedence: while a writer waits, threads that do not hold the
// read side yet wait too, so a writer waits only for the readers already in.
// A reader that asks for the write side waits until it is the only reader; if
// a second reader asks for the write side at the same time, that would never
// end, and LockWrite throws std::system_error (resource_deadlock_would_occur)
// to the second one instead of hanging.
//
// Control side only: the audio threads never take it. The edit mutex (the
// object directory's) is always taken after this lock, never before.
class ObjectTreeLock {
public:
    ObjectTreeLock() = default;
    ObjectTreeLock(const ObjectTreeLock&) = delete;
    ObjectTreeLock& operator=(const ObjectTreeLock&) = delete;

    void LockRead();
    // The read side if it can be had at once (already held by this thread,
    // or neither held nor awaited by a writer); false, holding nothing,
    // otherwise.
    bool TryLockRead();
    void UnlockRead();
    void LockWrite();
    void UnlockWrite();

    bool IsWriteLockedByCurrentThread() const;
    // True when the calling thread holds the read side or the write side.
    bool IsLockedByCurrentThread() const;
    // Write nesting depth of the owner; 0 when nobody writes.
    int GetWriteDepth() const;
    // Threads holding the read side (each counted once).
    int GetReaderCount() const;

    // Names for std::unique_lock and std::shared_lock.
    void lock() { LockWrite(); }
    void unlock() { UnlockWrite(); }
    void lock_shared() { LockRead(); }
    bool try_lock_shared() { return TryLockRead(); }
    void unlock_shared() { UnlockRead(); }

    class ReadGuard {
    public:
        explicit ReadGuard(ObjectTreeLock& lock) : mLock(lock) { mLock.LockRead(); }
        ~ReadGuard() { mLock.UnlockRead(); }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        ObjectTreeLock& mLock;
    };

    class WriteGuard {
    public:
        explicit WriteGuard(ObjectTreeLock& lock) : mLock(lock) { mLock.LockWrite(); }
        ~WriteGuard() { mLock.UnlockWrite(); }
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;

    private:
        ObjectTreeLock& mLock;
    };

private:
    int GetThreadReadDepth() const;

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    // Written under mMutex; read without it only to compare with the calling
    // thread, which only that thread itself can make true.
    std::atomic<std::thread::id> mOwner{};
    int mWriteDepth = 0;        // guarded by mMutex
    int mReaders = 0;           // guarded by mMutex
    int mWaitingWriters = 0;    // guarded by mMutex
    bool mUpgradeWaiting = false;  // guarded by mMutex
};

} // namespace Quorvane
