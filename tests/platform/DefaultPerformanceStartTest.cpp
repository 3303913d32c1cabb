/*
 * Checks that DefaultPerformanceStart::Start places a PerformanceSelect under the server root with
 * the default row selected, and that loading this row ends in a usable performance. The fixture
 * prepares what this path needs, in order: the context, its install, the running background loader
 * and the performance pool.
 */
#include "platform/DefaultPerformanceStart.h"

#include <gtest/gtest.h>

#include <memory>

#include "Bank/DynamicTrack.h"
#include "Bank/Loading/BackgroundLoader.h"
#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/PerformanceSelect.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineContext.h"
#include "Storage/PoolObjectLoader.h"
#include "TestSupport/PoolLoadWaiter.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane {
namespace {

// An engine context whose engine is not started (its task thread runs a
// posted task at once), with its background loader and the "Performances"
// pool.
class DefaultPerformanceStartTest : public Testing::EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        // A fatal failure in the base set-up returns from that function only, so it is asked for
        // here before anything is built on it.
        if (HasFatalFailure())
            return;
        BuildContext();
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        ASSERT_TRUE(mContext->GetBackgroundLoader().Start());
        ASSERT_NE(PerformancePool::Install(*mContext), nullptr);
    }
    void TearDown() override
    {
        // The install refers to the context and is undone before the base class takes the context
        // down.
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    std::unique_ptr<Context::ScopedInstall> mInstall;
};

TEST_F(DefaultPerformanceStartTest, SelectsThePerformanceWithoutARecordThroughTheSelector)
{
    DefaultPerformanceStart::Start(*mContext);

    PerformanceSelect* select = PerformanceSelect::Find(*mContext);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->GetParent(), static_cast<Object*>(&mContext->GetServerRoot()));
    EXPECT_EQ(select->GetSelectedRowId(), DefaultPerformanceStart::kDefaultRowId);

    // What the selector's debounced task does.
    select->SharedThreadTimer::Stop(true);
    select->LoadSelectedPerformance();
    Performance* current = select->GetCurrentPerformance();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->PoolObject::GetId(), DefaultPerformanceStart::kDefaultRowId);

    // Without a defaults file it becomes the built-in default: one
    // instrument track.
    Testing::PoolLoadWaiter waiter;
    waiter.Watch(current);
    // The load is finished in the background, so the status and the tracks are read only after
    // this wait.
    waiter.WaitFor(*current);
    EXPECT_EQ(current->GetLoadStatus(), PoolObject::LOADED);
    // Held to the end of the test, while the tracks are read from the object tree.
    ObjectTreeLock::ReadGuard tree(mContext->GetObjectTreeLock());
    ASSERT_EQ(current->GetTracks().GetSignalCount(), 1);
    EXPECT_EQ(current->GetTracks().GetTrack(0)->GetTrackType(), TrackType::Instrument);
}

TEST_F(DefaultPerformanceStartTest, StartingTwiceKeepsOneSelector)
{
    DefaultPerformanceStart::Start(*mContext);
    PerformanceSelect* select = PerformanceSelect::Find(*mContext);
    DefaultPerformanceStart::Start(*mContext);
    EXPECT_EQ(PerformanceSelect::Find(*mContext), select);
    int selectors = 0;
    // Finding the same selector is not enough: a second start could still have hung it under the
    // root twice, so its places among the children are counted.
    for (int i = 0; i < mContext->GetServerRoot().GetNumChildren(); ++i)
        selectors += mContext->GetServerRoot().GetChildObject(i) == static_cast<Object*>(select) ? 1 : 0;
    EXPECT_EQ(selectors, 1);
}

} // namespace
} // namespace Quorvane
