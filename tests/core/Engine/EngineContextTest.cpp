/*
 * Checks how an engine context wires its parts: the background loader, pool manager and progress
 * list are found as components tied to the context's own objects, and the engine starts and stops
 * the loader. The context is built without a sandbox and stays installed for the whole of each
 * test. The loader is idle until the engine starts, so a test can watch it change state around
 * Start and Stop.
 */
#include "Engine/EngineContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bank/Loading/BackgroundLoader.h"
#include "Bank/Loading/GlobalProgressItem.h"
#include "Bank/Loading/ProgressList.h"
#include "Engine/Engine.h"
#include "Engine/EngineServices.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/ServerObject.h"

namespace Quorvane {
namespace {

// Notes whether the context's loader runs when the engine calls the
// product's loader hooks and its preload.
class LoaderWatchingProduct : public EngineProduct {
public:
    explicit LoaderWatchingProduct(BackgroundLoader& loader) : mLoader(loader) {}
    void StartBackgroundLoader() override { Note("start"); }
    void PreloadData() override { Note("preload"); }
    void StopBackgroundLoader() override { Note("stop"); }

    std::vector<std::string> log;

private:
    // The state is sampled at the moment of the call, giving entries such as "start running".
    void Note(const char* hook) { log.push_back(std::string(hook) + (mLoader.IsRunning() ? " running" : " idle")); }
    BackgroundLoader& mLoader;
};

class EngineContextTest : public testing::Test {
protected:
    static Engine::StartOptions Options()
    {
        Engine::StartOptions options;
        options.startBackgroundThreads = false;
        return options;
    }

    EngineContext mContext;
    // Declared after mContext so that it is built after it and destroyed before it; the other way
    // round it would install a context not yet constructed.
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(EngineContextTest, LoaderPoolManagerAndProgressListAreComponents)
{
    BackgroundLoader* loader = mContext.GetComponent<BackgroundLoader>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader, &mContext.GetBackgroundLoader());
    EXPECT_EQ(loader->GetContext(), &mContext);
    EXPECT_FALSE(loader->IsRunning());  // the engine starts it

    DynamicObjectPoolManager* pools = mContext.GetComponent<DynamicObjectPoolManager>();
    ASSERT_NE(pools, nullptr);
    EXPECT_EQ(&pools->GetLoader(), static_cast<PoolObjectLoader*>(loader));
    EXPECT_EQ(&pools->GetTreeLock(), &mContext.GetObjectTreeLock());

    ProgressList* progress = mContext.GetComponent<ProgressList>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(mContext.GetServerRoot().FindChildByName("Progress"), progress);
    EXPECT_EQ(progress->GetFullPath(), "|Progress");
}

TEST_F(EngineContextTest, GlobalProgressItemsAppearUnderProgress)
{
    ServerObject* progress = &mContext.GetProgressList();
    {
        // The item enters the tree on construction and leaves it when the block ends.
        GlobalProgressItem item("Loading Sound Data", 10);
        EXPECT_EQ(mContext.GetServerRoot().FindChildByName("Progress")->FindChildByName("Loading Sound Data"), &item);
    }
    EXPECT_EQ(progress->GetNumChildren(), 0);
}

TEST_F(EngineContextTest, EngineRunsTheLoaderFromStartToStop)
{
    BackgroundLoader& loader = mContext.GetBackgroundLoader();
    // Without a product.
    ASSERT_TRUE(mContext.GetEngine().Start(Options()));
    EXPECT_TRUE(loader.IsRunning());
    mContext.GetEngine().Stop();
    EXPECT_FALSE(loader.IsRunning());

    // With one: its hooks run too, around the loader's own start and stop.
    LoaderWatchingProduct product(loader);
    mContext.GetEngine().SetServices(EngineServices{&product, nullptr, nullptr});
    ASSERT_TRUE(mContext.GetEngine().Start(Options()));
    mContext.GetEngine().Stop();
    // The entries show that the loader already runs at the start hook and has not yet stopped at
    // the stop hook.
    EXPECT_EQ(product.log, (std::vector<std::string>{"start running", "preload running", "stop running"}));
    EXPECT_FALSE(loader.IsRunning());
    // The engine outlives the local product, so its pointer is taken back before the product is
    // destroyed.
    mContext.GetEngine().SetServices(EngineServices{});
}

} // namespace
} // namespace Quorvane
