/*
 * Checks when the engine asks its product to select the startup performance: at the end of the
 * sound data load, or, under a hold, at the release. CountingProduct counts the requests. The
 * fixture's Start() hands it to the engine and starts without background threads, and the tests
 * read the count and the pending flag as soon as Start() returns. A hold has to be set before
 * Start() to defer the request.
 */
#include "Engine/Engine.h"

#include <atomic>

#include <gtest/gtest.h>

#include "Engine/EngineContext.h"

namespace Quorvane {
namespace {

class CountingProduct : public EngineProduct {
public:
    void SelectStartupPerformance() override { ++selections; }
    std::atomic<int> selections{0};
};

class EngineStartupPerformanceTest : public ::testing::Test {
protected:
    EngineContext mContext;
    Context::ScopedInstall mInstall{&mContext};
    // Destroyed before mContext, whose engine is given a pointer to it, so both tests stop the
    // engine in their own body.
    CountingProduct mProduct;

    Engine& GetEngine() { return mContext.GetEngine(); }
    void Start()
    {
        EngineServices services;
        services.product = &mProduct;
        GetEngine().SetServices(services);
        Engine::StartOptions options;
        options.startBackgroundThreads = false;
        options.apiPort = 50131;
        ASSERT_TRUE(GetEngine().Start(options));
    }
};

TEST_F(EngineStartupPerformanceTest, TheEndOfTheSoundDataLoadAsksOnce)
{
    Start();
    EXPECT_EQ(mProduct.selections.load(), 1);
    EXPECT_FALSE(GetEngine().IsStartupPerformancePending());
    GetEngine().Stop();
}

TEST_F(EngineStartupPerformanceTest, AHoldDefersTheRequestUntilItIsReleasedAndPostsItOnce)
{
    GetEngine().SetHold(true);
    Start();
    EXPECT_EQ(mProduct.selections.load(), 0);
    EXPECT_TRUE(GetEngine().IsStartupPerformancePending());
    // A second request while held is the same request.
    GetEngine().RequestStartupPerformance();
    GetEngine().SetHold(false);
    EXPECT_EQ(mProduct.selections.load(), 1);
    EXPECT_FALSE(GetEngine().IsStartupPerformancePending());
    // Holding and releasing again posts nothing new.
    GetEngine().SetHold(true);
    GetEngine().SetHold(false);
    EXPECT_EQ(mProduct.selections.load(), 1);
    GetEngine().Stop();
}

} // namespace
} // namespace Quorvane
