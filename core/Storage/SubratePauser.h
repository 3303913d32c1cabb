#pragma once

#include <atomic>
#include <functional>

#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

// Runs control-side tasks with the sub-rate processing of a component's
// part of the tree held off, for objects that replace components the audio
// side reads (dynamic typed slots, multisample sets). `Owner` is the
// ServerObject that has this part; it forwards its
// PauseSubrateWhileRunningTask to RunWhilePaused and answers true from
// CanModifyDirectly while IsPausing.
//
// The pause and resume steps run on the sub-rate side through the engine
// context's sub-rate transaction fifo, and the caller waits for each, so the
// audio side never sees a half-made change; the pause count changes only
// inside those two steps. The task itself always runs on the calling thread.
template <class Owner>
class SubratePauser {
public:
    explicit SubratePauser(Owner* owner) : mOwner(owner) {}
    SubratePauser(const SubratePauser&) = delete;
    SubratePauser& operator=(const SubratePauser&) = delete;

    // Runs `task` directly when a pausing task of the owner is running
    // already, when the owner has no parent, or when its parent can be
    // modified directly (an inactive performance, a paused ancestor).
    // Otherwise raises the pause count and the nearest ancestor's pause total
    // (AdjustSubratePauseCount) on the sub-rate side, runs the task, and
    // lowers both again, also when the task throws.
    void RunWhilePaused(const std::function<void()>& task)
    {
        auto* parent = static_cast<ServerObject*>(mOwner->GetParent());
        if (mPauseCount.load(std::memory_order_acquire) > 0 || parent == nullptr || parent->CanModifyDirectly()) {
            if (task)
                task();
            return;
        }
        SubrateTransactionFifo& fifo = mOwner->GetContext().GetSubrateTransactionFifo();
        fifo.ExecuteAndWait([this] { Adjust(+1); });
        struct Resume {
            SubratePauser& pauser;
            SubrateTransactionFifo& fifo;
            ~Resume() { fifo.ExecuteAndWait([this] { pauser.Adjust(-1); }); }
        } resume{*this, fifo};
        if (task)
            task();
    }

    // True while a pausing task of the owner runs.
    bool IsPausing() const { return mPauseCount.load(std::memory_order_acquire) > 0; }
    int GetPauseCount() const { return mPauseCount.load(std::memory_order_acquire); }

private:
    // Sub-rate side.
    void Adjust(int delta)
    {
        mPauseCount.fetch_add(delta, std::memory_order_acq_rel);
        mOwner->AdjustSubratePauseCount(delta);
    }

    Owner* const mOwner;
    std::atomic<int> mPauseCount{0};
};

} // namespace Quorvane
