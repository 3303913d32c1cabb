/*
 * Forwards the main application's panel calls to the panel hardware object. Calls that go on to
 * the delegate or the script host ask HasHardware first and answer false, null or an empty list
 * without it.
 */
#include "Products/Tessal8/Product/Tessal8MainAppPanel.h"

#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Products/Common/MainLib/Panel/FactoryTestScreenPage.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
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

std::vector<std::string> Tessal8MainAppPanel::GetLedNames() const
{
    if (!mPanel.HasHardware())
        return {};
    std::vector<std::string> names;
    // Unnamed entries are dropped, so a position in the result is not the LED's index: "A", "",
    // "B" gives "B" position 1, not 2.
    for (const std::string& name : mPanel.GetDelegate().GetDescription().ledNames)
        if (!name.empty())
            names.push_back(name);
    return names;
}

void Tessal8MainAppPanel::SetStartupResults(bool ramPassed, bool storagePassed,
                                            const TovikPi::McuCheckResults& mcuResults)
{
    // Taken before the page is looked up and held to the end, so lookup and update happen under
    // one lock. Without a page of this type the results are dropped.
    ObjectTreeLock::WriteGuard tree(mPanel.GetEngineContext().GetObjectTreeLock());
    auto* page = dynamic_cast<CommonPanel::FactoryTestScreenPage*>(mPanel.GetPage(CommonPanel::kFactoryTestPage));
    if (page != nullptr)
        page->SetStartupResults(ramPassed, storagePassed, mcuResults);
}

} // namespace Quorvane::Tessal8
