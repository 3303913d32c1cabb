/*
 * Switches the mod knobs between the program's and the performance's set and shows the mode on the
 * LED. A press of the mode switch reaches ToggleKnobMode, which changes the mode first and then
 * decides whether to open the matching sub-page of the Mod page.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8ModKnobsSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane::Tessal8Panel {

void Tessal8ModKnobsSection::HandleKnobModeSwitch(PanelObjectInput* input, bool pressed)
{
    if (pressed && input->GetIndex() == kModeInput)
        ToggleKnobMode();
}

void Tessal8ModKnobsSection::ShowKnobMode()
{
    if (PanelObjectLed* led = GetPanel()->GetLed(kModeLed))
        led->SetColour(0, IsPerformanceKnobMode() ? LedColour::On() : LedColour::Off());
}

void Tessal8ModKnobsSection::ToggleKnobMode()
{
    // With Enter held the mode stays as it is and the switch serves just to open the page.
    const bool enter = mFrontPanel.IsEnterHeld();
    if (!enter) {
        SetPerformanceKnobMode(!IsPerformanceKnobMode());
        mFrontPanel.MarkPanelStateChanged();
    }
    const int current = mFrontPanel.GetCurrentPageIndex();
    if (current == CommonPanel::kModSourceSelectPage || current == CommonPanel::kModQuickFilterPage)
        return;
    if (auto* mod = mFrontPanel.FindPage<CommonPanel::ModPageInterface>(CommonPanel::kModPage)) {
        if (mod->IsAddNewModulationShown() || mod->IsSelectSourceShown())
            return;
    }
    PanelScreenPageBase* modPage = mFrontPanel.GetPage(CommonPanel::kModPage);
    const int subPage = modPage != nullptr ? modPage->GetSubPage() : -1;
    if (current == CommonPanel::kModPage && !enter && (subPage == 0 || subPage == 2 || subPage == 3))
        return;
    // The mode is read after the toggle, so leaving program mode opens sub-page 5. If that one is
    // already shown, nothing more happens.
    const int target = IsPerformanceKnobMode() ? kPerformanceKnobsSubPage : kProgramKnobsSubPage;
    if (current == CommonPanel::kModPage && subPage == target)
        return;
    mFrontPanel.ShowPage(CommonPanel::kModPage, target, -1, false);
}

} // namespace Quorvane::Tessal8Panel
