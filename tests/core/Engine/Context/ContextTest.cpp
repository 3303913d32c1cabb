/*
 * Tests the engine's context, the object that holds the directory of object ids, the components,
 * the block count, the audio thread registry, the notification state and the subrate task queue.
 * Most tests build a context of their own, so ids and counts start afresh. Two things are shared
 * between tests: the per-thread current context, which has to be null again at the end, and the
 * log in which components note their construction and destruction, which is cleared before use.
 */
#include "Engine/Context/Context.h"

#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

// Gives distinct pointers for the directory to store, such as 0x10 for 1; they must never be
// dereferenced. An n of 0 would give null, which couldn't be told from "not found", so callers
// count from 1.
ServerObject* FakeObject(std::uintptr_t n)
{
    return reinterpret_cast<ServerObject*>(n * 16);
}

TEST(ContextTest, ObjectIdsStartAtTwoAndAreNeverReused)
{
    Context context;
    EXPECT_EQ(context.TakeNextObjectId(FakeObject(1)), 2u);
    EXPECT_EQ(context.TakeNextObjectId(FakeObject(2)), 3u);
    EXPECT_EQ(context.FindObject(2), FakeObject(1));
    context.EraseObjectId(2);
    EXPECT_EQ(context.FindObject(2), nullptr);
    // Id 2 is free by now, yet the next one is 4, so an old id can't come to mean a new object.
    EXPECT_EQ(context.TakeNextObjectId(FakeObject(3)), 4u);
    EXPECT_EQ(context.FindObject(0), nullptr);
    EXPECT_EQ(context.FindObject(1), nullptr);
    EXPECT_EQ(context.FindObject(99), nullptr);
    context.EraseObjectId(99);  // unknown ids are ignored
    // Ids 3 and 4 are left; erasing the unknown 99 changed nothing.
    EXPECT_EQ(context.GetObjectDirectory().GetCount(), 2u);
}

TEST(ContextTest, DirectoryIsSafeFromManyThreads)
{
    Context context;
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one appends only to its own inner list and the test
    // needs no lock.
    std::vector<std::vector<ObjectId>> ids(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                ids[t].push_back(context.TakeNextObjectId(FakeObject(t * kEach + i + 1)));
        });
    for (std::thread& thread : threads)
        thread.join();
    // 8 * 500 calls starting at id 2 end at 4001, so 4002 entries are enough. An id beyond that
    // would mean that numbers were skipped.
    std::vector<bool> seen(2 + kThreads * kEach, false);
    for (const auto& list : ids)
        for (ObjectId id : list) {
            ASSERT_GE(id, 2u);
            ASSERT_LT(id, seen.size());
            ASSERT_FALSE(seen[id]) << "id " << id << " given twice";
            seen[id] = true;
        }
}

TEST(ContextTest, EditMutexIsTheDirectoryMutexAndRecursive)
{
    Context context;
    std::lock_guard<std::recursive_mutex> outer(context.GetEditMutex());
    // Directory calls on the same thread take it again.
    const ObjectId id = context.TakeNextObjectId(FakeObject(1));
    EXPECT_EQ(context.FindObject(id), FakeObject(1));
    // Another thread has to wait.
    auto other = std::async(std::launch::async, [&] { return context.FindObject(id); });
    // A timeout here means that the other thread is still blocked on the mutex that "outer" holds.
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    // The directory calls above have released their own holds, so this one unlock frees the mutex
    // for the other thread. It must be taken again before the scope ends, because "outer" unlocks
    // in its destructor.
    context.GetEditMutex().unlock();
    EXPECT_EQ(other.get(), FakeObject(1));
    context.GetEditMutex().lock();  // for `outer`
}

TEST(ContextTest, ScopedInstallSetsAndRestoresTheThreadContext)
{
    ASSERT_EQ(Context::sContext, nullptr);
    Context a, b;
    {
        Context::ScopedInstall installA(&a);
        EXPECT_EQ(Context::sContext, &a);
        {
            Context::ScopedInstall installB(&b);
            EXPECT_EQ(Context::sContext, &b);
            // A new thread starts with no context, even while this one has two nested installs.
            std::thread([] { EXPECT_EQ(Context::sContext, nullptr) << "per thread"; }).join();
        }
        EXPECT_EQ(Context::sContext, &a);
    }
    EXPECT_EQ(Context::sContext, nullptr);
}

TEST(ContextTest, DestroyedContextUninstallsItself)
{
    auto* context = new Context;
    // Set by hand, with no ScopedInstall to put the old value back, so only the destructor can
    // have cleared the pointer.
    Context::sContext = context;
    delete context;
    EXPECT_EQ(Context::sContext, nullptr);
}

// Components record their construction and destruction, and what they could
// still find while being destroyed.
std::vector<std::string> gLog;

