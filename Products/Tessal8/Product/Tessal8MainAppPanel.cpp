#include "Products/Tessal8/Product/Tessal8MainAppPanel.h"

#include "Products/Tessal8/MainLib/Panel/Tessal8PanelHardware.h"

namespace Quorvane::Tessal8 {

void Tessal8MainAppPanel::Start()
{
    mPanel.Start();
}

bool Tessal8MainAppPanel::IsPowerOffDue() const
{
    return mPanel.IsPowerOffDue() || mPanel.IsPowerOffRequested();
}

void Tessal8MainAppPanel::Stop()
{
    mPanel.Stop();
}

void Tessal8MainAppPanel::ShowShutdownScreen(bool quick)
{
    mPanel.ShowShutdownScreen(quick);
}

bool Tessal8MainAppPanel::Flush(int timeoutMs)
{
    return mPanel.HasHardware() && mPanel.GetDelegate().GetProcessor().Flush(timeoutMs);
}

void Tessal8MainAppPanel::HandleAftertouch(float pressure)
{
    mPanel.PostAftertouch(pressure);
}

TovikPi::PanelScriptHost* Tessal8MainAppPanel::GetScriptHost()
{
    return mPanel.HasHardware() ? &mPanel.GetScriptHost() : nullptr;
}

} // namespace Quorvane::Tessal8
