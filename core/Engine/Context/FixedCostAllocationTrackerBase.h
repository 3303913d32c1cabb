#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/Context/SystemCost.h"

namespace Quorvane {

// One holder's share of a fixed-cost budget (a patch's synthesis cost, an
// insert effect's mixer cost): a name for reports, a state and an amount in
// cycles per block.
//
// Reserve, Commit and Release take FixedCostMutex (recursive), so a caller may
// hold it around several of them. The destructor releases what is held.
// GetState takes no lock: the audio side asks it (is a cost committed?)
// while the control side holds the mutex.
class FixedCostAllocationTrackerBase {
public:
    enum class State : std::uint8_t {
        NONE = 0,
        RESERVED = 1,
        COMMITTED = 2,
    };

    virtual ~FixedCostAllocationTrackerBase();
    FixedCostAllocationTrackerBase(const FixedCostAllocationTrackerBase&) = delete;
    FixedCostAllocationTrackerBase& operator=(const FixedCostAllocationTrackerBase&) = delete;

    // Gives back what is held, then reserves `amount`. True: state RESERVED
    // with the amount, and `pending` tells whether the budget has room only
    // once killed sounds have ended (see SystemCost). False: no room even
    // after the engine freed what it could; state NONE, amount 0.
    bool Reserve(std::uint32_t amount, bool& pending);
    // RESERVED -> COMMITTED; false (and no change) in any other state.
    bool Commit();
    // Gives back what is reserved or committed; state NONE, amount 0.
    void Release();

    // Lock-free; the state the last Reserve, Commit or Release left.
    State GetState() const { return mState.load(std::memory_order_acquire); }
    std::uint32_t GetAmount() const;
    const char* GetName() const { return mName; }
    FixedCostKind GetKind() const { return mKind; }

protected:
    // `name` is not copied: it must outlive the tracker (a literal).
    FixedCostAllocationTrackerBase(const char* name, FixedCostKind kind, SystemCost& cost);

private:
    const char* const mName;
    const FixedCostKind mKind;
    SystemCost& mCost;
    // Written under FixedCostMutex, read without it.
    std::atomic<State> mState{State::NONE};
    std::uint32_t mAmount = 0;    // guarded by FixedCostMutex
};

} // namespace Quorvane