struct FirstComponent {
    FirstComponent() { gLog.push_back("+first"); }
    ~FirstComponent() { gLog.push_back("-first"); }
};
struct SecondComponent {
    explicit SecondComponent(Context& context) : mContext(context) { gLog.push_back("+second"); }
    ~SecondComponent()
    {
        gLog.push_back(std::string("-second sees first:") + (mContext.GetComponent<FirstComponent>() ? "yes" : "no") +
                       " self:" + (mContext.GetComponent<SecondComponent>() ? "yes" : "no"));
    }
    // Kept so that the destructor can still ask the context which components it finds.
    Context& mContext;
};
struct NeverBuilt {};

struct Interface {
    // An Implementation held as an Interface is deleted through this type, which needs a virtual
    // destructor.
    virtual ~Interface() = default;
    virtual int Value() const = 0;
};
struct Implementation : Interface {
    int Value() const override { return 42; }
};

// A context of a higher layer adds its members in start-up order.
class LayeredContext : public Context {
public:
    LayeredContext()
    {
        GetComponents().Emplace<FirstComponent>();
        GetComponents().Emplace<SecondComponent>(*this);
        // Filed under Interface, the type named in the call, and so looked up by that type and not
        // by Implementation.
        GetComponents().Adopt<Interface>(std::make_unique<Implementation>());
    }
};

TEST(ContextTest, ComponentsAreBuiltInOrderAndDestroyedInReverse)
{
    gLog.clear();
    {
        LayeredContext context;
        EXPECT_NE(context.GetComponent<FirstComponent>(), nullptr);
        EXPECT_NE(context.GetComponent<SecondComponent>(), nullptr);
        ASSERT_NE(context.GetComponent<Interface>(), nullptr);
        EXPECT_EQ(context.GetComponent<Interface>()->Value(), 42);
        EXPECT_EQ(context.GetComponent<NeverBuilt>(), nullptr) << "a member not built is absent";
        EXPECT_EQ(context.GetComponents().GetCount(), 3u);
        EXPECT_FALSE(context.IsShuttingDown());
    }
    // The second component goes first because it was built later, so it can still use the first
    // one. Its own entry is already empty while its destructor runs, hence "self:no".
    const std::vector<std::string> expected = {"+first", "+second", "-second sees first:yes self:no", "-first"};
    EXPECT_EQ(gLog, expected);
}

TEST(ContextTest, ComponentTypeCanBeAddedOnlyOnce)
{
    Context context;
    context.GetComponents().Emplace<FirstComponent>();
    // Drops the "+first" of the accepted component, so the log shows the refused attempt alone.
    gLog.clear();
    // The new component is built before the refusal, so a constructor with side effects runs even
    // though the call throws.
    EXPECT_THROW(context.GetComponents().Emplace<FirstComponent>(), std::logic_error);
    // The refused one was destroyed, the first one kept.
    EXPECT_EQ(gLog, (std::vector<std::string>{"+first", "-first"}));
    EXPECT_EQ(context.GetComponents().GetCount(), 1u);
    // A null pointer is refused with the same exception, so a component that is found can't be
    // null.
    EXPECT_THROW(context.GetComponents().Adopt<Interface>(std::unique_ptr<Implementation>()), std::logic_error);
}

TEST(ContextTest, ComponentsOfDifferentContextsAreSeparate)
{
    Context a, b;
    a.GetComponents().Emplace<Implementation>();
    EXPECT_NE(a.GetComponent<Implementation>(), nullptr);
    EXPECT_EQ(b.GetComponent<Implementation>(), nullptr);
}

struct BlockCase {
    std::uint32_t a, b;
    std::int32_t difference;
};

class BlockCountCompareTest : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockCountCompareTest, ComparesBySignedDifference)
{
    const BlockCase& c = GetParam();
    EXPECT_EQ(SubrateBlockCount::Difference(c.a, c.b), c.difference);
    EXPECT_EQ(SubrateBlockCount::IsBefore(c.a, c.b), c.difference < 0);
    EXPECT_EQ(SubrateBlockCount::IsAfter(c.a, c.b), c.difference > 0);
    EXPECT_EQ(SubrateBlockCount::IsAtOrAfter(c.a, c.b), c.difference >= 0);
}

// 2 - 0xfffffffe is 4 modulo 2^32, so 2 is the later count. At a distance of exactly 2^31 the
// difference is INT32_MIN and reads as "before", so counts compare rightly only when less than
// that apart.
INSTANTIATE_TEST_SUITE_P(AcrossTheWrap, BlockCountCompareTest,
                         testing::Values(BlockCase{5, 3, 2}, BlockCase{3, 5, -2}, BlockCase{7, 7, 0},
                                         BlockCase{2, 0xfffffffeu, 4},   // after the wrap, still later
                                         BlockCase{0xfffffffeu, 2, -4},
                                         BlockCase{0x7fffffffu, 0, 0x7fffffff},
                                         BlockCase{0x80000000u, 0, INT32_MIN}));

