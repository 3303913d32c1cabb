/*
 * Exercises a counter that threads can wait on, either for a target value or for a change, and the
 * policy that says how long a waiter spins or yields before it sleeps. The waiting tests start a
 * second thread, move the counter from the first and join before they read results. They repeat
 * for policies that sleep at once, spin or yield, and the policy tests check which one a given
 * number of threads gets.
 */
#include "Engine/AudioThreadSignal.h"
#include "System/RealtimeScheduling.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(AudioThreadSignalTest, ReachedIsDecidedBySignedDifference)
{
    EXPECT_TRUE(AudioThreadSignal::HasReached(5, 5));
    EXPECT_TRUE(AudioThreadSignal::HasReached(6, 5));
    EXPECT_FALSE(AudioThreadSignal::HasReached(4, 5));
    // 3 - 0xFFFFFFF0 is 19 modulo 2^32, so 3 counts as later. The other way round it is -19, not
    // yet reached.
    EXPECT_TRUE(AudioThreadSignal::HasReached(3, 0xFFFFFFF0u));  // past the wrap
    EXPECT_FALSE(AudioThreadSignal::HasReached(0xFFFFFFF0u, 3));
}

struct PolicyCase {
    const char* name;
    AudioSpinPolicy policy;
};

class AudioThreadSignalWaitTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(AudioThreadSignalWaitTest, WaiterReturnsOnceTheTargetIsReached)
{
    AudioThreadSignal signal;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        signal.WaitUntilReached(3, GetParam().policy);
        returned = true;
    });
    // The values 1 and 2 are below the target, and the pause gives a waiter that returns too early
    // time to show it.
    for (int i = 0; i < 2; ++i) {
        signal.Add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(returned.load());
    }
    signal.Add(1);
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(signal.Load(), 3u);
}

TEST_P(AudioThreadSignalWaitTest, ChangeWakesAWaiter)
{
    AudioThreadSignal signal;
    signal.Store(41);
    std::uint32_t seen = 0;
    // If this thread gets going only after 42 is stored, it returns at once, so the result doesn't
    // hang on timing. The join below makes it sound to read the plain integer.
    std::thread waiter([&] { seen = signal.WaitUntilChanged(41, GetParam().policy); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    signal.Store(42);
    waiter.join();
    EXPECT_EQ(seen, 42u);
}

// The names become part of the test names, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Policies, AudioThreadSignalWaitTest,
                         ::testing::Values(PolicyCase{"SleepAtOnce", AudioSpinPolicy{0, 0}},
                                           PolicyCase{"Spin", AudioSpinPolicy{20000, 0}},
                                           PolicyCase{"Yield", AudioSpinPolicy{0, 20000}}),
                         [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

TEST(AudioThreadSignalTest, LongWaitsSleepInTheKernel)
{
    AudioThreadSignal signal;
    // Spinning and yielding may take 1000 ns each, while the signal comes only after about 20 ms,
    // so the waiter has normally used up both and gone to sleep.
    std::thread waiter([&] { signal.WaitUntilReached(1, AudioSpinPolicy{1000, 1000}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    signal.Add(1);
    waiter.join();
    EXPECT_GE(signal.GetSleepCount(), 1u);
}

TEST(AudioSpinPolicyTest, SpinsWithSpareCoresAndYieldsWithout)
{
    const int cores = AudioSpinPolicy::GetUsableCoreCount();
    ASSERT_GE(cores, 1);
    const AudioSpinPolicy spare = AudioSpinPolicy::ForThreadCount(cores);
    EXPECT_GT(spare.spinNanoseconds, 0);
    EXPECT_EQ(spare.yieldNanoseconds, 0);
    // One thread more than there are usable cores is enough to switch from spinning to yielding.
    const AudioSpinPolicy crowded = AudioSpinPolicy::ForThreadCount(cores + 1);
    EXPECT_GT(crowded.yieldNanoseconds, 0);
    EXPECT_EQ(crowded.spinNanoseconds, 0);
}

// Without real-time scheduling (a machine shared with other busy programs)
// a waiter sleeps at once, whatever the cores.
TEST(AudioSpinPolicyTest, NeitherSpinsNorYieldsWithoutRealtimeScheduling)
{
    RealtimeScheduling::SetRealtimeAllowed(false);
    for (const int threads : {1, AudioSpinPolicy::GetUsableCoreCount(), AudioSpinPolicy::GetUsableCoreCount() + 1}) {
        const AudioSpinPolicy policy = AudioSpinPolicy::ForThreadCount(threads);
        EXPECT_EQ(policy.spinNanoseconds, 0) << threads;
        EXPECT_EQ(policy.yieldNanoseconds, 0) << threads;
    }
    // The setting outlasts this test, so it is put back for those that follow.
    RealtimeScheduling::SetRealtimeAllowed(true);
}

} // namespace
} // namespace Quorvane
