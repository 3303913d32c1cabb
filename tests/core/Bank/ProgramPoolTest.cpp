#include "Bank/ProgramPool.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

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
// and the "Programs" pool added; one program stored in the database.
class ProgramPoolTest : public Testing::EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(Build(), nullptr);
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        ASSERT_TRUE(mContext->GetBackgroundLoader().Start());
        mPool = &ProgramPool::Create(*mContext);

        Program saved("Saved");
        saved.GetNameParameter().SetValue(ParameterValue(std::string("Grand Piano")), Object::DIRECT);
        saved.GetTransposeParameter().SetValue(ParameterValue(std::int32_t{-12}), Object::DIRECT);
        mRow = saved.WriteToDatabase(0, nullptr);
        ASSERT_NE(mRow, 0);
    }
    void TearDown() override
    {
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    // The program of `row`, held, once its load has ended.
    Program* FindLoaded(std::int64_t row)
    {
        Program* program = mPool->Find(row, PoolObjectLoader::kLoadQueued, &mWaiter);
        if (program != nullptr)
            mWaiter.WaitFor(*program);
        return program;
    }

    LoadWaiter mWaiter;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    ProgramPool* mPool = nullptr;
    std::int64_t mRow = 0;
};

TEST_F(ProgramPoolTest, IsTheContextsProgramsPool)
{
    EXPECT_EQ(ProgramPool::Get(*mContext), mPool);
    EXPECT_EQ(mPool->GetName(), ObjectPoolNames::kPrograms);
    EXPECT_EQ(&mPool->GetManager(), &mContext->GetPoolManager());
    EXPECT_THROW(ProgramPool::Create(*mContext), std::logic_error);
    Context bare;
    EXPECT_THROW(ProgramPool::Create(bare), std::logic_error);
    EXPECT_EQ(ProgramPool::Get(bare), nullptr);
}

TEST_F(ProgramPoolTest, ProgramsLoadFromTheirRowsOnTheBackgroundLoader)
{
    Program* program = FindLoaded(mRow);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(program->GetId(), mRow);
    EXPECT_EQ(program->GetNameParameter().GetRawValue(), "Grand Piano");
    EXPECT_EQ(program->GetTransposeParameter().GetIntValue(), -12);
    EXPECT_EQ(program->PoolObject::GetReferenceCount(), 1);

    // A row that holds no program fails to load; no load is asked for with
    // kNoLoad.
    Program* missing = FindLoaded(mRow + 1000);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetLoadStatus(), PoolObject::FAILED);
    Program* unloaded = mPool->Find(mRow + 2000, PoolObjectLoader::kNoLoad);
    ASSERT_NE(unloaded, nullptr);
    EXPECT_EQ(unloaded->GetLoadStatus(), PoolObject::NOT_LOADED);
    EXPECT_EQ(mContext->GetBackgroundLoader().GetQueuedRequestCount(unloaded), 0);

    for (Program* held : {program, missing, unloaded})
        ReleasePoolObject(held);
}

// The default rule: a released program stays cached, loaded, and is found
// again without a new load; one taken out of the index is deleted.
TEST_F(ProgramPoolTest, AReleasedProgramStaysCachedUntilTheCacheFreesIt)
{
    Program* program = FindLoaded(mRow);
    ASSERT_NE(program, nullptr);
    program->GetTransposeParameter().SetValue(ParameterValue(std::int32_t{5}), Object::DIRECT);
    ReleasePoolObject(program);
    EXPECT_TRUE(mPool->Contains(mRow));
    EXPECT_EQ(program->PoolObject::GetReferenceCount(), 0);
    EXPECT_EQ(mContext->GetPoolManager().GetNewestUnused(), program);

    Program* again = mPool->Find(mRow, PoolObjectLoader::kLoadQueued);
    EXPECT_EQ(again, program);
    EXPECT_EQ(again->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(again->GetTransposeParameter().GetIntValue(), 5);  // not loaded again
    EXPECT_NE(mContext->GetPoolManager().GetNewestUnused(), program);
    ReleasePoolObject(again);

    // The cache frees its oldest object: the next lookup loads a new copy.
    ASSERT_TRUE(mContext->GetPoolManager().FreeOldestUnused());
    EXPECT_FALSE(mPool->Contains(mRow));
    Program* fresh = FindLoaded(mRow);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(fresh->GetTransposeParameter().GetIntValue(), -12);
    ReleasePoolObject(fresh);
}

} // namespace
} // namespace Quorvane
