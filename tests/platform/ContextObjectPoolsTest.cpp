/*
 * Checks that a ContextObjectPools looks its pools up at the time of the call. One object, built
 * before the pools exist, answers null for both names and then finds the context's own pools after
 * EngineComponents::InstallPools has run.
 */
#include "platform/ContextObjectPools.h"

#include <gtest/gtest.h>

#include "Bank/PerformancePool.h"
#include "Bank/ProgramPool.h"
#include "Engine/EngineContext.h"
#include "Storage/ObjectPoolNames.h"
#include "core/Engine/EngineContextSandbox.h"
#include "platform/EngineComponents.h"

namespace Quorvane::Testing {
namespace {

// The object service's pools are the context's, found by their names once
// the program's set-up has made them.
class ContextObjectPoolsTest : public EngineContextSandbox {};

TEST_F(ContextObjectPoolsTest, FindsTheContextsPoolsByNameOnceTheyAreMade)
{
    BuildContext();
    ContextObjectPools pools(*mContext);
    EXPECT_EQ(pools.FindObjectPool(ObjectPoolNames::kPrograms), nullptr);
    EXPECT_EQ(pools.FindObjectPool(ObjectPoolNames::kPerformances), nullptr);
    {
        // The install covers the set-up call alone and ends with this block, before the lookups
        // are repeated.
        Context::ScopedInstall install(mContext.get());
        EngineComponents::InstallPools(*mContext);
    }
    ASSERT_NE(ProgramPool::Get(*mContext), nullptr);
    ASSERT_NE(PerformancePool::Get(*mContext), nullptr);
    EXPECT_EQ(pools.FindObjectPool(ObjectPoolNames::kPrograms),
              static_cast<DynamicObjectPoolBase*>(ProgramPool::Get(*mContext)));
    EXPECT_EQ(pools.FindObjectPool(ObjectPoolNames::kPerformances),
              static_cast<DynamicObjectPoolBase*>(PerformancePool::Get(*mContext)));
    // Unknown, empty and null names are all answered with null. The cast gives the braced list one
    // element type, which a bare nullptr would prevent.
    for (const char* other : {"Wave Tables", "programs", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(pools.FindObjectPool(other), nullptr);
}

} // namespace
} // namespace Quorvane::Testing
