#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "Storage/ServerObjectListener.h"
#include "SubRate/VoiceModels/PatchStepState.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {
class ProgramPatchBase;
}

namespace Quorvane::CommonPanel {

class FrontPanel;

// Watches the current patch and polls where its step sequence stands every
// 40 ms for the step row and the Perform page. The timer only raises a
// signal; nothing waits on the timer's thread, and nothing there takes the
// object-tree lock. A poll runs on the panel's thread in two steps:
//  - under the tree lock's read side only, it asks the bound patch for its
//    step state on the sub-rate side and waits for the pass (the patch can
//    be neither deleted nor swapped while the read side is held, and no
//    edit writes what the pass reads meanwhile); the RPC readers go on;
//  - then, under the write lock, it hands the record (kept under the
//    listener's mutex) to the front panel's UpdateSequenceSteps, unless the
//    listener was bound elsewhere in between.
class PatchSequenceListener : public ServerObjectListener, public SharedThreadTimer {
public:
    static constexpr int kPollIntervalMs = 40;

    explicit PatchSequenceListener(FrontPanel& panel);
    ~PatchSequenceListener() override;

    // Raises the poll (any thread).
    void TimerCallback() override;
    // The poll's first step, also the binding's (the panel's thread, or the
    // binding's, under either side of the tree lock): asks the bound patch
    // for its step state on the sub-rate side; returns what it answered
    // (false without a patch).
    bool RefreshCurrentStepsFromPatch();

    PatchStepState GetStepState() const;
    int GetPollCount() const { return mPolls.load(std::memory_order_acquire); }

private:
    // The poll's second step (the panel's thread, under the write lock).
    void ShowSteps();

    FrontPanel& mPanel;
    mutable std::mutex mMutex;
    PatchStepState mStepState;               // guarded by mMutex
    bool mChanged = false;                   // guarded by mMutex
    const ServerObject* mFilledFor = nullptr;  // guarded by mMutex; compared, never followed
    std::atomic<int> mPolls{0};
    std::unique_ptr<PanelThread::Signal> mPollSignal;  // read side
    std::unique_ptr<PanelThread::Signal> mShowSignal;  // write side
};

} // namespace Quorvane::CommonPanel
