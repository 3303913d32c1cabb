/*
 * Keeps a done count and a total in the task's own units and turns them into a published
 * percentage. Each mutator changes the counts and publishes under one hold of the tree write lock,
 * so a reader holding the read lock sees counts and value that belong together.
 */
#include "Bank/Loading/ProgressItem.h"

#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Storage/ParameterValue.h"

namespace Quorvane {

ProgressItem::ProgressItem(const char* name, std::int64_t total) : ReadOnlyIntParameter(name), mTotal(total)
{
    Initialize(name, const_cast<PercentParameterDescriptor*>(&GetPercentDescriptors().percentUnsignedNonMod),
               ParameterValue(std::int32_t{0}), 1);
}

int ProgressItem::ComputePercent(std::int64_t done, std::int64_t total)
{
    if (total <= 0)
        return done > 0 ? 100 : 0;
    if (done <= 0)
        return 0;
    if (done >= total)
        return 100;
    // done × 100 may pass the 64-bit range.
    __extension__ using Wide = unsigned __int128;
    // Both operands are positive here, so the unsigned casts keep their values. As done is below
    // total, the result is at most 99: 2 of 3 gives 200 / 3 = 66.
    return static_cast<int>(static_cast<Wide>(done) * 100 / static_cast<Wide>(total));
}

void ProgressItem::AddProgress(std::int64_t count)
{
    ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
    mDone += count;
    Publish(ComputePercent(mDone, mTotal));
}

void ProgressItem::SetProgress(std::int64_t done)
{
    ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
    mDone = done;
    Publish(ComputePercent(mDone, mTotal));
}

void ProgressItem::SetTotal(std::int64_t total, bool resetDone)
{
    ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
    if (resetDone)
        mDone = 0;
    mTotal = total;
    Publish(ComputePercent(mDone, mTotal));
}

void ProgressItem::SetComplete()
{
    ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
    mDone = mTotal;
    // Passed as a constant because ComputePercent would give 0 when the total, and so the done
    // count, is 0.
    Publish(100);
}

std::int64_t ProgressItem::GetTotal() const
{
    ObjectTreeLock::ReadGuard tree(GetContext().GetObjectTreeLock());
    return mTotal;
}

std::int64_t ProgressItem::GetDone() const
{
    ObjectTreeLock::ReadGuard tree(GetContext().GetObjectTreeLock());
    return mDone;
}

void ProgressItem::Publish(int percent)
{
    SetValue(ParameterValue(std::int32_t{percent}), DIRECT);
}

} // namespace Quorvane
