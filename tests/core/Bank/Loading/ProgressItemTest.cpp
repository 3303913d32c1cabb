/*
 * Checks progress items, which turn a done count and a total into a whole percentage from 0 to 100
 * and tell listeners when it changes. The first group works on single items: the arithmetic at its
 * limits, resetting and completing, and the tree lock held during notification. The second adds a
 * progress list to the installed context, where global items enter themselves on construction and
 * leave on destruction.
 */
#include "Bank/Loading/ProgressItem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Bank/Loading/ProgressList.h"
#include "Engine/Context/Context.h"
#include "Storage/ObjectListener.h"
#include "Storage/ServerObject.h"

namespace Quorvane {
namespace {

// Records the values it hears and whether the tree lock was held then.
class ValueRecorder : public ObjectListener {
public:
    explicit ValueRecorder(Context& context) : mContext(context) {}
    // Reads the value during the callback, so it records what the item shows at that moment; the
    // lock is asked about on the same thread.
    void ObjectValueChanged(Object* object) override
    {
        values.push_back(object->GetValue().GetAsInt());
        underTreeLock.push_back(mContext.GetObjectTreeLock().IsWriteLockedByCurrentThread());
    }
    std::vector<int> values;
    std::vector<bool> underTreeLock;

private:
    Context& mContext;
};

class ProgressItemTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

// 333 of 1000 is 33.3 percent and shows as 33. AddProgress adds to the done count while
// SetProgress replaces it, so the second step ends at 1000 and not 1333.
TEST_F(ProgressItemTest, ShowsTheIntegerPercentageToListenersAndThePublisher)
{
    ProgressItem item("Loading", 1000);
    EXPECT_EQ(item.GetPercent(), 0);
    EXPECT_STREQ(item.GetName(), "Loading");
    EXPECT_STREQ(item.GetParameterDescriptor()->GetName(), "Percent Unsigned");
    EXPECT_FALSE(item.IsValueEditable());

    ValueRecorder listener(mContext);
    ValueRecorder publisher(mContext);
    item.AddListener(&listener);
    item.MarkPublished();  // a client has seen it
    mContext.GetNotificationState().SetNotificationPublisher(&publisher);
    item.AddProgress(333);
    EXPECT_EQ(item.GetPercent(), 33);
    EXPECT_EQ(item.GetDone(), 333);
    item.SetProgress(1000);
    EXPECT_EQ(item.GetPercent(), 100);
    // Listener and publisher are locals, so both are unhooked before they go out of scope.
    mContext.GetNotificationState().SetNotificationPublisher(nullptr);
    item.RemoveListener(&listener);

    EXPECT_EQ(listener.values, (std::vector<int>{33, 100}));
    EXPECT_EQ(listener.underTreeLock, (std::vector<bool>{true, true}));
    EXPECT_EQ(publisher.values, (std::vector<int>{33, 100}));
}

TEST_F(ProgressItemTest, PercentageOfDoneOverTotal)
{
    // 2 to the power of 32, so that the counts built from it do not fit in 32 bits.
    constexpr std::int64_t k4G = std::int64_t{1} << 32;
    const struct {
        std::int64_t total;
        std::int64_t done;
        int percent;
    } cases[] = {
        {1000, 333, 33},
        {1000, 1000, 100},
        {1000, 1500, 100},  // clipped
        {1000, -5, 0},
        {100, 29, 29},      // no rounding down below the integer part
        {0, 0, 0},          // nothing to do, nothing done yet
        {0, 1, 100},        // nothing to do, and something done
        {10 * k4G, 3 * k4G + 1, 30},
        {6 * k4G, 6 * k4G - 1, 99},
        {INT64_MAX, INT64_MAX - 1, 99},
    };
    // One item serves all cases; passing true to SetTotal clears the done count, so nothing
    // carries over from the case before.
    ProgressItem item("Task", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
        // The last row rules out the simple formulas: multiplying INT64_MAX - 1 by 100 overflows
        // 64 bits, and as doubles both numbers are equal, which would give 100 instead of 99.
        EXPECT_EQ(ProgressItem::ComputePercent(c.done, c.total), c.percent);
        item.SetTotal(c.total, true);
        item.SetProgress(c.done);
        EXPECT_EQ(item.GetPercent(), c.percent);
        EXPECT_EQ(item.GetTotal(), c.total);
    }
}

TEST_F(ProgressItemTest, TotalZeroShowsZeroUntilProgressIsAdded)
{
    ProgressItem item("Empty", 0);
    EXPECT_EQ(item.GetPercent(), 0);
    // Adding zero is not progress, so the item stays at 0; the first positive amount takes it
    // straight to 100.
    item.AddProgress(0);
    EXPECT_EQ(item.GetPercent(), 0);
    item.AddProgress(10);
    EXPECT_EQ(item.GetPercent(), 100);
}

// 100 of 200 is 50; with the total raised to 400 the kept count gives 25, and a reset gives 0.
TEST_F(ProgressItemTest, SetTotalKeepsOrResetsTheDoneCountAndCompleteShowsAll)
{
    ProgressItem item("Task", 200);
    item.AddProgress(100);
    EXPECT_EQ(item.GetPercent(), 50);
    item.SetTotal(400, false);
    EXPECT_EQ(item.GetPercent(), 25);
    EXPECT_EQ(item.GetDone(), 100);
    item.SetTotal(400, true);
    EXPECT_EQ(item.GetPercent(), 0);
    EXPECT_EQ(item.GetDone(), 0);

    // Above 32 bits, so that completing the item shows whether the whole total reaches the done
    // count.
    const std::int64_t bigTotal = std::int64_t{5} << 32;
    item.SetTotal(bigTotal, true);
    item.SetComplete();
    EXPECT_EQ(item.GetPercent(), 100);
    EXPECT_EQ(item.GetDone(), bigTotal);

    ProgressItem nothing("Nothing", 0);
    // Completion shows 100 even with a total of zero, where a fresh item shows 0.
    nothing.SetComplete();
    EXPECT_EQ(nothing.GetPercent(), 100);
}

// Items notify with the tree lock held, so a change made by a thread that already holds it must
// not block on it.
TEST_F(ProgressItemTest, ChangesMayBeMadeWithTheTreeLockHeld)
{
    ProgressItem item("Task", 10);
    ObjectTreeLock::WriteGuard tree(mContext.GetObjectTreeLock());
    item.AddProgress(5);
    EXPECT_EQ(item.GetPercent(), 50);
}

class GlobalProgressItemTest : public ProgressItemTest {
protected:
    // The list belongs to the context's components, where a global item finds it; the root only
    // gives it a parent, so that paths and lookups by name work.
    void SetUp() override
    {
        mRoot = std::make_unique<ServerObject>("");
        mList = &mContext.GetComponents().Emplace<ProgressList>();
        mRoot->AddChildObject(mList);
    }
    // The switch is static and shared by all tests, so it is restored here even if a test ends
    // early.
    void TearDown() override { GlobalProgressItem::SetGlobalReportingEnabled(true); }

