/*
 * Checks how the selector turns a chosen row id into the current performance. Select stores the
 * row id and arms a debounce timer; when the debounce is fired, the selector loads the performance
 * through the pool, makes it its child object and drops its reference to the previous one.
 * ManualSelect keeps the timer from loading, so tests decide when the load happens and can count
 * references exactly. Held and Release let a test keep a performance alive while the selector lets
 * go of it. Further tests cover notices, saving under a new row and falling back after a failed
 * selection.
 */
#include "Bank/PerformanceSelect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Bank/Performance.h"
#include "Bank/Loading/BackgroundLoader.h"
#include "Bank/PerformancePool.h"
#include "Bank/SstManager.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineContext.h"
#include "Storage/PoolObjectLoader.h"
#include "TestSupport/PoolLoadWaiter.h"
#include "TestSupport/ServerNoticePublisherCapture.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane {
namespace {

using Message = ZarnProtocolMessage::ServerPublishMessage;

// A selector whose debounce the test fires itself: the shared timer's own
// firings only count, so no load depends on how fast the test runs.
class ManualSelect : public PerformanceSelect {
public:
    ManualSelect() = default;
    // Stops the timer while this class's override and counter still exist. Once this destructor is
    // done, a firing would reach the base class's TimerCallback.
    ~ManualSelect() override { SharedThreadTimer::Stop(true); }

    // What the timer's expiry does.
    void FireDebounce() { PerformanceSelect::TimerCallback(); }
    // Lets a test tell a timer that has already fired from one that was never armed.
    int GetTimerFirings() const { return mFirings.load(); }

protected:
    void TimerCallback() override
    {
        // Ends the timer after one firing, so the selector no longer counts as running although no
        // load took place.
        SharedThreadTimer::Stop(false);
        mFirings.fetch_add(1);
    }

private:
    // Atomic because the timer's callback may write it on another thread while the test reads it.
    std::atomic<int> mFirings{0};
};

// An engine context with its sound library, its background loader running,
// the "Performances" pool and a notice capture; the engine is not started,
// so the selector's task runs on the thread that fires the debounce.
class PerformanceSelectTest : public Testing::EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure())
            return;
        ASSERT_NE(Build(), nullptr);
        // The selector below is built without a context argument, so the context has to be
        // installed before it is created.
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        ASSERT_TRUE(mContext->GetBackgroundLoader().Start());
        mPool = PerformancePool::Install(*mContext);
        ASSERT_NE(mPool, nullptr);
        mNotices = &Testing::ServerNoticePublisherCapture::Install(*mContext);
        mSelect = std::make_unique<ManualSelect>();
    }
    void TearDown() override
    {
        // The selector goes while the context is still installed and the pool still exists, in
        // reverse order of SetUp.
        mSelect.reset();
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    // "Select" := `rowId` under the tree lock, as a client's edit would be.
    void Select(std::int64_t rowId)
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        mSelect->Select(rowId);
    }

    // The performance kept for `rowId` by the pool, held by the test
    // (released by the caller).
    Performance* Held(std::int64_t rowId) { return mPool->Find(rowId, PoolObjectLoader::kNoLoad); }
    // Gives back the reference that Held took. The write lock is needed because releasing may
    // change the tree, and the qualified call picks the pool object's own count.
    void Release(Performance* performance)
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        performance->PoolObject::Release();
    }

    std::unique_ptr<Context::ScopedInstall> mInstall;
    // Plain pointers: the fixture uses the pool and the notice capture but does not delete them.
    PerformancePool* mPool = nullptr;
    Testing::ServerNoticePublisherCapture* mNotices = nullptr;
    std::unique_ptr<ManualSelect> mSelect;
};

TEST_F(PerformanceSelectTest, StartsWithNothingSelected)
{
    EXPECT_STREQ(mSelect->GetName(), PerformanceSelect::kName);
    // The one child is the "Select" parameter. A performance would come after it, at index 1.
    ASSERT_EQ(mSelect->GetNumChildren(), 1);
    EXPECT_STREQ(mSelect->GetChildObject(0)->GetName(), "Select");
    EXPECT_EQ(mSelect->GetSelectedRowId(), PerformanceSelect::kNothingSelected);
    EXPECT_EQ(mSelect->GetCurrentPerformance(), nullptr);
    EXPECT_FALSE(mSelect->IsRunning());
    EXPECT_FALSE(mSelect->IsSynthRunning());
}

