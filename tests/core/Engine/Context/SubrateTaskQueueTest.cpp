/*
 * Tests the queue that carries tasks from posting threads to a drain, which runs them in the
 * draining thread under the object tree's write lock. A producer posts into the shared ring unless
 * it has registered for a ring of its own, and the parameterised tests repeat the same checks for
 * both. A task with an owner runs only if the owner's id is still in the directory, so TestOwner
 * registers itself there and erases its id on destruction. Drain() leaves discarded tasks out of
 * the count it returns.
 */
#include "Engine/Context/SubrateTaskQueue.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/ObjectDirectory.h"
#include "Engine/Context/ObjectTreeLock.h"

namespace Quorvane {
namespace SubrateTaskQueueTests {

// An owner as the object model's server objects are: registered in the
// directory under an id, erased when it goes.
class TestOwner {
public:
    // The cast only supplies an address for the directory entry; a TestOwner is no ServerObject,
    // so the entry must not be used as one.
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

class SubrateTaskQueueTest : public testing::Test {
protected:
    std::size_t Drain() { return mQueue.Drain(mLock, mDirectory); }

    ObjectDirectory mDirectory;
    ObjectTreeLock mLock;
    SubrateTaskQueue mQueue;
};

// The same rules hold for the shared ring and for a registered ring.
class SubrateTaskQueueRingTest : public SubrateTaskQueueTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            ASSERT_TRUE(mQueue.RegisterProducerThread());
        }
    }
    // Runs for the shared ring too, where the test thread never registered. The same thread can go
    // on to later tests, so its registration must not outlast this fixture's queue.
    void TearDown() override { mQueue.UnregisterProducerThread(); }
};

TEST_P(SubrateTaskQueueRingTest, RunsInPostOrderUnderTheWriteLock)
{
    EXPECT_EQ(mQueue.HasProducerRing(), GetParam());
    TestOwner owner(mDirectory);
    std::vector<int> order;
    bool alwaysLocked = true;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(mQueue.Post(&owner, [&, i] {
            order.push_back(i);
            alwaysLocked = alwaysLocked && mLock.IsWriteLockedByCurrentThread();
        }));
    // Post only queues: nothing may have run before the drain.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(Drain(), 100u);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(alwaysLocked);
    EXPECT_FALSE(mLock.IsWriteLockedByCurrentThread());
}

TEST_P(SubrateTaskQueueRingTest, HoldsAtMost255AndReportsTheRest)
{
    int ran = 0;
    // kRingSize is 256 and one place stays unfilled, so 255 tasks fit.
    for (std::size_t i = 0; i < SubrateTaskQueue::kRingSize - 1; ++i)
        ASSERT_TRUE(mQueue.Post(nullptr, [&] { ++ran; })) << i;
    EXPECT_EQ(mQueue.GetQueuedCount(), 255u);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(mQueue.Post(nullptr, [&] { ++ran; }));
    EXPECT_FALSE(mQueue.Post(nullptr, [&] { ++ran; }));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mQueue.GetDroppedCount(), 2u);
    // rfind with position 0 can match only at the start, so this checks the prefix; the next check
    // finds the second report after a line break.
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("\nERROR: "), std::string::npos) << "one line per dropped task: " << errors;

    EXPECT_EQ(Drain(), 255u);
    EXPECT_EQ(ran, 255);
    // Room again.
    EXPECT_TRUE(mQueue.Post(nullptr, [&] { ++ran; }));
    EXPECT_EQ(Drain(), 1u);
}

TEST_P(SubrateTaskQueueRingTest, TaskOfADeletedOwnerDoesNotRun)
{
    bool liveRan = false, deadRan = false, ownerlessRan = false;
    TestOwner live(mDirectory);
    {
        TestOwner dead(mDirectory);
        // The task is queued while dead lives, and the end of this block erases the id before the
        // drain.
        ASSERT_TRUE(mQueue.Post(&dead, [&] { deadRan = true; }));
    }
    ASSERT_TRUE(mQueue.Post(&live, [&] { liveRan = true; }));
    ASSERT_TRUE(mQueue.Post(nullptr, [&] { ownerlessRan = true; }));
    EXPECT_EQ(Drain(), 2u);
    EXPECT_FALSE(deadRan);
    EXPECT_TRUE(liveRan);
    EXPECT_TRUE(ownerlessRan);
    EXPECT_EQ(mQueue.GetDiscardedCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SharedAndOwnRing, SubrateTaskQueueRingTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Becomes the end of the test's name, which gtest limits to letters,
                             // digits and underscores.
                             return info.param ? "OwnRing" : "SharedRing";
                         });

