#pragma once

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
// signal; the poll runs on the panel's thread, asks the patch for its step
// state on the sub-rate side (into a record of the panel's thread, kept
// under the listener's mutex afterwards) and hands it to the front panel's
// UpdateSequenceSteps. Nothing waits on the timer's thread, and nothing
// there takes the object-tree lock.
class PatchSequenceListener : public ServerObjectListener, public SharedThreadTimer {
public:
    static constexpr int kPollIntervalMs = 40;

    explicit PatchSequenceListener(FrontPanel& panel);
    ~PatchSequenceListener() override;

    void TimerCallback() override;
    // The poll's work (the panel's thread, under the tree lock).
    void Poll();
    // Asks the bound patch for its step state on the sub-rate side; returns
    // what it answered (false without a patch).
    bool RefreshCurrentStepsFromPatch();

    PatchStepState GetStepState() const;
    int GetPollCount() const { return mPolls; }

private:
    FrontPanel& mPanel;
    mutable std::mutex mMutex;
    PatchStepState mStepState;  // guarded by mMutex
    int mPolls = 0;
    std::unique_ptr<PanelThread::Signal> mPollSignal;
};

} // namespace Quorvane::CommonPanel
