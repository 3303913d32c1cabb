/*
 * Runs a page's work directly, or raises a signal for the panel's thread when called on an audio
 * thread; without a panel there is no signal and the work runs directly.
 */
#include "Products/Common/MainLib/Panel/PageWork.h"

#include "Engine/Context/Context.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane::CommonPanel {

PageWork::PageWork(PanelBase* panel, std::function<void()> work) : mPanel(panel), mWork(std::move(work))
{
    if (mPanel != nullptr)
        mSignal = std::make_unique<PanelThread::Signal>(mPanel->GetThread(), mWork);
}

PageWork::~PageWork()
{
    mSignal.reset();
}

void PageWork::Run()
{
    if (mSignal && mPanel->GetEngineContext().IsOnAudioThread()) {
        mSignal->Raise();
        return;
    }
    mWork();
}

} // namespace Quorvane::CommonPanel
