/*
 * Runs an EditTransactionThread against a real Context and checks what a task posted to the
 * subrate task queue finds when it runs: the context set as current, the object tree write-locked,
 * and execution on that thread. The second test holds the tree lock from the test thread to show
 * that a posted task waits for it.
 */
#include "Engine/Context/EditTransactionThread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"

namespace Quorvane {
namespace {

struct Owner {
    ObjectId id;
    ObjectId GetID() const { return id; }
};

TEST(EditTransactionThreadTest, RunsPostedTasksWithTheContextAndTheWriteLock)
{
    Context context;
    EditTransactionThread thread(context);
    EXPECT_EQ(thread.GetName(), "Edit Transactio");  // as the OS shows it
    ASSERT_TRUE(thread.Start());

    Owner owner{context.TakeNextObjectId(reinterpret_cast<ServerObject*>(&context))};
    std::promise<bool> ran;
    ASSERT_TRUE(context.GetSubrateTaskQueue().Post(&owner, [&] {
        ran.set_value(Context::sContext == &context && context.GetObjectTreeLock().IsWriteLockedByCurrentThread() &&
                      thread.IsCurrentThread());
    }));
    auto result = ran.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(thread.Stop(5000));
}

TEST(EditTransactionThreadTest, WaitsForTheTreeLockHeldByAnotherThread)
{
    Context context;
    EditTransactionThread thread(context);
    ASSERT_TRUE(thread.Start());
    std::atomic<bool> ran{false};
    {
        ObjectTreeLock::WriteGuard held(context.GetObjectTreeLock());
        // Posted while the guard is already held; posted earlier, the task could run before the
        // lock is taken and the check below would fail.
        ASSERT_TRUE(context.GetSubrateTaskQueue().Post(nullptr, [&] { ran = true; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(ran);
    }
    // Polls for up to 500 x 10 ms = 5 s, which tolerates a loaded machine, and stops as soon as
    // the task has run.
    for (int i = 0; i < 500 && !ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace Quorvane
