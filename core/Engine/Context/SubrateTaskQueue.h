#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Engine/Context/AudioTask.h"
#include "Engine/Context/AudioThreadRegistry.h"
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
// The audio threads (those of the audio-thread registry given at
// construction) post with PostFromAudio instead: an AudioTask into a
// lock-free ring of the calling thread's registry slot, reserved when the
// queue is built. That path never allocates, locks, prints or makes a system
// call; a full ring is only counted (GetAudioRefusedCount).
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
    static constexpr std::size_t kAudioRingCount = AudioThreadRegistry::kSlotCount;

    // Without `audioThreads` no thread counts as an audio thread and
    // PostFromAudio always takes the control threads' path. The registry
    // must outlive every post.
    explicit SubrateTaskQueue(const AudioThreadRegistry* audioThreads = nullptr);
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
    // server object type (anything with a const GetID()). A null owner
    // queues a task that runs unconditionally. False when the task was not
    // queued (ring full, or an empty task).
    template <class Owner>
    bool Post(const Owner* owner, Task task)
    {
        return PostForOwnerId(owner ? static_cast<ObjectId>(owner->GetID()) : kNoObjectId, std::move(task));
    }
    bool Post(std::nullptr_t, Task task) { return PostForOwnerId(kNoObjectId, std::move(task)); }
    bool PostForOwnerId(ObjectId owner, Task task);

    // Queues `callable` for `owner` (kNoObjectId: no owner) from an audio
    // thread; the same rules as Post apply when it runs. The captures must
    // fit an AudioTask, which is checked at compile time here. On an audio
    // thread: lock-free, no allocation, nothing printed; false when the
    // thread's ring is full (counted in GetAudioRefusedCount), so the caller
    // may try again in a later block. On any other thread it is
    // PostForOwnerId with the callable as a Task.
    template <class F>
    bool PostFromAudio(ObjectId owner, const F& callable)
    {
        AudioTask::CheckCallable<F>();
        if (AudioRing* ring = FindAudioRing())
            return PushAudioTask(*ring, AudioTask(owner, callable));
        return PostForOwnerId(owner, Task(callable));
    }
    // True when PostFromAudio on the calling thread takes the audio path.
    bool IsAudioPostThread() const { return FindAudioRing() != nullptr; }

    // "Edit Transaction" thread only (one caller at a time). Runs the tasks
    // queued in every ring when the call began. A task that throws is
    // reported with an "ERROR: " line and the others still run. Returns how
    // many tasks ran; tasks of vanished owners are discarded and not counted.
    std::size_t Drain(ObjectTreeLock& treeLock, const ObjectDirectory& directory);

    // Tasks refused because their ring was full, since construction.
    std::uint64_t GetDroppedCount() const { return mDroppedCount.load(std::memory_order_relaxed); }
    // PostFromAudio calls on audio threads refused because the thread's ring
    // was full, since construction. Not part of GetDroppedCount.
    std::uint64_t GetAudioRefusedCount() const { return mAudioRefusedCount.load(std::memory_order_relaxed); }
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

    using AudioRing = SpscRing<AudioTask, kRingSize>;

    ProducerRing* FindThreadRing() const;
    AudioRing* FindAudioRing() const;
    bool PushAudioTask(AudioRing& ring, AudioTask&& task);
    std::size_t DrainRing(Ring& ring, ObjectTreeLock& treeLock, const ObjectDirectory& directory);
    std::size_t DrainAudioRing(AudioRing& ring, ObjectTreeLock& treeLock, const ObjectDirectory& directory);
    void RunTask(Entry& entry, ObjectTreeLock& treeLock, const ObjectDirectory& directory, std::size_t& ran);
    template <class Call, class Release>
    void RunForOwner(ObjectId owner, ObjectTreeLock& treeLock, const ObjectDirectory& directory, std::size_t& ran,
                     Call&& call, Release&& release);
    void ReportDrop(ObjectId owner, const char* ringKind);

    const std::uint64_t mSerial;  // tells this queue's rings apart in a thread's ring list

    mutable std::mutex mRegistryMutex;  // guards changes of mProducerRings and freeing rings
    std::array<std::atomic<ProducerRing*>, kMaxProducerRings> mProducerRings{};

    std::mutex mSharedMutex;  // serialises producers of the shared ring
    Ring mSharedRing;

    const AudioThreadRegistry* const mAudioThreads;
    std::unique_ptr<AudioRing[]> mAudioRings;  // kAudioRingCount, by registry slot; null without a registry

    std::atomic<std::uint64_t> mDroppedCount{0};
    std::atomic<std::uint64_t> mDiscardedCount{0};
    std::atomic<std::uint64_t> mAudioRefusedCount{0};
};

} // namespace Quorvane
