// Posts from audio threads (SubrateTaskQueue::PostFromAudio).
//
// This file replaces the global operator new/delete and pthread_mutex_lock of
// the whole test program with versions that count calls, but only on a
// thread that has switched counting on (CountingScope), so the other tests
// of the program are unaffected.

#include "Engine/Context/SubrateTaskQueue.h"

#include <dlfcn.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/AudioThreadRegistry.h"
#include "Engine/Context/ObjectDirectory.h"
#include "Engine/Context/ObjectTreeLock.h"

namespace {

thread_local bool tCounting = false;
std::atomic<std::uint64_t> gAllocations{0};
std::atomic<std::uint64_t> gMutexLocks{0};

void* CountedAllocate(std::size_t size)
{
    if (tCounting)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (tCounting)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded ? rounded : align))
        return memory;
    throw std::bad_alloc();
}

using MutexLockFunction = int (*)(pthread_mutex_t*);

// Looked up before main, so that no lookup happens while counting.
MutexLockFunction RealMutexLock()
{
    static const MutexLockFunction real =
        reinterpret_cast<MutexLockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}
const MutexLockFunction gRealMutexLockAtStart = RealMutexLock();

} // namespace

void* operator new(std::size_t size)
{
    return CountedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return CountedAllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return CountedAllocateAligned(size, alignment);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (tCounting)
        gMutexLocks.fetch_add(1, std::memory_order_relaxed);
    return RealMutexLock()(mutex);
}

namespace Quorvane {
namespace {

// Counts the calling thread's allocations and mutex locks while it lives.
class CountingScope {
public:
    CountingScope() { tCounting = true; }
    ~CountingScope() { tCounting = false; }
    CountingScope(const CountingScope&) = delete;
    CountingScope& operator=(const CountingScope&) = delete;
};

// Runs `body(index)` on `count` threads that the registry knows as audio
// threads while they run it: thread 0 as the one that runs the per-block work
// (the main audio thread), the others as synthesis and mixer threads.
void RunOnAudioThreads(AudioThreadRegistry& registry, int count, const std::function<void(int)>& body)
{
    std::atomic<int> started{0};
    std::atomic<bool> go{false};
    std::vector<std::thread::id> ids(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index)
        threads.emplace_back([&, index] {
            ids[static_cast<std::size_t>(index)] = std::this_thread::get_id();
            started.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            if (index == 0)
                registry.RecordBlockRunner();
            body(index);
        });
    while (started.load() < count)
        std::this_thread::yield();
    registry.SetAudioThreads(ids.data() + 1, ids.size() - 1);
    registry.SetRunning(true);
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();
    registry.SetRunning(false);
}

// An owner registered in the directory under an id while it lives.
class TestOwner {
public:
    explicit TestOwner(ObjectDirectory& directory)
        : mDirectory(directory), mId(directory.TakeNextId(reinterpret_cast<ServerObject*>(this)))
    {
    }
    ~TestOwner() { mDirectory.Erase(mId); }
    ObjectId GetID() const { return mId; }

private:
    ObjectDirectory& mDirectory;
    const ObjectId mId;
};

// What an audio task records when it runs: who posted it, its number, and
// whether the write lock was held.
struct RunLog {
    static constexpr int kCapacity = 1 << 14;
    std::array<std::array<int, 2>, kCapacity> entries{};
    int count = 0;
    bool alwaysLocked = true;
};

class SubrateTaskQueueAudioPostTest : public testing::Test {
protected:
    std::size_t Drain() { return mQueue.Drain(mLock, mDirectory); }

    // A capture of three words: fits an audio task.
    auto Recorder(int thread, int number)
    {
        return [log = &mLog, lock = &mLock, thread, number] {
            log->entries[static_cast<std::size_t>(log->count++)] = {thread, number};
            log->alwaysLocked = log->alwaysLocked && lock->IsWriteLockedByCurrentThread();
        };
    }

