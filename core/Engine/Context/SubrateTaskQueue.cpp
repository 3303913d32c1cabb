/*
 * Carries tasks from posting threads to the thread that calls Drain, which runs them under the
 * object-tree write lock and the edit mutex. A post goes into the ring its thread registered, or
 * else into the shared ring; audio tasks have separate rings, picked by the thread's slot in the
 * registry. Drain visits producer rings, then audio rings, then the shared ring, so order holds
 * within a ring but not across rings. The rings allow one consumer, so Drain calls must not
 * overlap.
 */
#include "Engine/Context/SubrateTaskQueue.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "Engine/Context/ObjectTreeLock.h"

namespace Quorvane {

namespace {

std::atomic<std::uint64_t> sNextQueueSerial{1};

// The rings the calling thread registered, per queue. Queues are told apart
// by serial number, never reused, so an entry left behind by a destroyed
// queue never matches again.
struct ThreadRing {
    std::uint64_t queueSerial;
    // Not owned here: the queue deletes the ring, in Drain or in its destructor.
    void* ring;
};
thread_local std::vector<ThreadRing> tThreadRings;

} // namespace

SubrateTaskQueue::SubrateTaskQueue(const AudioThreadRegistry* audioThreads)
    : mSerial(sNextQueueSerial.fetch_add(1, std::memory_order_relaxed))
    , mAudioThreads(audioThreads)
    , mAudioRings(audioThreads ? std::make_unique<AudioRing[]>(kAudioRingCount) : nullptr)
{
}

SubrateTaskQueue::~SubrateTaskQueue()
{
    // Deletes the remaining rings, retired or not, with their queued tasks unrun, so no thread may
    // still be posting or draining.
    for (auto& slot : mProducerRings)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

SubrateTaskQueue::ProducerRing* SubrateTaskQueue::FindThreadRing() const
{
    for (const ThreadRing& entry : tThreadRings)
        if (entry.queueSerial == mSerial)
            return static_cast<ProducerRing*>(entry.ring);
    return nullptr;
}

bool SubrateTaskQueue::RegisterProducerThread()
{
    if (FindThreadRing())
        return true;
    // Keeps two registering threads from taking the same empty slot.
    std::lock_guard<std::mutex> lock(mRegistryMutex);
    for (auto& slot : mProducerRings) {
        if (slot.load(std::memory_order_relaxed))
            continue;
        auto ring = std::make_unique<ProducerRing>();
        // The list entry is made before the slot is filled: if push_back throws, the unique_ptr
        // frees the ring and Drain has never seen it.
        tThreadRings.push_back({mSerial, ring.get()});
        slot.store(ring.release(), std::memory_order_release);
        return true;
    }
    std::fprintf(stderr, "ERROR: SubrateTaskQueue: no producer ring left, thread posts into the shared ring\n");
    return false;
}

void SubrateTaskQueue::UnregisterProducerThread()
{
    for (auto it = tThreadRings.begin(); it != tThreadRings.end(); ++it) {
        if (it->queueSerial != mSerial)
            continue;
        // The ring is just marked, since it may still hold tasks or be in the middle of a drain;
        // Drain deletes it once it is empty. This must run on the thread that registered, because
        // the search covers the calling thread's list.
        static_cast<ProducerRing*>(it->ring)->retired.store(true, std::memory_order_release);
        tThreadRings.erase(it);
        return;
    }
}

bool SubrateTaskQueue::HasProducerRing() const
{
    return FindThreadRing() != nullptr;
}

bool SubrateTaskQueue::PostForOwnerId(ObjectId owner, Task task)
{
    // An empty task is refused without being counted as a drop.
    if (!task)
        return false;
    Entry entry{owner, std::move(task)};
    if (ProducerRing* own = FindThreadRing()) {
        // A full ring does not fall back to the shared one, which could let a later task overtake
        // earlier ones. The refused task is destroyed on the posting thread.
        if (own->ring.Push(std::move(entry)))
            return true;
        ReportDrop(owner, "producer");
        return false;
    }
    {
        // The mutex makes the many posting threads act as the single producer the ring allows. Its
        // scope ends before ReportDrop prints.
        std::lock_guard<std::mutex> lock(mSharedMutex);
        if (mSharedRing.Push(std::move(entry)))
            return true;
    }
    ReportDrop(owner, "shared");
    return false;
}

SubrateTaskQueue::AudioRing* SubrateTaskQueue::FindAudioRing() const
{
    if (!mAudioThreads)
        return nullptr;
    const int slot = mAudioThreads->FindSlot();
    // A slot beyond the ring array gets null, just like a thread without a slot.
    if (slot < 0 || static_cast<std::size_t>(slot) >= kAudioRingCount)
        return nullptr;
    return &mAudioRings[static_cast<std::size_t>(slot)];
}

bool SubrateTaskQueue::PushAudioTask(AudioRing& ring, AudioTask&& task)
{
    if (ring.Push(std::move(task)))
        return true;
    // A refusal is counted but not printed; the caller learns of it from the false result.
    mAudioRefusedCount.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void SubrateTaskQueue::ReportDrop(ObjectId owner, const char* ringKind)
{
    // fetch_add returns the old value, so the first drop is reported as 1.
    const std::uint64_t dropped = mDroppedCount.fetch_add(1, std::memory_order_relaxed) + 1;
    std::fprintf(stderr,
                 "ERROR: SubrateTaskQueue: %s ring full, task for object %llu dropped (%llu dropped so far)\n",
                 ringKind, static_cast<unsigned long long>(owner), static_cast<unsigned long long>(dropped));
}

std::size_t SubrateTaskQueue::Drain(ObjectTreeLock& treeLock, const ObjectDirectory& directory)
{
    std::size_t ran = 0;
    for (auto& slot : mProducerRings) {
        ProducerRing* producer = slot.load(std::memory_order_acquire);
        if (!producer)
            continue;
        // Read before draining: a ring retired after this read keeps its
        // tasks until the next drain.
        const bool retired = producer->retired.load(std::memory_order_acquire);
        ran += DrainRing(producer->ring, treeLock, directory);
        // The flag is set after the thread's last push, so a drain that read it as true also sees
        // that push, and an empty ring gets no more tasks.
        if (retired && producer->ring.IsEmpty()) {
            // GetQueuedCount reads the rings under this mutex, so a ring cannot be deleted while
            // it is being counted.
            std::lock_guard<std::mutex> lock(mRegistryMutex);
            slot.store(nullptr, std::memory_order_release);
            delete producer;
        }
    }
    if (mAudioRings)
        for (std::size_t i = 0; i < kAudioRingCount; ++i)
            ran += DrainAudioRing(mAudioRings[i], treeLock, directory);
    ran += DrainRing(mSharedRing, treeLock, directory);
    return ran;
}

std::size_t SubrateTaskQueue::DrainRing(Ring& ring, ObjectTreeLock& treeLock, const ObjectDirectory& directory)
{
    // Only what is queued now: a task that posts again runs in the next drain.
    const std::size_t queued = ring.GetCount();
    std::size_t ran = 0;
    Entry entry;
    // With 3 tasks queued and the first posting one more to this ring, 3 run now and 1 stays.
    for (std::size_t i = 0; i < queued && ring.Pop(entry); ++i)
        RunTask(entry, treeLock, directory, ran);
    return ran;
}

std::size_t SubrateTaskQueue::DrainAudioRing(AudioRing& ring, ObjectTreeLock& treeLock,
                                             const ObjectDirectory& directory)
{
    const std::size_t queued = ring.GetCount();
    std::size_t ran = 0;
    AudioTask task;
    // Empty tasks are popped and skipped, counting neither as run nor as discarded.
    for (std::size_t i = 0; i < queued && ring.Pop(task); ++i)
        if (!task.IsEmpty())
            RunForOwner(task.GetOwner(), treeLock, directory, ran, [&task] { task.Run(); }, [] {});
    return ran;
}

template <class Call, class Release>
void SubrateTaskQueue::RunForOwner(ObjectId owner, ObjectTreeLock& treeLock, const ObjectDirectory& directory,
                                   std::size_t& ran, Call&& call, Release&& release)
{
    // The locks are taken anew for each task, so other threads can get in between two tasks unless
    // Drain's caller already holds them.
    ObjectTreeLock::WriteGuard writeLock(treeLock);
    std::lock_guard<std::recursive_mutex> editLock(directory.GetEditMutex());
    // The check and the call share one hold of the edit mutex, so another thread's Erase cannot
    // come between them. Work tagged kNoObjectId skips the lookup.
    if (owner != kNoObjectId && !directory.Find(owner)) {
        mDiscardedCount.fetch_add(1, std::memory_order_relaxed);
    } else {
        // A throwing task ends here and the rest of the ring still runs; it adds to neither ran
        // nor mDiscardedCount.
        try {
            call();
            ++ran;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "ERROR: SubrateTaskQueue: task for object %llu failed: %s\n",
                         static_cast<unsigned long long>(owner), error.what());
        } catch (...) {
            std::fprintf(stderr, "ERROR: SubrateTaskQueue: task for object %llu failed\n",
                         static_cast<unsigned long long>(owner));
        }
    }
    // Reached for discarded and failed tasks as well.
    release();
}

void SubrateTaskQueue::RunTask(Entry& entry, ObjectTreeLock& treeLock, const ObjectDirectory& directory,
                               std::size_t& ran)
{
    // What the task holds is released under the locks too.
    RunForOwner(entry.owner, treeLock, directory, ran, [&entry] { entry.task(); }, [&entry] { entry.task = nullptr; });
}

std::size_t SubrateTaskQueue::GetQueuedCount() const
{
    // The sum is made of separate snapshots, so it is approximate while other threads post or
    // drain.
    std::size_t count = mSharedRing.GetCount();
    if (mAudioRings)
        for (std::size_t i = 0; i < kAudioRingCount; ++i)
            count += mAudioRings[i].GetCount();
    std::lock_guard<std::mutex> lock(mRegistryMutex);
    for (const auto& slot : mProducerRings)
        if (const ProducerRing* producer = slot.load(std::memory_order_acquire))
            count += producer->ring.GetCount();
    return count;
}

} // namespace Quorvane
