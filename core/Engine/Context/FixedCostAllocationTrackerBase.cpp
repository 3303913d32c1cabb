/*
 * Moves one holder's amount between none, reserved and committed, and passes each step on to the
 * shared SystemCost so that both agree. Reserve comes first, Commit turns the reservation into a
 * commitment, and Release undoes either.
 */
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
    // Takes the recursive mutex again. Going from 300 to 200 gives back the 300 first, so a
    // refused reservation leaves nothing held.
    Release();
    pending = false;
    if (!mCost.Reserve(mKind, amount, pending))
        return false;
    mState.store(State::RESERVED, std::memory_order_release);
    mAmount = amount;
    return true;
}

bool FixedCostAllocationTrackerBase::Commit()
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    // A second Commit stops here, so one reservation is not committed twice.
    if (mState.load(std::memory_order_relaxed) != State::RESERVED)
        return false;
    mCost.Commit(mKind, mAmount);
    mState.store(State::COMMITTED, std::memory_order_release);
    return true;
}

void FixedCostAllocationTrackerBase::Release()
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    // The state selects which release call gets the amount; from NONE nothing is given back.
    const State state = mState.load(std::memory_order_relaxed);
    if (state == State::RESERVED)
        mCost.ReleaseReserved(mKind, mAmount);
    else if (state == State::COMMITTED)
        mCost.ReleaseCommitted(mKind, mAmount);
    mState.store(State::NONE, std::memory_order_release);
    mAmount = 0;
}

std::uint32_t FixedCostAllocationTrackerBase::GetAmount() const
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    return mAmount;
}

} // namespace Quorvane