    ObjectDirectory mDirectory;
    ObjectTreeLock mLock;
    AudioThreadRegistry mRegistry;
    SubrateTaskQueue mQueue{&mRegistry};
    RunLog mLog;
};

TEST_F(SubrateTaskQueueAudioPostTest, TasksOfEachAudioThreadRunInPostOrderWhileDrainingAlongside)
{
    // More tasks per thread than a ring holds: a refused post is tried again,
    // as an audio thread would in its next block.
    constexpr int kThreads = 5;
    constexpr int kPerThread = 600;
    std::atomic<int> finished{0};
    std::atomic<int> notAudio{0};
    std::thread drainer([&] {
        while (finished.load() < kThreads || mQueue.GetQueuedCount() > 0)
            Drain();
    });
    RunOnAudioThreads(mRegistry, kThreads, [&](int thread) {
        if (!mQueue.IsAudioPostThread())
            ++notAudio;
        for (int i = 0; i < kPerThread; ++i)
            while (!mQueue.PostFromAudio(kNoObjectId, Recorder(thread, i)))
                std::this_thread::yield();
        ++finished;
    });
    drainer.join();

    EXPECT_EQ(notAudio, 0);
    ASSERT_EQ(mLog.count, kThreads * kPerThread);
    EXPECT_TRUE(mLog.alwaysLocked);
    std::array<int, kThreads> next{};
    for (int i = 0; i < mLog.count; ++i) {
        const auto [thread, number] = mLog.entries[static_cast<std::size_t>(i)];
        ASSERT_EQ(number, next[static_cast<std::size_t>(thread)]++) << "thread " << thread;
    }
    EXPECT_EQ(mQueue.GetDroppedCount(), 0u);
}

TEST_F(SubrateTaskQueueAudioPostTest, TaskOfAVanishedOwnerIsDiscarded)
{
    TestOwner live(mDirectory);
    auto gone = std::make_unique<TestOwner>(mDirectory);
    RunOnAudioThreads(mRegistry, 1, [&](int) {
        EXPECT_TRUE(mQueue.PostFromAudio(gone->GetID(), Recorder(0, 1)));
        EXPECT_TRUE(mQueue.PostFromAudio(live.GetID(), Recorder(0, 2)));
        EXPECT_TRUE(mQueue.PostFromAudio(kNoObjectId, Recorder(0, 3)));
    });
    gone.reset();
    EXPECT_EQ(mQueue.GetQueuedCount(), 3u);
    EXPECT_EQ(Drain(), 2u);
    ASSERT_EQ(mLog.count, 2);
    EXPECT_EQ(mLog.entries[0][1], 2);
    EXPECT_EQ(mLog.entries[1][1], 3);
    EXPECT_EQ(mQueue.GetDiscardedCount(), 1u);
}

TEST_F(SubrateTaskQueueAudioPostTest, FullRingRefusesCountsAndPrintsNothing)
{
    int accepted = 0;
    int refused = 0;
    testing::internal::CaptureStderr();
    RunOnAudioThreads(mRegistry, 2, [&](int thread) {
        if (thread != 1)
            return;
        for (std::size_t i = 0; i < SubrateTaskQueue::kRingSize + 2; ++i)
            (mQueue.PostFromAudio(kNoObjectId, Recorder(thread, static_cast<int>(i))) ? accepted : refused)++;
    });
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(accepted, 255);
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(mQueue.GetAudioRefusedCount(), 3u);
    EXPECT_EQ(mQueue.GetDroppedCount(), 0u);
    EXPECT_EQ(Drain(), 255u);

    // Room again, and the other rings were never affected.
    RunOnAudioThreads(mRegistry, 2, [&](int thread) {
        EXPECT_TRUE(mQueue.PostFromAudio(kNoObjectId, Recorder(thread, 1000)));
    });
    EXPECT_EQ(Drain(), 2u);
}

TEST_F(SubrateTaskQueueAudioPostTest, OtherThreadsTakeTheControlPath)
{
    struct Case {
        const char* name;
        bool withRegistry;
        bool blockRunner;  // this thread ran the per-block work
        bool running;
    };
    const Case cases[] = {
        {"control thread while running", true, false, true},
        {"block runner while stopped", true, true, false},
        {"queue without registry", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubrateTaskQueue queue(c.withRegistry ? &mRegistry : nullptr);
        mRegistry.SetAudioThreads(nullptr, 0);
        if (c.blockRunner)
            mRegistry.RecordBlockRunner();
        mRegistry.SetRunning(c.running);
        EXPECT_FALSE(queue.IsAudioPostThread());
        // The control path: a full shared ring is reported as usual.
        for (std::size_t i = 0; i < SubrateTaskQueue::kRingSize - 1; ++i)
            ASSERT_TRUE(queue.PostFromAudio(kNoObjectId, Recorder(0, static_cast<int>(i))));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(queue.PostFromAudio(kNoObjectId, Recorder(0, -1)));
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("ERROR: ", 0), 0u);
        EXPECT_EQ(queue.GetDroppedCount(), 1u);
        EXPECT_EQ(queue.GetAudioRefusedCount(), 0u);
        mRegistry.SetRunning(false);
        mLog.count = 0;
        EXPECT_EQ(queue.Drain(mLock, mDirectory), 255u);
        EXPECT_EQ(mLog.entries[254][1], 254);
    }
}

TEST_F(SubrateTaskQueueAudioPostTest, PostingAllocatesAndLocksNothingWhileTheDrainLocksAreHeld)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime keeps allocation and locking to itself: nothing is counted";
#endif
    // The counters see what they should: one allocation and one lock here.
    {
        std::mutex mutex;
        CountingScope counting;
        std::lock_guard<std::mutex> lock(mutex);
        delete new int(1);
    }
    ASSERT_EQ(gAllocations.exchange(0), 1u);
    ASSERT_EQ(gMutexLocks.exchange(0), 1u);

