#include "Modules/Effects/MasteringLimiter/MasteringLimiterKernel.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(MasteringLimiterKernelTest, WeightsSumToOneAndPeakInTheMiddle)
{
    double sum = 0.0;
    float floatSum = 0.0f;
    for (int n = 1; n <= 65; ++n) {
        sum += MasteringLimiterKernelWeight(n);
        floatSum += static_cast<float>(MasteringLimiterKernelWeight(n));
        EXPECT_LE(MasteringLimiterKernelWeight(n), MasteringLimiterKernelWeight(33)) << n;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(floatSum, 1.0f, 1e-6f);
    EXPECT_DOUBLE_EQ(MasteringLimiterKernelWeight(33), 2.0 / 66.0);
    EXPECT_NEAR(MasteringLimiterKernelWeight(1), 6.860723374114259e-05, 1e-18);
    EXPECT_NEAR(MasteringLimiterKernelWeight(65), MasteringLimiterKernelWeight(1), 1e-15);

    for (const int n : {0, -1, -2, 66, 68})
        EXPECT_EQ(MasteringLimiterKernelWeight(n), 0.0) << n;
}

float W(int n)
{
    return static_cast<float>(MasteringLimiterKernelWeight(n));
}

// Record i holds (w(i+1) x4), (w(i+4), w(i) x3), (w(i+3) x2, w(i-1) x2),
// (w(i+2) x3, w(i-2)), the record of 64 first in memory.
TEST(MasteringLimiterKernelTest, RecordsHoldTheirTapsLastOffsetFirst)
{
    const MasteringLimiterKernel kernel;
    for (int i = 0; i <= 64; i += 4) {
        const MasteringLimiterKernelRecord& record = kernel.records[static_cast<unsigned>((64 - i) / 4)];
        ASSERT_EQ(&kernel.ForOffset(i), &record);
        const float expected[4][4] = {
            {W(i + 1), W(i + 1), W(i + 1), W(i + 1)},
            {W(i + 4), W(i), W(i), W(i)},
            {W(i + 3), W(i + 3), W(i - 1), W(i - 1)},
            {W(i + 2), W(i + 2), W(i + 2), W(i - 2)},
        };
        for (int v = 0; v < 4; ++v) {
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ(record.vectors[v][lane], expected[v][lane])
                    << "i " << i << " vector " << v << " lane " << lane;
        }
    }
    // The ends: the first record in memory holds w(65) and nothing beyond,
    // the last one starts from w(1) with no weight at or below 0.
    EXPECT_EQ(kernel.records[0].vectors[0][0], W(65));
    EXPECT_EQ(kernel.records[0].vectors[1][0], 0.0f);
    EXPECT_EQ(kernel.records[16].vectors[1][1], 0.0f);
    EXPECT_EQ(kernel.records[16].vectors[3][3], 0.0f);
    EXPECT_GT(kernel.records[16].vectors[0][0], 0.0f);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&kernel.records[1]) % 16, 0u);
}

} // namespace
} // namespace Quorvane