TEST_F(PerformanceSelectTest, SelectArmsTheDebounceAndAcceptsRowsWithoutRecords)
{
    Select(7001);
    EXPECT_EQ(mSelect->GetSelectedRowId(), 7001);
    // The timer may have fired before this line is reached, so either state proves that Select
    // armed it.
    EXPECT_TRUE(mSelect->IsRunning() || mSelect->GetTimerFirings() > 0);
    Select(-5);
    // A negative row id such as -5 is stored as kNothingSelected and not as it was given.
    EXPECT_EQ(mSelect->GetSelectedRowId(), PerformanceSelect::kNothingSelected);
}

TEST_F(PerformanceSelectTest, ABurstOfSelectChangesLoadsOnlyTheLast)
{
    Select(11);
    Select(12);
    Select(13);
    // Still 0 even if the timer has fired by now, because the override only counts.
    EXPECT_EQ(mSelect->GetLoadCount(), 0);

    // Runs the selector's task on this thread, so the results can be checked as soon as the call
    // returns.
    mSelect->FireDebounce();

    EXPECT_FALSE(mSelect->IsRunning());
    EXPECT_EQ(mSelect->GetLoadCount(), 1);
    Performance* current = mSelect->GetCurrentPerformance();
    ASSERT_NE(current, nullptr);
    // The performance exists although row 13 has no record, and it carries the row id as its own
    // id.
    EXPECT_EQ(current->GetId(), 13);
    EXPECT_EQ(current->GetDatabaseRowId(), 13);
    // Only the last row id got a pool entry.
    EXPECT_FALSE(mPool->Contains(11));
    EXPECT_FALSE(mPool->Contains(12));
}

TEST_F(PerformanceSelectTest, TheCurrentPerformanceIsTheChildObject)
{
    Select(21);
    mSelect->FireDebounce();
    Performance* first = mSelect->GetCurrentPerformance();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(mSelect->GetNumChildren(), 2);
    // The cast brings both sides to the same base class, so the comparison is between pointers to
    // the same part of the object.
    EXPECT_EQ(mSelect->GetChildObject(1), static_cast<ServerObject*>(first));
    EXPECT_STREQ(first->GetName(), PerformanceSelect::kObjectName);

    // The second selection takes the place of the first.
    Select(22);
    mSelect->FireDebounce();
    Performance* second = mSelect->GetCurrentPerformance();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Still two children: the new performance replaces the old one at index 1 and is not added
    // behind it.
    ASSERT_EQ(mSelect->GetNumChildren(), 2);
    EXPECT_EQ(mSelect->GetChildObject(1), static_cast<ServerObject*>(second));
    EXPECT_STREQ(second->GetName(), PerformanceSelect::kObjectName);
    EXPECT_EQ(second->GetParent(), static_cast<Object*>(mSelect.get()));
}

TEST_F(PerformanceSelectTest, ExactlyOneSynthRunningNotice)
{
    // The third selection goes back to the first row, so neither a new performance nor a return to
    // an earlier one may send a second notice.
    for (const std::int64_t row : {31, 32, 31}) {
        Select(row);
        mSelect->FireDebounce();
    }
    EXPECT_EQ(mSelect->GetLoadCount(), 3);
    EXPECT_TRUE(mSelect->IsSynthRunning());
    const std::vector<Message> sent = mNotices->GetMessages(Message::kSynthRunningChanged);
    // Three loads give one message, sent when the first performance came in and the synth began to
    // run.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].object_id(), 1);
    EXPECT_TRUE(sent[0].synth_running_changed().running());
}

