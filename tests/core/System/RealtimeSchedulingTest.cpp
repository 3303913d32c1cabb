/*
 * Checks how RealtimeScheduling applies a policy, a priority and a core to the calling thread.
 * Requests run in short-lived worker threads, which read back what the system really set, so the
 * test thread keeps its own scheduling. Whether real-time requests are granted depends on the
 * rights of the process, so one test accepts both outcomes. The last test turns real-time
 * scheduling off and expects normal threads without a warning.
 */
#include "System/RealtimeScheduling.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <thread>

namespace Quorvane {
namespace {

// Counts the places where part starts in text. The search goes on one character after each hit, so
// overlapping hits count as well.
int CountOccurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(RealtimeSchedulingTest, PolicyIndicesMapToTheSystemPolicies)
{
    EXPECT_EQ(RealtimeScheduling::ToSystemPolicy(0), SCHED_IDLE);
    EXPECT_EQ(RealtimeScheduling::ToSystemPolicy(1), SCHED_BATCH);
    EXPECT_EQ(RealtimeScheduling::ToSystemPolicy(2), SCHED_OTHER);
    EXPECT_EQ(RealtimeScheduling::ToSystemPolicy(3), SCHED_RR);
    EXPECT_EQ(RealtimeScheduling::ToSystemPolicy(4), SCHED_FIFO);
    // An index outside the table falls back to the normal policy.
    EXPECT_EQ(RealtimeScheduling::ToSystemPolicy(17), SCHED_OTHER);
}

TEST(RealtimeSchedulingTest, RefusedRequestsFallBackToNormalWithAtMostOneWarning)
{
    ::testing::internal::CaptureStderr();
    // The same request is made three times so that a warning repeated for each thread would show
    // up in the captured text.
    for (int i = 0; i < 3; ++i) {
        std::thread worker([] {
            const bool granted = RealtimeScheduling::ApplyToCurrentThread(9, RealtimeScheduling::kPolicyFifo, 0, "Main Audio");
            int policy = -1;
            sched_param param{};
            pthread_getschedparam(pthread_self(), &policy, &param);
            if (granted) {
                EXPECT_EQ(policy, SCHED_FIFO);
                EXPECT_EQ(param.sched_priority, 9);
            } else {
                EXPECT_TRUE(policy == SCHED_OTHER || policy == SCHED_FIFO);
                EXPECT_TRUE(RealtimeScheduling::HasWarned());
            }
        });
        worker.join();
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // Zero warnings are fine too, since the requests may have been granted.
    EXPECT_LE(CountOccurrences(errors, "WARNING: "), 1) << errors;
}

TEST(RealtimeSchedulingTest, AffinityToAMissingCoreIsRefusedWithoutHarm)
{
    ::testing::internal::CaptureStderr();
    std::thread worker([] {
        // The normal policy needs no real-time rights, so the refusal doesn't depend on them. No
        // machine this runs on is expected to have a core 100000.
        EXPECT_FALSE(RealtimeScheduling::ApplyToCurrentThread(5, RealtimeScheduling::kPolicyOther, 100000, "Affinity"));
        EXPECT_TRUE(RealtimeScheduling::HasWarned());
    });
    worker.join();
    ::testing::internal::GetCapturedStderr();
}

// With real-time scheduling off (a shared machine) no request is refused:
// FIFO and round-robin run at normal scheduling on every core the process
// has, and a core asked for is not pinned; a normal request keeps its nice
// offset.
TEST(RealtimeSchedulingTest, OffEveryThreadRunsNormallyOnEveryCoreWithoutAWarning)
{
    struct Case {
        int priority;
        int policy;
        int core;
        // The nice value set; -1: the creating thread's, unchanged.
        int nice;
    };
    const Case cases[] = {
        {9, RealtimeScheduling::kPolicyFifo, 0, -1},
        {8, RealtimeScheduling::kPolicyRoundRobin, 1, -1},
        {7, RealtimeScheduling::kPolicyFifo, 100000, -1},
        {4, RealtimeScheduling::kPolicyOther, -1, 2},
    };
    // On Linux the nice value belongs to a thread, so it is asked for by thread id. New threads
    // inherit it, which makes it the expected value for the rows with -1.
    const int inherited = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    cpu_set_t all;
    // A new thread also inherits the core set, so this one is the reference for finding a pinned
    // worker. A failure here leaves the test before the global switch is changed.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    RealtimeScheduling::SetRealtimeAllowed(false);
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        // The lambda uses locals of the test by reference. The join at the end of each round keeps
        // them alive long enough.
        std::thread worker([&] {
            EXPECT_TRUE(RealtimeScheduling::ApplyToCurrentThread(c.priority, c.policy, c.core, "Synthesis"))
                << c.policy << " " << c.core;
            int policy = -1;
            sched_param param{};
            pthread_getschedparam(pthread_self(), &policy, &param);
            EXPECT_EQ(policy, SCHED_OTHER) << c.policy;
            EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), c.nice < 0 ? inherited : c.nice)
                << c.policy;
            cpu_set_t set;
            // This assertion returns from the lambda alone, so the test still goes on to restore
            // the switch.
            ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
            EXPECT_TRUE(CPU_EQUAL(&set, &all)) << "core " << c.core << " pinned";
        });
        worker.join();
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // Turned back on before the output is checked, so that other tests in the process find it on.
    RealtimeScheduling::SetRealtimeAllowed(true);
    EXPECT_EQ(errors.find("WARNING: "), std::string::npos) << errors;
    EXPECT_TRUE(RealtimeScheduling::IsRealtimeAllowed());
}

} // namespace
} // namespace Quorvane
