#include "rpcz/spinning_lock.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace rpcz {
namespace {

TEST(SpinningLock, TakesAFreeMutexAndHoldsIt) {
    std::mutex mutex;
    lock_spinning(mutex);
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_lock(); }).get());
    mutex.unlock();
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    const bool taken = mutex.try_lock();
                    if (taken) mutex.unlock();
                    return taken;
                }).get());
}

// Threads that count under the lock lose no count, whether they get it while
// spinning or after sleeping on it (no tries: they sleep at once).
TEST(SpinningLock, KeepsOutEveryOtherThreadWhetherItSpinsOrSleeps) {
    constexpr int kThreads = 4;
    constexpr int kCounts = 20000;
    for (const int tries : {0, 1, 4000}) {
        SCOPED_TRACE(tries);
        std::mutex mutex;
        long counted = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kCounts; ++i) {
                    lock_spinning(mutex, tries);
                    std::lock_guard<std::mutex> lock(mutex, std::adopt_lock);
                    ++counted;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(counted, static_cast<long>(kThreads) * kCounts);
    }
}

}  // namespace
}  // namespace rpcz