TEST_F(PerformanceSelectTest, NoNoticeBeforeAPerformanceCameIn)
{
    Select(41);
    // Replaces 41 before the debounce fires, so row 41 is never loaded and no notice has a cause.
    Select(PerformanceSelect::kNothingSelected);
    mSelect->FireDebounce();
    EXPECT_EQ(mSelect->GetCurrentPerformance(), nullptr);
    EXPECT_FALSE(mSelect->IsSynthRunning());
    EXPECT_TRUE(mNotices->GetMessages().empty());
}

TEST_F(PerformanceSelectTest, ReselectingTheCurrentPerformanceKeepsItsReferenceCount)
{
    Select(51);
    mSelect->FireDebounce();
    Performance* current = mSelect->GetCurrentPerformance();
    ASSERT_NE(current, nullptr);
    // The baseline for both checks below, taken while the selector holds its reference.
    const int references = current->PoolObject::GetReferenceCount();

    // The task again for the same row id: the pool's extra reference goes.
    mSelect->LoadSelectedPerformance();
    // The pool hands out the same object with one more reference, which the selector gives back on
    // seeing that it is already current. Keeping it would leak one reference for each reselection.
    EXPECT_EQ(mSelect->GetCurrentPerformance(), current);
    EXPECT_EQ(current->PoolObject::GetReferenceCount(), references);
    EXPECT_EQ(mSelect->GetNumChildren(), 2);

    // Handed in directly with a reference of the caller's: the same.
    Performance* again = Held(51);
    ASSERT_EQ(again, current);
    // The call takes over the caller's reference, so the test must not release it again.
    mSelect->SetCurrentPerformance(again);
    EXPECT_EQ(current->PoolObject::GetReferenceCount(), references);
}

TEST_F(PerformanceSelectTest, TheSelectorHoldsOneReferenceToTheCurrentPerformance)
{
    Select(61);
    mSelect->FireDebounce();
    Performance* first = mSelect->GetCurrentPerformance();
    ASSERT_NE(first, nullptr);
    // The reference is the selector's; the entry in the pool does not add to the count.
    EXPECT_EQ(first->PoolObject::GetReferenceCount(), 1);

    // Keeps the first performance alive, so its count can still be read after the selector has
    // moved on.
    Performance* watched = Held(61);
    Select(62);
    mSelect->FireDebounce();
    // The selector's reference to the first one went.
    EXPECT_EQ(watched->PoolObject::GetReferenceCount(), 1);
    Release(watched);
}

TEST_F(PerformanceSelectTest, ClearingTheSelectionRemovesTheObject)
{
    // Nothing current: clearing changes nothing.
    mSelect->SetCurrentPerformance(nullptr);
    EXPECT_EQ(mSelect->GetNumChildren(), 1);

    Select(71);
    mSelect->FireDebounce();
    Performance* watched = Held(71);
    ASSERT_NE(watched, nullptr);
    mSelect->SetCurrentPerformance(nullptr);
    EXPECT_EQ(mSelect->GetCurrentPerformance(), nullptr);
    EXPECT_EQ(mSelect->GetNumChildren(), 1);
    // The object is out of the tree but still exists, because the test's reference is left.
    EXPECT_EQ(watched->PoolObject::GetReferenceCount(), 1);
    EXPECT_EQ(watched->GetParent(), nullptr);
    Release(watched);
}

TEST_F(PerformanceSelectTest, SavingUnderANewRowMovesSelectAndKeepsThePerformance)
{
    Select(81);
    mSelect->FireDebounce();
    Performance* current = mSelect->GetCurrentPerformance();
    ASSERT_NE(current, nullptr);
    const int references = current->PoolObject::GetReferenceCount();

    // Row id 0 asks for a new row, so the performance leaves row 81 and gets the id that is
    // returned.
    const std::int64_t row = current->WriteToDatabase(0, nullptr);
    ASSERT_GT(row, 0);
    // The selection follows the save; otherwise the next load would fetch row 81 again.
    EXPECT_EQ(mSelect->GetSelectedRowId(), row);

    // The pool's entry for the new row is the same performance.
    mSelect->FireDebounce();
    EXPECT_EQ(mSelect->GetCurrentPerformance(), current);
    // Had the pool kept the performance under 81, the load would have made a second object for the
    // new row.
    EXPECT_EQ(current->PoolObject::GetReferenceCount(), references);
}

