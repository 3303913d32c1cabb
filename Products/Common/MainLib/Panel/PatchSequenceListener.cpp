#include "Products/Common/MainLib/Panel/PatchSequenceListener.h"

#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "SubRate/VoiceModels/ProgramPatchBase.h"

namespace Quorvane::CommonPanel {

PatchSequenceListener::PatchSequenceListener(FrontPanel& panel)
    : mPanel(panel)
    , mPollSignal(std::make_unique<PanelThread::Signal>(
          panel.GetThread(),
          [this] {
              // A tick that arrives after the timer was stopped does nothing.
              if (!SharedThreadTimer::IsRunning() || GetServerObject() == nullptr)
                  return;
              mPolls.fetch_add(1, std::memory_order_acq_rel);
              RefreshCurrentStepsFromPatch();
              mShowSignal->Raise();
          },
          PanelThread::TreeHold::kRead))
    , mShowSignal(std::make_unique<PanelThread::Signal>(panel.GetThread(), [this] { ShowSteps(); }))
{
    SharedThreadTimer::Start(kPollIntervalMs);
}

PatchSequenceListener::~PatchSequenceListener()
{
    SharedThreadTimer::Stop(true);
    mPollSignal.reset();
    mShowSignal.reset();
}

void PatchSequenceListener::TimerCallback()
{
    mPollSignal->Raise();
}

bool PatchSequenceListener::RefreshCurrentStepsFromPatch()
{
    ServerObject* bound = GetServerObject();
    auto* patch = dynamic_cast<ProgramPatchBase*>(bound);
    if (patch == nullptr) {
        // Another object keeps the record as it is, unchanged.
        std::lock_guard lock(mMutex);
        mChanged = false;
        mFilledFor = bound;
        return false;
    }
    bool changed = false;
    PatchStepState state = GetStepState();
    // The patch's voices are read between two blocks, into a record of this
    // thread's (the pass takes no lock). The caller's hold on the tree lock
    // (the read side is enough) keeps the patch and what the pass reads of
    // it as they are until the pass has run this.
    mPanel.GetEngineContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [&] { changed = patch->FillStepState(state); });
    std::lock_guard lock(mMutex);
    mStepState = state;
    mChanged = changed;
    mFilledFor = bound;
    return changed;
}

void PatchSequenceListener::ShowSteps()
{
    if (!SharedThreadTimer::IsRunning())
        return;
    PatchStepState state;
    bool changed = false;
    {
        std::lock_guard lock(mMutex);
        // Bound elsewhere since the fill (or never filled): the new patch's
        // poll is on its way.
        if (mFilledFor == nullptr || mFilledFor != GetServerObject())
            return;
        state = mStepState;
        changed = mChanged;
    }
    mPanel.UpdateSequenceSteps(state, changed);
}

PatchStepState PatchSequenceListener::GetStepState() const
{
    std::lock_guard lock(mMutex);
    return mStepState;
}

} // namespace Quorvane::CommonPanel