    // Five audio threads post for 50 blocks (four tasks per block, below a
    // ring's capacity) while this thread holds the tree's write lock and the
    // edit mutex, as a drain does.
    constexpr int kThreads = 5;
    constexpr int kBlocks = 50;
    constexpr int kPerBlock = 4;
    std::atomic<int> refused{0};
    {
        ObjectTreeLock::WriteGuard writeLock(mLock);
        std::lock_guard<std::recursive_mutex> editLock(mDirectory.GetEditMutex());
        RunOnAudioThreads(mRegistry, kThreads, [&](int thread) {
            CountingScope counting;
            for (int block = 0; block < kBlocks; ++block)
                for (int i = 0; i < kPerBlock; ++i)
                    if (!mQueue.PostFromAudio(kNoObjectId, Recorder(thread, block * kPerBlock + i)))
                        refused.fetch_add(1, std::memory_order_relaxed);
        });
    }
    EXPECT_EQ(gAllocations.load(), 0u);
    EXPECT_EQ(gMutexLocks.load(), 0u);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(Drain(), static_cast<std::size_t>(kThreads * kBlocks * kPerBlock));
}

TEST(AudioTaskTest, HoldsOnlyCapturesThatCannotAllocate)
{
    int counter = 0;
    int* pointer = &counter;
    const std::string text = "text";
    struct Wide {
        char bytes[AudioTask::kStorageSize + 1];
    };
    const Wide wide{};
    auto byPointer = [pointer] { ++*pointer; };
    auto byString = [text] { (void)text.size(); };
    auto byFunction = [f = std::function<void()>()] { (void)f; };
    auto tooWide = [wide] { (void)wide.bytes[0]; };
    static_assert(AudioTask::kCanHold<decltype(byPointer)>);
    static_assert(!AudioTask::kCanHold<decltype(byString)>);
    static_assert(!AudioTask::kCanHold<decltype(byFunction)>);
    static_assert(!AudioTask::kCanHold<decltype(tooWide)>);

    AudioTask task(7, byPointer);
    AudioTask copy = task;
    EXPECT_EQ(copy.GetOwner(), 7u);
    EXPECT_FALSE(copy.IsEmpty());
    copy.Run();
    task.Run();
    EXPECT_EQ(counter, 2);
    EXPECT_TRUE(AudioTask().IsEmpty());
}

} // namespace
} // namespace Quorvane
