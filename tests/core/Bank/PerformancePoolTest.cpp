/*
 * Checks how performances are loaded, shared, reloaded and renumbered by the pool that keeps them
 * by database row. The fixture starts an engine context with a running background loader, adds the
 * pool and stores one performance, whose row the tests then request. A request may return before
 * its load has ended, so the tests go through a helper that waits for the loader's thread. Each
 * performance obtained this way is held and has to be given back with ReleasePoolObject, which is
 * also the moment when an edited one is reloaded.
 */
#include "Bank/PerformancePool.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Bank/Loading/BackgroundLoader.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/ObjectPoolNames.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/PoolObjectLoader.h"
#include "TestSupport/PoolLoadWaiter.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane {
namespace {

using LoadWaiter = Testing::PoolLoadWaiter;

// An engine context with its sound library, its background loader running
// and the "Performances" pool added; one performance stored in the
// database with two aux tracks.
class PerformancePoolTest : public Testing::EngineContextSandbox {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before the context is built.
        EngineContextSandbox::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(Build(), nullptr);
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        // The loader has to run before the first request, because FindLoaded blocks until a load
        // has ended.
        ASSERT_TRUE(mContext->GetBackgroundLoader().Start());
        mPool = PerformancePool::Install(*mContext);
        ASSERT_NE(mPool, nullptr);