    std::unique_ptr<ServerObject> mRoot;
    ProgressList* mList = nullptr;
};

// The scopes drive this test: each closing brace destroys an item, and the list must have lost
// exactly that child.
TEST_F(GlobalProgressItemTest, AppearsUnderProgressOnlyWhileItLives)
{
    EXPECT_EQ(mList->GetFullPath(), "|Progress");
    {
        GlobalProgressItem first("Loading Sound Data", 100);
        EXPECT_EQ(mList->GetNumChildren(), 1);
        EXPECT_EQ(mList->GetChildObject(0), &first);
        EXPECT_EQ(mRoot->FindChildByName("Progress")->FindChildByName("Loading Sound Data"), &first);
        {
            GlobalProgressItem second("Import", 5);
            ASSERT_EQ(mList->GetNumChildren(), 2);
            EXPECT_EQ(mList->GetChildObject(1), &second);  // the last child
        }
        ASSERT_EQ(mList->GetNumChildren(), 1);
        EXPECT_EQ(mList->GetChildObject(0), &first);
        first.AddProgress(50);
        EXPECT_EQ(mList->GetChildObject(0)->GetValue().GetAsInt(), 50);
    }
    EXPECT_EQ(mList->GetNumChildren(), 0);
}

TEST_F(GlobalProgressItemTest, StaysAloneWithReportingOffOrWithoutAList)
{
    GlobalProgressItem::SetGlobalReportingEnabled(false);
    {
        GlobalProgressItem item("Quiet", 10);
        EXPECT_FALSE(item.HasParent());
        EXPECT_EQ(mList->GetNumChildren(), 0);
    }
    GlobalProgressItem::SetGlobalReportingEnabled(true);

    // This context has no progress list and is installed over the fixture's, so the item finds
    // nowhere to enter itself but still counts.
    Context other;
    Context::ScopedInstall install(&other);
    GlobalProgressItem item("Elsewhere", 10);
    EXPECT_FALSE(item.HasParent());
    item.AddProgress(5);
    EXPECT_EQ(item.GetPercent(), 50);
}

TEST_F(GlobalProgressItemTest, OutlivingTheListLeavesItCleanly)
{
    auto item = std::make_unique<GlobalProgressItem>("Long", 10);
    EXPECT_EQ(mList->GetNumChildren(), 1);
    // Destroys the list while the item is still its child. The item has to be detached by then,
    // because its own destructor runs afterwards and must not reach for the list; mList is
    // dangling from here on.
    mContext.GetComponents().DestroyAll();
    EXPECT_FALSE(item->HasParent());
    item.reset();
}

} // namespace
} // namespace Quorvane
