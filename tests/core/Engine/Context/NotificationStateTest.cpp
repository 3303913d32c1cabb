#include "Engine/Context/NotificationState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Storage/ObjectListener.h"

namespace Quorvane {
namespace {

TEST(NotificationStateTest, WaitingForPublisherCallsLastsUntilTheRunningCallIsReleased)
{
    NotificationState state;
    ObjectListener publisher;
    state.SetNotificationPublisher(&publisher);

    // A call in flight through the slot.
    ASSERT_EQ(state.AcquireNotificationPublisher(), &publisher);

    state.SetNotificationPublisher(nullptr);
    // Once the slot is empty no new call starts, and none is counted.
    EXPECT_EQ(state.AcquireNotificationPublisher(), nullptr);
    EXPECT_EQ(state.AcquireParameterDescriptorPublisher(), nullptr);

    std::atomic<bool> waited{false};
    std::thread remover([&] {
        state.WaitForPublisherCalls();
        waited.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(waited.load()) << "the publisher could be deleted while a call runs";
    state.ReleasePublisherCall();
    remover.join();
    EXPECT_TRUE(waited.load());
    // Nothing in flight: returns at once.
    state.WaitForPublisherCalls();
}

} // namespace
} // namespace Quorvane
