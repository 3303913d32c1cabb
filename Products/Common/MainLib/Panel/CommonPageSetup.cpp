/*
 * Prepares a panel's first screen with its navigation inputs, a timed popup and the common pages,
 * and forwards popup calls to that popup. The pages come from a table of numbers and maker
 * functions, which SetUpCommonPages walks in order, handing each new page to the screen's page
 * manager. The set-up and FrontPanelPopupCalls meet in one unique_ptr owned by the caller: the
 * first fills it, the second looks into it at every call.
 */
#include "Products/Common/MainLib/Panel/CommonPageSetup.h"

#include "Products/Common/MainLib/Panel/ArpeggiatorScreenPage.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/EnvelopeScreenPage.h"
#include "Products/Common/MainLib/Panel/FilterScreenPage.h"
#include "Products/Common/MainLib/Panel/LfoScreenPage.h"
#include "UI/Panel/ListBoxScreenPage.h"
#include "UI/Panel/ModalTextEditScreenPage.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageManager.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kValueEncoderInput = 1;
constexpr int kDecrementInput = 6;
constexpr int kIncrementInput = 7;

// The makers share one signature so that the table can hold them as plain function pointers; the
// screen comes from the manager that will receive the page.
PanelScreenPageBase* MakeTextEditPage(PanelBase& panel, PanelScreenPageManager& manager)
{
    return new ModalTextEditScreenPage(&panel, manager.GetScreen());
}

PanelScreenPageBase* MakeListBoxPage(PanelBase& panel, PanelScreenPageManager& manager)
{
    return new ListBoxScreenPage(&panel, manager.GetScreen());
}

PanelScreenPageBase* MakeFilterPage(PanelBase& panel, PanelScreenPageManager& manager)
{
    return new FilterScreenPage(&panel, manager.GetScreen());
}

PanelScreenPageBase* MakeLfoPage(PanelBase& panel, PanelScreenPageManager& manager)
{
    return new LfoScreenPage(&panel, manager.GetScreen());
}

PanelScreenPageBase* MakeArpeggiatorPage(PanelBase& panel, PanelScreenPageManager& manager)
{
    return new ArpeggiatorScreenPage(&panel, manager.GetScreen());
}

PanelScreenPageBase* MakeSoundBrowserPage(PanelBase& panel, PanelScreenPageManager& manager)
{
    return new DatabaseSelectScreenPage(&panel, manager.GetScreen());
}

} // namespace

// Reading the table creates no page, as it holds only function pointers. Its order is the order of
// creation, not of page numbers: page 13 is made before page 12.
const std::vector<CommonPageSlot>& GetCommonPageSlots()
{
    // The page issues fill in the makers of the slots still empty.
    static const std::vector<CommonPageSlot> slots = {
        {kFilterPage, &MakeFilterPage},
        {kLfoPage, &MakeLfoPage},
        {kEnvelopePage, &MakeEnvelopeScreenPage},
        {kArpeggiatorPage, &MakeArpeggiatorPage},
        {kTextEditPage, &MakeTextEditPage},
        {kListBoxPage, &MakeListBoxPage},
        {kSoundBrowserPage, &MakeSoundBrowserPage},
    };
    return slots;
}

void SetUpCommonPages(PanelBase& panel, std::unique_ptr<TimedPopupMessage>& popup)
{
    PanelObjectScreen* screen = panel.GetScreen(0);
    // Without a screen the function leaves before touching popup, so an existing one stays as it
    // was.
    if (screen == nullptr)
        return;
    PanelScreenPageManager& manager = screen->GetPageManager();
    manager.SetNavigationInputs(kValueEncoderInput, kDecrementInput, kIncrementInput);
    // The one there before goes first: its destructor stops its timer.
    popup.reset();
    // The reset above is not redundant: a plain assignment would construct the new popup before
    // destroying the old one, and both would exist for a moment.
    popup = std::make_unique<TimedPopupMessage>(screen);
    // This test comes after the popup and the navigation inputs, so those are set up in every
    // panel mode.
    if (panel.GetPanelMode() != 0)
        return;
    for (const CommonPageSlot& slot : GetCommonPageSlots()) {
        // A slot without a maker registers nothing under its number.
        if (slot.make != nullptr)
            manager.SetPage(slot.page, slot.make(panel, manager));
    }
}

// The class keeps a reference to the unique_ptr, not to the popup, so these calls reach the new
// popup after SetUpCommonPages replaces it. The unique_ptr itself must outlive this object.
void FrontPanelPopupCalls::ClearPopupLines()
{
    if (mPopup)
        mPopup->ClearLines();
}

void FrontPanelPopupCalls::AddPopupLine(const std::string& text)
{
    if (mPopup)
        mPopup->AddLine(text);
}

// Shows the lines gathered by AddPopupLine, so a caller clears, adds and then shows. Hiding is a
// separate step, through HidePopup or StartPopupHideTimer.
void FrontPanelPopupCalls::ShowPopup(int x, int y, int width, int height)
{
    if (mPopup)
        mPopup->ShowLines(PanelRect{x, y, width, height});
}

void FrontPanelPopupCalls::HidePopup()
{
    if (mPopup)
        mPopup->Dismiss();
}

void FrontPanelPopupCalls::StartPopupHideTimer(int milliseconds)
{
    if (mPopup)
        mPopup->StartHideTimer(milliseconds);
}

} // namespace Quorvane::CommonPanel