TEST_F(SubrateTaskQueueTest, OwnerDeletedByAnEarlierTaskStopsItsLaterTasks)
{
    auto* owner = new TestOwner(mDirectory);
    bool laterRan = false;
    // Both tasks are posted while owner lives, and the first deletes it during the drain. The
    // directory therefore has to be asked just before each task, not once for the batch.
    ASSERT_TRUE(mQueue.Post(owner, [&] { delete owner; }));
    ASSERT_TRUE(mQueue.Post(owner, [&] { laterRan = true; }));
    EXPECT_EQ(Drain(), 1u);
    EXPECT_FALSE(laterRan);
}

TEST_F(SubrateTaskQueueTest, RegisteredRingsAreFilledSeparately)
{
    // A full shared ring does not stop a thread that has its own ring.
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(mQueue.Post(nullptr, [] {}));
    std::atomic<int> posted{0};
    std::thread producer([&] {
        ASSERT_TRUE(mQueue.RegisterProducerThread());
        for (int i = 0; i < 255; ++i)
            if (mQueue.Post(nullptr, [] {}))
                ++posted;
    });
    producer.join();
    EXPECT_EQ(posted, 255);
    EXPECT_EQ(mQueue.GetQueuedCount(), 510u);
    // The producer ended without unregistering, yet its 255 tasks run along with the 255 of the
    // shared ring.
    EXPECT_EQ(Drain(), 510u);
    EXPECT_EQ(mQueue.GetDroppedCount(), 0u);
}

TEST_F(SubrateTaskQueueTest, TasksPostedWhileDrainingAllRunInTheOrderOfEachProducer)
{
    // Two producers with their own rings, two sharing the shared ring; few
    // enough tasks that no ring can fill.
    constexpr int kProducers = 4;
    // Producers 1 and 3 put 2 * 120 = 240 tasks into the shared ring, below its 255.
    constexpr int kPerProducer = 120;
    // Filled only by tasks, which run in this thread's Drain, so the vectors need no lock.
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> done{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            if (p % 2 == 0)
                mQueue.RegisterProducerThread();
            for (int i = 0; i < kPerProducer; ++i) {
                if (!mQueue.Post(nullptr, [&, p, i] { seen[p].push_back(i); }))
                    ++refused;
                if (i % 16 == 0)
                    std::this_thread::yield();
            }
            ++done;
        });
    }
    // done is tested first: once it is 4, no more posts can come, and an empty queue then means
    // that nothing is left to drain.
    while (done < kProducers || mQueue.GetQueuedCount() > 0)
        Drain();
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(refused, 0);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kPerProducer));
        for (int i = 0; i < kPerProducer; ++i)
            ASSERT_EQ(seen[p][i], i);
    }
}

TEST_F(SubrateTaskQueueTest, ThrowingTaskIsReportedAndOthersRun)
{
    bool after = false;
    ASSERT_TRUE(mQueue.Post(nullptr, [] { throw std::runtime_error("broken"); }));
    ASSERT_TRUE(mQueue.Post(nullptr, [&] { after = true; }));
    testing::internal::CaptureStderr();
    // The exception must stay inside the drain, or the second task would be left behind.
    Drain();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(after);
    EXPECT_NE(errors.find("ERROR: "), std::string::npos);
    EXPECT_NE(errors.find("broken"), std::string::npos);
}

TEST_F(SubrateTaskQueueTest, EmptyTaskIsRefused)
{
    // Refused at the post, so it takes no place in the ring.
    EXPECT_FALSE(mQueue.Post(nullptr, SubrateTaskQueue::Task()));
    EXPECT_EQ(mQueue.GetQueuedCount(), 0u);
}

TEST_F(SubrateTaskQueueTest, UnregisteredRingIsDrainedThenFreed)
{
    int ran = 0;
    ASSERT_TRUE(mQueue.RegisterProducerThread());
    ASSERT_TRUE(mQueue.Post(nullptr, [&] { ++ran; }));
    mQueue.UnregisterProducerThread();
    EXPECT_FALSE(mQueue.HasProducerRing());
    // The thread no longer has the ring, but the task in it still counts until drained.
    EXPECT_EQ(mQueue.GetQueuedCount(), 1u);
    EXPECT_EQ(Drain(), 1u);
    EXPECT_EQ(ran, 1);
    // Every ring can be taken again.
    std::vector<std::thread> threads;
    // Counted from several threads at once, hence atomic.
    std::atomic<int> registered{0};
    for (std::size_t i = 0; i < SubrateTaskQueue::kMaxProducerRings; ++i)
        threads.emplace_back([&] {
            if (mQueue.RegisterProducerThread())
                ++registered;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(registered, static_cast<int>(SubrateTaskQueue::kMaxProducerRings));
}

} // namespace SubrateTaskQueueTests
} // namespace Quorvane
