#include <gtest/gtest.h>

#include <vector>

#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelScreenPageChangeTimer.h"
#include "UI/Panel/PanelTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;

// The debounce on its own: an override that records the requests it is
// told to carry out, as the page manager opens their pages.
class RecordingPageChangeTimer final : public PanelScreenPageChangeTimer {
public:
    using PanelScreenPageChangeTimer::PanelScreenPageChangeTimer;
    ~RecordingPageChangeTimer() override { Stop(true); }

    bool RequestPageChange(int id) override
    {
        const bool deferred = PanelScreenPageChangeTimer::RequestPageChange(id);
        if (!deferred)
            carriedOut.push_back(id);
        return deferred;
    }

    std::vector<int> carriedOut;
};

// The panel and the timers on the test clock; the panel's thread is stood
// in for by the test, which runs its turn after each step of the clock.
class PanelScreenPageChangeTimerTest : public PanelFixture {
protected:
    void SetUp() override
    {
        SharedThreadTimer::UseTestClock(true);
        BuildPanel();
        panel->SetClock([] { return SharedThreadTimer::NowMs(); });
        timer = std::make_unique<RecordingPageChangeTimer>(panel.get());
    }
    void TearDown() override
    {
        timer.reset();
        PanelFixture::TearDown();
        SharedThreadTimer::UseTestClock(false);
    }
    // The clock moved on by `ms` (the due callbacks run), then the panel's
    // turn (the signals they raised).
    void Advance(int ms)
    {
        ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(ms));
        panel->GetThread().ServiceOnce();
    }

    std::unique_ptr<RecordingPageChangeTimer> timer;
};

// The time since the last change (here the construction) decides: 200.0 ms
// counts as passed.
TEST_F(PanelScreenPageChangeTimerTest, ARequestFromTwoHundredMillisecondsOnIsCarriedOutNow)
{
    struct Case {
        int elapsedMs;
        bool deferred;
    };
    for (const Case c : {Case{0, true}, Case{199, true}, Case{200, false}, Case{250, false}}) {
        SCOPED_TRACE(c.elapsedMs);
        RecordingPageChangeTimer debounce(panel.get());
        Advance(c.elapsedMs);
        EXPECT_EQ(debounce.RequestPageChange(4), c.deferred);
        EXPECT_EQ(debounce.carriedOut, c.deferred ? std::vector<int>{} : std::vector<int>{4});
        EXPECT_EQ(debounce.GetPendingId(), c.deferred ? 4 : -1);
        EXPECT_EQ(debounce.IsRunning(), c.deferred);
        if (!c.deferred)
            EXPECT_DOUBLE_EQ(debounce.GetLastChangeTime(), SharedThreadTimer::NowMs());
    }
}

TEST_F(PanelScreenPageChangeTimerTest, ADeferredRequestIsCarriedOutWhenItsTimerFires)
{
    Advance(1000);
    ASSERT_FALSE(timer->RequestPageChange(1));
    Advance(50);
    EXPECT_TRUE(timer->RequestPageChange(2));
    EXPECT_EQ(timer->GetPendingId(), 2);
    EXPECT_TRUE(timer->IsRunning());
    Advance(199);
    EXPECT_EQ(timer->carriedOut, std::vector<int>{1}) << "199 ms after the deferral";
    Advance(1);
    EXPECT_EQ(timer->carriedOut, (std::vector<int>{1, 2}));
    EXPECT_EQ(timer->GetPendingId(), -1);
    EXPECT_FALSE(timer->IsRunning());
    // The deferred change counts as the last one: a request right after it
    // waits again.
    EXPECT_TRUE(timer->RequestPageChange(3));
}

// Requests within the window after the first deferral, and when the timer
// fires: the same id again leaves the timer as it was, another id restarts
// it and replaces the pending one.
TEST_F(PanelScreenPageChangeTimerTest, ARepeatedIdKeepsTheTimerAnotherRestartsIt)
{
    struct Case {
        int secondId;
        int firesAfterMs;  // counted from the first deferral
    };
    for (const Case c : {Case{5, 200}, Case{6, 300}}) {
        SCOPED_TRACE(c.secondId);
        Advance(1000);
        ASSERT_FALSE(timer->RequestPageChange(9));
        timer->carriedOut.clear();
        ASSERT_TRUE(timer->RequestPageChange(5));
        Advance(100);
        ASSERT_TRUE(timer->RequestPageChange(c.secondId));
        EXPECT_EQ(timer->GetPendingId(), c.secondId);
        Advance(c.firesAfterMs - 101);
        EXPECT_TRUE(timer->carriedOut.empty()) << "1 ms early";
        Advance(1);
        EXPECT_EQ(timer->carriedOut, std::vector<int>{c.secondId});
        EXPECT_FALSE(timer->IsRunning());
    }
}

} // namespace
} // namespace Quorvane