TEST_F(PerformanceSelectTest, TheTaskMakesItTheSoundingTracksCurrentPerformance)
{
    // Installed before the selection, so the task finds a manager to hand the performance to.
    SstManager& manager = SstManager::Install(*mContext, SstManager::Options{false});
    Select(91);
    mSelect->FireDebounce();
    Performance* current = mSelect->GetCurrentPerformance();
    ASSERT_NE(current, nullptr);
    // The performance may still be waiting or may already have taken over, so both states are
    // accepted.
    EXPECT_TRUE(manager.GetPendingPerformance() == current || manager.GetCurrentPerformance() == current);
}

TEST_F(PerformanceSelectTest, InstalledUnderTheServerRootAsCurrentPerformance)
{
    PerformanceSelect& installed = PerformanceSelect::Install(*mContext, mContext->GetServerRoot());
    EXPECT_EQ(PerformanceSelect::Find(*mContext), &installed);
    // Installing again returns the existing selector and does not create a second one.
    EXPECT_EQ(&PerformanceSelect::Install(*mContext, mContext->GetServerRoot()), &installed);
    EXPECT_EQ(installed.GetParent(), static_cast<Object*>(&mContext->GetServerRoot()));
    EXPECT_EQ(installed.GetFullPath(), "|Current Performance");

    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        installed.Select(101);
    }
    // The engine is not started: its task thread runs the task at once.
    installed.LoadSelectedPerformance();
    Performance* current = installed.GetCurrentPerformance();
    ASSERT_NE(current, nullptr);
    // The path is built from the names of the selector and its child, so clients see the same path
    // whichever performance is current.
    EXPECT_EQ(current->GetFullPath(), "|Current Performance|Object");
}

TEST_F(PerformanceSelectTest, AFailedSelectionThatGaveWayShowsThePerformanceThatSoundsAgain)
{
    Select(121);
    mSelect->FireDebounce();
    Performance* before = mSelect->GetCurrentPerformance();
    ASSERT_NE(before, nullptr);
    // Takes the place of 121 as usual; the failure is reported later, through
    // PendingPerformanceGaveWay.
    Select(122);
    mSelect->FireDebounce();
    Performance* failed = mSelect->GetCurrentPerformance();
    ASSERT_NE(failed, nullptr);
    ASSERT_NE(failed, before);
    const int failedReferences = failed->PoolObject::GetReferenceCount();
    // FireDebounce has stopped the timer by now, so the number can grow only if something arms it
    // again.
    const int firings = mSelect->GetTimerFirings();

    Performance* restored = Held(121);
    ASSERT_EQ(restored, before);
    // Counted with the test's own reference but before the selector takes one, so exactly 1 is
    // added below.
    const int restoredReferences = restored->PoolObject::GetReferenceCount();
    mSelect->PendingPerformanceGaveWay(*failed, restored);
    EXPECT_EQ(mSelect->GetCurrentPerformance(), restored);
    EXPECT_EQ(restored->GetFullPath(), "|Current Performance|Object");
    // Select moves back from 122 to 121, so the stored row id and the performance shown agree
    // again.
    EXPECT_EQ(mSelect->GetSelectedRowId(), 121);
    // The selector holds one reference to what it shows, and asks for no
    // new load.
    EXPECT_EQ(restored->PoolObject::GetReferenceCount(), restoredReferences + 1);
    EXPECT_EQ(failed->PoolObject::GetReferenceCount(), failedReferences - 1);
    // Changing the row id must not arm the debounce this time, as that would load the performance
    // that is already shown.
    EXPECT_FALSE(mSelect->IsRunning());
    EXPECT_EQ(mSelect->GetTimerFirings(), firings);

    // Another performance's failure changes nothing here.
    mSelect->PendingPerformanceGaveWay(*failed, nullptr);
    EXPECT_EQ(mSelect->GetCurrentPerformance(), restored);
    Release(restored);
}

} // namespace
} // namespace Quorvane
