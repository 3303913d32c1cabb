#include "Products/Common/MainLib/Panel/LedBlinker.h"

#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane::CommonPanel {

LedBlinker::LedBlinker(PanelBase& panel)
    : mPanel(panel)
    , mSignal(std::make_unique<PanelThread::Signal>(panel.GetThread(), [this] {
        // A toggle raised before a stop does nothing after it.
        if (mDue.exchange(false, std::memory_order_acq_rel) && SharedThreadTimer::IsRunning())
            Toggle();
    }))
{
}

LedBlinker::~LedBlinker()
{
    SharedThreadTimer::Stop(true);
    mSignal.reset();
}

void LedBlinker::TimerCallback()
{
    // Only counts: the toggle is the panel's thread's.
    if (mCountdown.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    mDue.store(true, std::memory_order_release);
    mSignal->Raise();
}

void LedBlinker::Toggle()
{
    ledState = !ledState;
    ++mToggles;
    if (PanelObjectLed* led = mPanel.GetLed(ledId))
        led->SetColour(0, ledState ? LedColour::On() : LedColour::Off());
    mCountdown.store(ledState ? onTicks : offTicks, std::memory_order_release);
}

void LedBlinker::StopBlinking()
{
    // The timer's callback takes no lock, so waiting for it here is safe
    // whatever this thread holds.
    SharedThreadTimer::Stop(true);
    mDue.store(false, std::memory_order_release);
    ledState = false;
    if (PanelObjectLed* led = mPanel.GetLed(ledId))
        led->SetColour(0, LedColour::Off());
}

} // namespace Quorvane::CommonPanel
