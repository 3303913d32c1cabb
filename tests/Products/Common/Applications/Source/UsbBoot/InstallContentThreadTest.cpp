#include "Products/Common/Applications/Source/UsbBoot/InstallContentThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Products/Common/Applications/Source/UsbBoot/UsbBootAbort.h"

namespace Quorvane::Common {
namespace {

std::string ThreadNameOf(pid_t id)
{
    std::ifstream file("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// The worker runs its body under its name; a stop ends a body that waits on
// the abort flag at once, far within the stop's own limit.
TEST(InstallContentThreadTest, StopEndsAWaitingBodyAtOnce)
{
    UsbBootAbort abort;
    InstallContentThread thread(abort);
    std::atomic<bool> waiting{false};
    std::atomic<bool> aborted{false};
    std::string name;
    ASSERT_TRUE(thread.StartBody([&] {
        name = ThreadNameOf(thread.GetThreadId());
        waiting = true;
        aborted = abort.Wait(60 * 60 * 1000);
    }));
    while (!waiting)
        abort.Wait(1);
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_TRUE(thread.Stop(InstallContentThread::kDefaultStopTimeoutMs));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(1000));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(name, "Rpi Boot thread");
    EXPECT_FALSE(thread.IsRunning());
}

// A new run starts with the abort flag cleared, after the earlier run's end.
TEST(InstallContentThreadTest, StartsEachRunWithoutTheAbort)
{
    UsbBootAbort abort;
    InstallContentThread thread(abort);
    std::atomic<int> runs{0};
    std::atomic<bool> abortedAtStart{true};
    ASSERT_TRUE(thread.StartBody([&] { ++runs; }));
    EXPECT_TRUE(thread.Stop(InstallContentThread::kDefaultStopTimeoutMs));
    EXPECT_TRUE(abort.IsSet());
    ASSERT_TRUE(thread.StartBody([&] {
        abortedAtStart = abort.IsSet();
        ++runs;
    }));
    while (thread.IsRunning())
        std::this_thread::yield();
    EXPECT_TRUE(thread.Stop(InstallContentThread::kDefaultStopTimeoutMs));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(abortedAtStart);
}

} // namespace
} // namespace Quorvane::Common
