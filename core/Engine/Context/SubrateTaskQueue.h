#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Engine/Context/ObjectDirectory.h"
#include "Engine/Context/SpscRing.h"

namespace Quorvane {

class ObjectTreeLock;

// Edits that control threads hand to the "Edit Transaction" thread, which
// runs them one at a time with the object-tree write lock held.
//
// Each task is tagged with the id of its owner object. A thread that called
// RegisterProducerThread posts lock-free into a ring of its own (the shared
// timer thread and the RPC workers do); every other thread posts into the
// shared ring under its mutex. Each ring has 256 slots and holds at most 255
// tasks; tasks of one ring run in the order posted.
//
// A task that finds its ring full is not queued: Post counts it (see
// GetDroppedCount), prints an "ERROR: " line and returns false, so a caller
// that can report the failure does.
//
// Drain runs on the "Edit Transaction" thread (every 1 ms). For each task it
// takes the object-tree write lock, then the edit mutex, runs the task only
// when its owner id is still in the object directory (or when it has no
// owner), and lets both go again.
class SubrateTaskQueue {
public:
    using Task = std::function<void()>;

    static constexpr std::size_t kRingSize = 256;
    static constexpr std::size_t kMaxProducerRings = 32;

    SubrateTaskQueue();
    ~SubrateTaskQueue();
    SubrateTaskQueue(const SubrateTaskQueue&) = delete;
    SubrateTaskQueue& operator=(const SubrateTaskQueue&) = delete;

    // Gives the calling thread its own ring. True when the thread has one
    // (also when it had one already); false when every ring is taken, in
    // which case the thread keeps posting into the shared ring.
    bool RegisterProducerThread();
    // The calling thread posts into the shared ring again; tasks still in its
    // ring run as usual, then the ring is freed.
    void UnregisterProducerThread();
    bool HasProducerRing() const;

    // Queues `task` for the owner's id; see the class comment. `Owner` is a
    // server object type (anything with GetID()). A null owner queues a task
    // that runs unconditionally. False when the task was not queued (ring
    // full, or an empty task).
    template <class Owner>
    bool Post(const Owner* owner, Task task)
    {
        return PostForOwnerId(owner ? static_cast<ObjectId>(owner->GetID()) : kNoObjectId, std::move(task));
    }
    bool Post(std::nullptr_t, Task task) { return PostForOwnerId(kNoObjectId, std::move(task)); }
    bool PostForOwnerId(ObjectId owner, Task task);

    // "Edit Transaction" thread only (one caller at a time). Runs the tasks
    // queued in every ring when the call began. A task that throws is
    // reported with an "ERROR: " line and the others still run. Returns how
    // many tasks ran; tasks of vanished owners are discarded and not counted.
    std::size_t Drain(ObjectTreeLock& treeLock, const ObjectDirectory& directory);

    // Tasks refused because their ring was full, since construction.
    std::uint64_t GetDroppedCount() const { return mDroppedCount.load(std::memory_order_relaxed); }
    // Tasks of owners gone before their turn, since construction.
    std::uint64_t GetDiscardedCount() const { return mDiscardedCount.load(std::memory_order_relaxed); }
    // Tasks waiting in all rings (a snapshot).
    std::size_t GetQueuedCount() const;

private:
    struct Entry {
        ObjectId owner = kNoObjectId;
        Task task;
    };
    using Ring = SpscRing<Entry, kRingSize>;
    struct ProducerRing {
        Ring ring;
        std::atomic<bool> retired{false};
    };

    ProducerRing* FindThreadRing() const;
    std::size_t DrainRing(Ring& ring, ObjectTreeLock& treeLock, const ObjectDirectory& directory);
    void RunTask(Entry& entry, ObjectTreeLock& treeLock, const ObjectDirectory& directory, std::size_t& ran);
    void ReportDrop(ObjectId owner, const char* ringKind);

    const std::uint64_t mSerial;  // tells this queue's rings apart in a thread's ring list

    mutable std::mutex mRegistryMutex;  // guards changes of mProducerRings and freeing rings
    std::array<std::atomic<ProducerRing*>, kMaxProducerRings> mProducerRings{};

    std::mutex mSharedMutex;  // serialises producers of the shared ring
    Ring mSharedRing;

    std::atomic<std::uint64_t> mDroppedCount{0};
    std::atomic<std::uint64_t> mDiscardedCount{0};
};

} // namespace Quorvane