        Performance saved("Saved");
        saved.GetNameParameter().SetValue(ParameterValue(std::string("Stage Set")), Object::DIRECT);
        ASSERT_EQ(saved.GetTracks().CreateChildObject(-1, 2, Object::DIRECT), 2);
        for (int i = 0; i < 2; ++i)
            saved.GetTracks().GetTrack(i)->GetTypeParameter()->SetValue(ParameterValue(std::int32_t{2}),
                                                                        Object::DIRECT);
        // Row 0 asks for a new record. The return value is the row it got, and 0 there means that
        // nothing was written.
        mRow = saved.WriteToDatabase(0, nullptr);
        ASSERT_NE(mRow, 0);
    }
    void TearDown() override
    {
        // The install was given a raw pointer to the base class's context, so it has to go before
        // the base TearDown.
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    // The performance of `row`, held, once its load has ended.
    Performance* FindLoaded(std::int64_t row)
    {
        // The waiter is passed as the load's listener, and waiting on it makes the status and
        // contents settled for the caller. A null result is handed on without waiting.
        Performance* performance = mPool->Find(row, PoolObjectLoader::kLoadQueued, &mWaiter);
        if (performance != nullptr)
            mWaiter.WaitFor(*performance);
        return performance;
    }

    LoadWaiter mWaiter;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    PerformancePool* mPool = nullptr;
    // Stays 0 until SetUp has stored the performance. A request for row 0 would load the built-in
    // default instead.
    std::int64_t mRow = 0;
};

// A second Install on the same context returns the existing pool. A plain context that did not go
// through Build() gets none, and both calls then answer null.
TEST_F(PerformancePoolTest, IsTheContextsPerformancesPool)
{
    EXPECT_EQ(PerformancePool::Get(*mContext), mPool);
    EXPECT_EQ(PerformancePool::Install(*mContext), mPool);
    EXPECT_EQ(mPool->GetName(), ObjectPoolNames::kPerformances);
    EXPECT_EQ(&mPool->GetManager(), &mContext->GetPoolManager());
    Context bare;
    EXPECT_EQ(PerformancePool::Install(bare), nullptr);
    EXPECT_EQ(PerformancePool::Get(bare), nullptr);
}

TEST_F(PerformancePoolTest, ARequestedPerformanceLoadsOnTheLoadersThread)
{
    Performance* performance = FindLoaded(mRow);
    ASSERT_NE(performance, nullptr);
    EXPECT_EQ(performance->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_NE(mWaiter.GetLastThread(), std::this_thread::get_id());
    // The object's own name and the stored name are separate: loading fills the name parameter
    // with "Stage Set" and leaves the pool object's name alone.
    EXPECT_EQ(performance->GetName(), std::string("Pool Object"));
    EXPECT_EQ(performance->GetNameParameter().GetRawValue(), "Stage Set");
    EXPECT_EQ(performance->GetTracks().GetNumChildren(), 2);
    EXPECT_FALSE(performance->IsModified());

    // Without a record the built-in default is loaded.
    Performance* fresh = FindLoaded(0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetLoadStatus(), PoolObject::LOADED);
    ASSERT_EQ(fresh->GetTracks().GetNumChildren(), 1);
    EXPECT_EQ(fresh->GetTracks().GetTrack(0)->GetTrackType(), TrackType::Instrument);
    for (Performance* held : {performance, fresh})
        ReleasePoolObject(held);
}

TEST_F(PerformancePoolTest, DroppingAnEditedPerformanceReloadsItAndAnUneditedOneStays)
{
    struct Case {
        const char* name;
        bool edited;
        int tracksAfter;
    };
    // The order of the cases matters, as both work on the same pooled object. The first adds a
    // third track and leaves it there, and the second marks that state as edited and expects the
    // reload to bring back the two stored tracks.
    for (const Case& c : {Case{"unedited", false, 3}, Case{"edited", true, 2}}) {
        SCOPED_TRACE(c.name);
        Performance* performance = FindLoaded(mRow);
        ASSERT_NE(performance, nullptr);
        ASSERT_EQ(performance->GetLoadStatus(), PoolObject::LOADED);
        // In the second round the object still has three tracks, so none is added.
        if (performance->GetTracks().GetNumChildren() == 2) {
            ASSERT_EQ(performance->GetTracks().CreateChildObject(-1, 1, Object::DIRECT), 1);
        }
        // The direct track change alone does not count as an edit. The dirty mark is what makes
        // the release reload the record.
        if (c.edited)
            performance->GetOwnUndoManager().SetDirty();

        ReleasePoolObject(performance);
        // Only the unedited case is checked right after the release. For the edited one a reload
        // may be under way on the loader's thread, so its state is read after the next wait.
        if (!c.edited) {
            EXPECT_EQ(performance->GetLoadStatus(), PoolObject::LOADED);
            EXPECT_EQ(mContext->GetBackgroundLoader().GetQueuedRequestCount(performance), 0);
        }
        Performance* again = FindLoaded(mRow);
        ASSERT_EQ(again, performance);
        EXPECT_EQ(again->GetLoadStatus(), PoolObject::LOADED);
        EXPECT_EQ(again->GetTracks().GetNumChildren(), c.tracksAfter);
        EXPECT_FALSE(again->IsModified());
        ReleasePoolObject(again);
    }
}

TEST_F(PerformancePoolTest, WritingAPooledPerformanceToANewRowRekeysItAndReloadsTheOldRow)
{
    Performance* performance = FindLoaded(mRow);
    ASSERT_NE(performance, nullptr);
    // Writing to row 0 creates a second record, and the pooled object moves to that row's id.
    const std::int64_t newRow = performance->WriteToDatabase(0, nullptr);
    ASSERT_NE(newRow, 0);
    ASSERT_NE(newRow, mRow);
    EXPECT_EQ(performance->PoolObject::GetId(), newRow);
    EXPECT_TRUE(mPool->ContainsObject(performance));
    ASSERT_TRUE(mPool->Contains(mRow));
    // The old row is still in the pool but now belongs to another object, loaded from the
    // unchanged first record. Holders of the first object keep it under its new id.
    Performance* old = FindLoaded(mRow);
    ASSERT_NE(old, nullptr);
    EXPECT_NE(old, performance);
    EXPECT_EQ(old->GetNameParameter().GetRawValue(), "Stage Set");
    for (Performance* held : {performance, old})
        ReleasePoolObject(held);
}

// The sounding-track manager may take an edited performance out of the
// index; when it goes, the pool's current copy of that record takes over its
// row id.
TEST_F(PerformancePoolTest, APerformanceTakenOutOfTheIndexHandsItsRowIdToThePoolsCopy)
{
    Performance* taken = FindLoaded(mRow);
    ASSERT_NE(taken, nullptr);
    // Discarding takes the object out of the index only. The reference held here keeps it usable,
    // and the next request for the row creates a second object.
    mPool->Discard(taken);
    Performance* current = FindLoaded(mRow);
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current, taken);
    // Any number other than the current row would do, as no record is written under it. It only
    // makes the handover visible.
    const std::int64_t writtenRow = mRow + 7;
    taken->SetDatabaseRowId(writtenRow);
    ASSERT_NE(current->GetDatabaseRowId(), writtenRow);

    // This drops the reference to the discarded object, so only the pool's copy is read from here
    // on.
    ReleasePoolObject(taken);
    EXPECT_EQ(current->GetDatabaseRowId(), writtenRow);
    // The handover must not leave a reference behind: the one counted is the test's own.
    EXPECT_EQ(current->PoolObject::GetReferenceCount(), 1);
    ReleasePoolObject(current);
}

} // namespace
} // namespace Quorvane
