/*
 * Checks that shared timer callbacks see the installed Context in Context::sContext, whether the
 * timer starts after the installation or is already firing, and that they see none once the
 * SharedThreadTimerContext is gone. The callback hands its findings over through a promise, so the
 * test thread waits on the future, for at most five seconds, before judging them.
 */
#include "Engine/Context/SharedThreadTimerContext.h"

#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "System/SharedThreadTimer.h"

namespace Quorvane {
namespace {

struct Seen {
    Context* context;
    bool ownRing;
};

// timer and promise are captured by reference, so both must outlive the last callback.
std::future<Seen> FireOnce(std::unique_ptr<SharedThreadTimer>& timer, std::promise<Seen>& promise, Context* context)
{
    timer = SharedThreadTimer::CreateFunctionCallTimer([&timer, &promise, context] {
        // Stopped first because a second set_value on the same promise would throw.
        timer->Stop(false);
        // With a null context the && stops early and ownRing is false.
        promise.set_value({Context::sContext, context && context->GetSubrateTaskQueue().HasProducerRing()});
    });
    timer->Start(1);
    return promise.get_future();
}

TEST(SharedThreadTimerContextTest, TimerThreadRunsWithTheContextAndItsOwnRing)
{
    Context context;
    {
        SharedThreadTimerContext timerContext(context);
        std::unique_ptr<SharedThreadTimer> timer;
        std::promise<Seen> promise;
        auto seen = FireOnce(timer, promise, &context);
        ASSERT_EQ(seen.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const Seen result = seen.get();
        EXPECT_EQ(result.context, &context);
        EXPECT_TRUE(result.ownRing);
        timer->Stop(true);
    }
    // Gone with the installer: the thread starts again without a context.
    std::unique_ptr<SharedThreadTimer> timer;
    std::promise<Seen> promise;
    auto seen = FireOnce(timer, promise, nullptr);
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(seen.get().context, nullptr);
    timer->Stop(true);
}

TEST(SharedThreadTimerContextTest, TimerThreadAlreadyRunningGetsTheContext)
{
    // An armed timer started before the context exists keeps firing, now
    // with the context.
    std::promise<void> firstFire;
    std::promise<Context*> laterFire;
    int fires = 0;
    Context* expectNow = nullptr;
    // The callback's exchange clears this, so laterFire is set once however often the timer goes
    // on firing.
    std::atomic<bool> armed{false};
    auto timer = SharedThreadTimer::CreateFunctionCallTimer([&] {
        if (fires++ == 0) {
            firstFire.set_value();
        } else if (armed.exchange(false)) {
            laterFire.set_value(Context::sContext);
        }
    });
    timer->Start(2);
    firstFire.get_future().wait();
    Context context;
    SharedThreadTimerContext timerContext(context);
    expectNow = &context;
    // Set only after the installation, so a firing before it, which may see no context, is not
    // recorded.
    armed = true;
    auto later = laterFire.get_future();
    ASSERT_EQ(later.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(later.get(), expectNow);
    timer->Stop(true);
}

} // namespace
} // namespace Quorvane
