#include "Engine/Context/FixedCostAllocationTrackerBase.h"

#include <mutex>

#include "Engine/Context/FixedCostMutex.h"

namespace Quorvane {

FixedCostAllocationTrackerBase::FixedCostAllocationTrackerBase(const char* name, FixedCostKind kind,
                                                               SystemCost& cost)
    : mName(name), mKind(kind), mCost(cost)
{
}

FixedCostAllocationTrackerBase::~FixedCostAllocationTrackerBase()
{
    Release();
}

bool FixedCostAllocationTrackerBase::Reserve(std::uint32_t amount, bool& pending)
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    Release();
    pending = false;
    if (!mCost.Reserve(mKind, amount, pending))
        return false;
    mState = State::RESERVED;
    mAmount = amount;
    return true;
}

bool FixedCostAllocationTrackerBase::Commit()
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    if (mState != State::RESERVED)
        return false;
    mCost.Commit(mKind, mAmount);
    mState = State::COMMITTED;
    return true;
}

void FixedCostAllocationTrackerBase::Release()
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    if (mState == State::RESERVED)
        mCost.ReleaseReserved(mKind, mAmount);
    else if (mState == State::COMMITTED)
        mCost.ReleaseCommitted(mKind, mAmount);
    mState = State::NONE;
    mAmount = 0;
}

FixedCostAllocationTrackerBase::State FixedCostAllocationTrackerBase::GetState() const
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    return mState;
}

std::uint32_t FixedCostAllocationTrackerBase::GetAmount() const
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    return mAmount;
}

} // namespace Quorvane
