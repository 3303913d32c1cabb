#include "Products/Common/MainLib/Panel/PatchSequenceListener.h"

#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "SubRate/VoiceModels/ProgramPatchBase.h"

namespace Quorvane::CommonPanel {

PatchSequenceListener::PatchSequenceListener(FrontPanel& panel)
    : mPanel(panel)
    , mPollSignal(std::make_unique<PanelThread::Signal>(panel.GetThread(), [this] {
        // A tick that arrives after the timer was stopped does nothing.
        if (SharedThreadTimer::IsRunning())
            Poll();
    }))
{
    SharedThreadTimer::Start(kPollIntervalMs);
}

PatchSequenceListener::~PatchSequenceListener()
{
    SharedThreadTimer::Stop(true);
    mPollSignal.reset();
}

void PatchSequenceListener::TimerCallback()
{
    mPollSignal->Raise();
}

void PatchSequenceListener::Poll()
{
    if (GetServerObject() == nullptr)
        return;
    ++mPolls;
    const bool changed = RefreshCurrentStepsFromPatch();
    mPanel.UpdateSequenceSteps(GetStepState(), changed);
}

bool PatchSequenceListener::RefreshCurrentStepsFromPatch()
{
    auto* patch = dynamic_cast<ProgramPatchBase*>(GetServerObject());
    if (patch == nullptr)
        return false;
    bool changed = false;
    PatchStepState state = GetStepState();
    // The patch's voices are read between two blocks, into a record of this
    // thread's (the pass takes no lock); nothing the pass does needs the
    // tree lock held here.
    mPanel.GetEngineContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [&] { changed = patch->FillStepState(state); });
    std::lock_guard lock(mMutex);
    mStepState = state;
    return changed;
}

PatchStepState PatchSequenceListener::GetStepState() const
{
    std::lock_guard lock(mMutex);
    return mStepState;
}

} // namespace Quorvane::CommonPanel
