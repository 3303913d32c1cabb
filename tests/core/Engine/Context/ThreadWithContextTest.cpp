/*
 * Checks which Context a thread built on ThreadWithContext finds in Context::sContext. The probe's
 * Run() passes that pointer through a promise, and each test blocks on the future until the thread
 * has run.
 */
#include "Engine/Context/ThreadWithContext.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"

namespace Quorvane {
namespace {

class ProbeThread : public ThreadWithContext {
public:
    using ThreadWithContext::ThreadWithContext;
    // Stops here, while mSeen and the Run() override still exist; both are gone by the time a base
    // destructor runs.
    ~ProbeThread() override { Stop(kDefaultStopTimeoutMs); }
    std::future<Context*> GetSeen() { return mSeen.get_future(); }

protected:
    // A promise takes one value, so a probe can be run only once; a second set_value would throw.
    void Run() override { mSeen.set_value(Context::sContext); }

private:
    std::promise<Context*> mSeen;
};

TEST(ThreadWithContextTest, NewThreadGetsTheCreatorsContext)
{
    Context context;
    Context::ScopedInstall install(&context);
    ProbeThread thread("Probe", true);
    EXPECT_EQ(thread.GetContext(), &context);
    auto seen = thread.GetSeen();
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(seen.get(), &context);
    EXPECT_TRUE(thread.Stop(5000));
}

TEST(ThreadWithContextTest, WithoutCaptureTheThreadHasNoContext)
{
    Context context;
    Context::ScopedInstall install(&context);
    ProbeThread thread("Probe", false);
    auto seen = thread.GetSeen();
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(seen.get(), nullptr);
}

TEST(ThreadWithContextTest, ContextCapturedAtConstructionNotAtStart)
{
    Context first, second;
    Context::ScopedInstall installFirst(&first);
    // No capture flag is given, yet first is still taken here, before second is installed.
    ProbeThread thread("Probe");
    Context::ScopedInstall installSecond(&second);
    auto seen = thread.GetSeen();
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(seen.get(), &first);
}

TEST(ThreadWithContextTest, ExplicitContext)
{
    Context context;
    ProbeThread thread("Probe", &context);
    auto seen = thread.GetSeen();
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(seen.get(), &context);
}

} // namespace
} // namespace Quorvane