TEST(ContextTest, BlockCountAdvancesAndWraps)
{
    SubrateBlockCount count(0xffffffffu);
    const std::uint32_t stamp = count.Get();
    EXPECT_EQ(count.Advance(), 0u);
    EXPECT_TRUE(count.HasReached(stamp));
    EXPECT_TRUE(SubrateBlockCount::IsAfter(count.Get(), stamp));
    // stamp + 2 wraps to 1, which is one block ahead of the current 0.
    EXPECT_FALSE(count.HasReached(stamp + 2));

    Context context;
    EXPECT_EQ(context.GetBlockCount(), 0u);
    context.GetSubrateBlockCount().Advance();
    EXPECT_EQ(context.GetBlockCount(), 1u);
}

TEST(ContextTest, ThreadQueriesAnswerOnlyForAudioThreadsWhileRunning)
{
    Context context;
    AudioThreadRegistry& registry = context.GetAudioThreadRegistry();

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> synthesisId;
    std::promise<bool> synthesisAnswer;
    // The thread reports its id, then waits. It stays alive until released, so its id can't pass
    // to another thread, and it gives its answer only once the registry is set up.
    std::thread synthesis([&] {
        synthesisId.set_value(std::this_thread::get_id());
        released.wait();
        synthesisAnswer.set_value(context.IsOnAudioThread() && !context.IsOnSubrateThread());
    });
    // Blocks until the thread has reported its id.
    const std::thread::id ids[] = {synthesisId.get_future().get()};
    registry.SetAudioThreads(ids, 1);

    // The main audio thread: this one.
    registry.RecordBlockRunner();
    // Both kinds of thread are registered by now, yet the answer stays false until
    // SetRunning(true).
    EXPECT_FALSE(context.IsOnAudioThread()) << "not while stopped";
    EXPECT_FALSE(context.IsOnSubrateThread());
    registry.SetRunning(true);
    EXPECT_TRUE(context.AreAudioThreadsRunning());
    EXPECT_TRUE(context.IsOnAudioThread());
    EXPECT_TRUE(context.IsOnSubrateThread());

    // Starts as true, so the check below passes only if the thread really wrote false.
    bool controlAnswer = true;
    std::thread([&] { controlAnswer = context.IsOnAudioThread() || context.IsOnSubrateThread(); }).join();
    EXPECT_FALSE(controlAnswer);

    // The registry is running now, so the synthesis thread must count as an audio thread but not
    // as the subrate thread, which is the one that called RecordBlockRunner.
    release.set_value();
    EXPECT_TRUE(synthesisAnswer.get_future().get());
    synthesis.join();
    // Comes after the answer has been fetched, because stopping earlier could turn it into false.
    registry.SetRunning(false);
    EXPECT_FALSE(context.IsOnAudioThread());
}

TEST(ContextTest, NotificationStateStartsEmpty)
{
    Context context;
    NotificationState& state = context.GetNotificationState();
    std::lock_guard<std::mutex> lock(state.GetMutex());
    EXPECT_EQ(state.GetNotificationDepth(), 0);
    // The return value is the new depth: 0 + 2 gives 2, and 2 - 1 gives 1.
    EXPECT_EQ(state.AdjustNotificationDepth(2), 2);
    EXPECT_EQ(state.AdjustNotificationDepth(-1), 1);
    EXPECT_TRUE(state.GetListenerCleanupSet().empty());
    EXPECT_EQ(state.GetNotificationPublisher(), nullptr);
    EXPECT_EQ(state.GetParameterDescriptorPublisher(), nullptr);
    EXPECT_EQ(state.GetServer(), nullptr);
}

TEST(ContextTest, DrainRunsTasksUnderTheContextsLocks)
{
    Context context;
    // The queue is content with a type that offers GetID, so this small one serves as owner. Its
    // id has to be in the directory for its tasks to run.
    struct Owner {
        ObjectId id;
        ObjectId GetID() const { return id; }
    } owner{context.TakeNextObjectId(FakeObject(1))};
    bool locked = false;
    ASSERT_TRUE(context.GetSubrateTaskQueue().Post(&owner, [&] {
        locked = context.GetObjectTreeLock().IsWriteLockedByCurrentThread();
    }));
    // The result counts the tasks that ran. The task itself notes whether the draining thread held
    // the object tree's write lock.
    EXPECT_EQ(context.DrainSubrateTasks(), 1u);
    EXPECT_TRUE(locked);
    context.EraseObjectId(owner.id);
    // Post still accepts a task for an owner whose id is gone. The drain then drops it without
    // running it and leaves it out of the count.
    ASSERT_TRUE(context.GetSubrateTaskQueue().Post(&owner, [] { FAIL() << "owner is gone"; }));
    EXPECT_EQ(context.DrainSubrateTasks(), 0u);
}

} // namespace
} // namespace Quorvane
