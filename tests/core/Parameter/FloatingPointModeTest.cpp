/*
 * Checks that float results too small for the normal range become zero on the main thread and on
 * new ones.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Parameter/FloatingPointMode.h"

namespace Quorvane {
namespace {

float SubnormalProduct()
{
    // volatile forces the multiplication to happen at run time, under the thread's mode. The
    // product, about 1e-41, is subnormal and nonzero without flushing.
    volatile float small = 1e-38f;
    volatile float factor = 1e-3f;
    return small * factor;
}

TEST(FloatingPointModeTest, SubnormalResultsAreFlushedOnEveryThread)
{
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_TRUE(IsFlushToZeroSet());
    EXPECT_EQ(SubnormalProduct(), 0.0f);
    float onOtherThread = 1.0f;
    bool flushedThere = false;
    std::thread([&] {
        onOtherThread = SubnormalProduct();
        flushedThere = IsFlushToZeroSet();
    }).join();
    EXPECT_EQ(onOtherThread, 0.0f);
    EXPECT_TRUE(flushedThere);

    std::thread([&] {
        SetFloatingPointMode(true);
        onOtherThread = SubnormalProduct();
    }).join();
    EXPECT_EQ(onOtherThread, 0.0f);
#else
    GTEST_SKIP() << "no flush-to-zero control on this processor";
#endif
}

} // namespace
} // namespace Quorvane
