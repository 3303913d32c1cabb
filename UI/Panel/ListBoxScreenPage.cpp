/*
 * Shows a list on a page of its own and reports to the list's interface how the choice ended.
 * ShowList hands the list to the list box, which then does the scrolling and row drawing for the
 * inputs passed on to it. Leaving by Enter or Shift + Enter follows one order: fetch the
 * interface, pop the page, then notify.
 */
#include "UI/Panel/ListBoxScreenPage.h"

#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

ListBoxScreenPage::ListBoxScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageBase(panel, screen)
    , mListBox(panel, screen)
{
    SetTitle("Select");
    SetTitleBar(kTitleBarHeight, 0, 0);
    mListBox.SetOwnerPage(this);
}

ListBoxScreenPage::~ListBoxScreenPage()
{
    // The list box asks this page whether it is visible, so its timer is stopped while the page is
    // still whole.
    mListBox.Stop(true);
}

void ListBoxScreenPage::ShowList(ListBox::ListInterface* list, const std::string& title, const PanelRect& rect,
                                 int textWidth)
{
    // Runs for each opening, as it also records the selection that a cancel returns to.
    mListBox.Setup(list, rect, textWidth, true, 0);
    SetTitle(title);
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

void ListBoxScreenPage::CancelSelection()
{
    mListBox.RestoreSelection();
}

void ListBoxScreenPage::DrawList()
{
    mListBox.Draw();
}

// Only notifies: unlike CancelAndGoBack, it does not put the old selection back.
void ListBoxScreenPage::HistoryCleared()
{
    if (ListBox::ListInterface* list = mListBox.GetInterface())
        list->ListCancelled();
}

void ListBoxScreenPage::Draw()
{
    // Held over the clearing, the title and the rows; ListBox::Draw opens its own scope inside
    // this one.
    ScreenDrawScope scope(GetScreen());
    if (!scope.Draws())
        return;
    GetScreen()->ClearScreen();
    DrawTitleBar();
    DrawList();
}

void ListBoxScreenPage::Redraw()
{
    ScreenDrawScope scope(GetScreen());
    if (!scope.Draws())
        return;
    DrawBackground();
    DrawList();
}

bool ListBoxScreenPage::SelectPreviousField()
{
    // Speed 0 adds nothing, so this moves one row, or five with Enter held.
    mListBox.Scroll(EncoderDelta{-1, 0.0f});
    return true;
}

bool ListBoxScreenPage::SelectNextField()
{
    mListBox.Scroll(EncoderDelta{1, 0.0f});
    return true;
}

void ListBoxScreenPage::CancelAndGoBack()
{
    // Done before the pop, while the list box surely still holds this list.
    CancelSelection();
    // The interface may be replaced by a page shown on the way back.
    ListBox::ListInterface* list = mListBox.GetInterface();
    GetScreen()->GetPageManager().PopPage(true, false);
    if (list != nullptr)
        list->ListCancelled();
}

bool ListBoxScreenPage::HandleEnter()
{
    PanelBase* panel = GetPanel();
    if (panel != nullptr && panel->IsShifted()) {
        CancelAndGoBack();
        return true;
    }
    ListBox::ListInterface* list = mListBox.GetInterface();
    // False goes to the place the pusher gave; true, as in CancelAndGoBack, to the page the list
    // came from. ListCommitted follows the pop, so a page it opens is not the one popped.
    GetScreen()->GetPageManager().PopPage(false, false);
    if (list != nullptr)
        list->ListCommitted();
    return true;
}

bool ListBoxScreenPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    PanelBase* panel = GetPanel();
    const bool shifted = panel != nullptr && panel->IsShifted();
    const int index = input != nullptr ? input->GetIndex() : -1;
    if (pressed && shifted && index == kEnterInput) {
        CancelAndGoBack();
        return true;
    }
    // Swallowed, so neither the list box nor the interface sees this press.
    if (pressed && shifted && index == kPerformInput)
        return true;
    return mListBox.HandleSwitch(input, pressed);
}

bool ListBoxScreenPage::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    return mListBox.HandleEncoder(input, delta);
}

} // namespace Quorvane::CommonPanel
