#include "System/RealtimeScheduling.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>

namespace Quorvane {
namespace {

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
    EXPECT_EQ(RealtimeScheduling::ToSystemPolicy(17), SCHED_OTHER);
}

TEST(RealtimeSchedulingTest, RefusedRequestsFallBackToNormalWithAtMostOneWarning)
{
    ::testing::internal::CaptureStderr();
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
    EXPECT_LE(CountOccurrences(errors, "WARNING: "), 1) << errors;
}

TEST(RealtimeSchedulingTest, AffinityToAMissingCoreIsRefusedWithoutHarm)
{
    ::testing::internal::CaptureStderr();
    std::thread worker([] {
        EXPECT_FALSE(RealtimeScheduling::ApplyToCurrentThread(5, RealtimeScheduling::kPolicyOther, 100000, "Affinity"));
        EXPECT_TRUE(RealtimeScheduling::HasWarned());
    });
    worker.join();
    ::testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace Quorvane
