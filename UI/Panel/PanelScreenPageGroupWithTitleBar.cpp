/*
 * Shows one of several owned sub-pages and forwards input and field operations to it. Calls reach
 * the sub-page through Current, which uses GetPage and so makes a waiting binding before the
 * sub-page is used. SetSubPage does the switching, while FindCounting chooses the target among the
 * sub-pages that are enabled along their whole parent chain. The group draws the title bar and tab
 * marks itself and leaves the area below to the sub-page.
 */
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"

#include <algorithm>

#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane {

PanelScreenPageGroupWithTitleBar::PanelScreenPageGroupWithTitleBar(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageBase(panel, screen)
{
}

PanelScreenPageGroupWithTitleBar::~PanelScreenPageGroupWithTitleBar() = default;

void PanelScreenPageGroupWithTitleBar::SetPage(int index, PanelScreenPageBase* page)
{
    if (index < 0)
        return;
    if (static_cast<std::size_t>(index) >= mSubPages.size())
        mSubPages.resize(static_cast<std::size_t>(index) + 1);
    if (page != nullptr) {
        page->SetParent(this);
        // The height lets the sub-page's DrawBackground spare the group's title bar. It is copied
        // at this moment, so set the group's title bar before adding sub-pages; a later change
        // does not reach them.
        page->SetTitleBar(GetTitleBarHeight(), page->GetTitleFont(), page->GetTitleAlignment());
    }
    mSubPages[static_cast<std::size_t>(index)].reset(page);
}

PanelScreenPageBase* PanelScreenPageGroupWithTitleBar::GetPage(int index) const
{
    PanelScreenPageBase* page = GetPageAsIs(index);
    // Counts also comes through here, so counting the sub-pages for the tab marks makes their
    // waiting bindings too.
    if (page != nullptr && page->HasWaitingBinding())
        page->BindWaiting();
    return page;
}

PanelScreenPageBase* PanelScreenPageGroupWithTitleBar::GetPageAsIs(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < mSubPages.size() ? mSubPages[static_cast<std::size_t>(index)].get()
                                                                           : nullptr;
}

bool PanelScreenPageGroupWithTitleBar::Counts(int index) const
{
    const PanelScreenPageBase* page = GetPage(index);
    if (page == nullptr)
        return false;
    // The walk starts at the sub-page and passes through this group, so while the group is
    // disabled none of its sub-pages counts.
    for (const PanelScreenPageBase* p = page; p != nullptr; p = p->GetParent()) {
        if (!p->IsEnabled())
            return false;
    }
    return true;
}

int PanelScreenPageGroupWithTitleBar::GetCountingSubPageCount() const
{
    int count = 0;
    for (int i = 0; i < GetSubPageCount(); ++i)
        count += Counts(i) ? 1 : 0;
    return count;
}

int PanelScreenPageGroupWithTitleBar::FindCounting(int from, int step) const
{
    const int count = GetSubPageCount();
    if (count == 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        // Tries each index once, wrapping at both ends. With 3 sub-pages, from 3 with step 1 gives
        // 0, 1, 2, and from -1 with step -1 gives 2, 1, 0. The added count keeps the remainder
        // from being negative.
        const int index = (((from + step * i) % count) + count) % count;
        if (Counts(index))
            return index;
    }
    return -1;
}

void PanelScreenPageGroupWithTitleBar::ActivatePage()
{
    if (IsActive())
        return;
    // The sub-page goes first: with the group still inactive it does not draw or set the
    // indicator. The base call then draws the group, sub-page included, once; in the other order
    // the sub-page would be drawn twice.
    if (PanelScreenPageBase* current = Current())
        current->ActivatePage();
    PanelScreenPageBase::ActivatePage();
}

void PanelScreenPageGroupWithTitleBar::DeactivatePage()
{
    if (!IsActive())
        return;
    if (PanelScreenPageBase* current = Current())
        current->DeactivatePage();
    PanelScreenPageBase::DeactivatePage();
}

void PanelScreenPageGroupWithTitleBar::Draw()
{
    ScreenDrawScope scope(GetScreen());
    if (!scope.Draws())
        return;
    GetScreen()->ClearScreen();
    DrawTitleBar();
    if (PanelScreenPageBase* current = Current())
        current->Redraw();
}

void PanelScreenPageGroupWithTitleBar::DrawTitleBar()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const PanelScreenPageBase* current = Current();
    DrawTitleText(current != nullptr ? current->GetTitle() : GetTitle());
    const int counting = GetCountingSubPageCount();
    if (counting < 2)
        return;
    // Right-aligned by the number of counting sub-pages: on a screen 128 wide, three marks start
    // at 128 - 15 = 113 and stand at 113, 118 and 123.
    int x = screen->GetWidth() - kTabMarkSpacing * counting;
    for (int i = 0; i < GetSubPageCount(); ++i) {
        if (!Counts(i))
            continue;
        // The loop index is the slot, not the number of the mark, so it can be compared with
        // mCurrentSubPage even when slots are skipped.
        screen->DrawBitmap(i == mCurrentSubPage ? kCurrentTabMarkBitmap : kTabMarkBitmap, x, kTabMarkY);
        x += kTabMarkSpacing;
    }
}

void PanelScreenPageGroupWithTitleBar::SetSubPage(int subPage)
{
    int target = FindCounting(subPage, 1);
    // When no sub-page counts, as in a disabled group, the requested index is used as it is, and
    // the GetPage test below turns away an empty slot or an index out of range.
    if (target == -1)
        target = subPage;
    if (target == mCurrentSubPage || GetPage(target) == nullptr)
        return;
    // While the group is not shown only the choice is stored; for a group not yet active,
    // ActivatePage later activates the sub-page chosen by then.
    if (!IsShown()) {
        mCurrentSubPage = target;
        return;
    }
    DrawBackground();
    // The old sub-page must be deactivated before the index changes, because Current follows
    // mCurrentSubPage.
    if (PanelScreenPageBase* old = Current())
        old->DeactivatePage();
    mCurrentSubPage = target;
    Current()->ActivatePage();
    // Drawn last so that the title and the highlighted mark are those of the new sub-page.
    DrawTitleBar();
}

void PanelScreenPageGroupWithTitleBar::SelectNextSubPage()
{
    // Wraps from the last sub-page to the first. If only the current one counts, the search comes
    // back to it and SetSubPage returns without drawing.
    const int next = FindCounting(mCurrentSubPage + 1, 1);
    if (next != -1)
        SetSubPage(next);
}

void PanelScreenPageGroupWithTitleBar::SelectPreviousSubPage()
{
    const int previous = FindCounting(mCurrentSubPage - 1, -1);
    if (previous != -1)
        SetSubPage(previous);
}

bool PanelScreenPageGroupWithTitleBar::SelectPreviousField()
{
    PanelScreenPageBase* current = Current();
    if (current == nullptr)
        return true;
    // False means the first field was reached: go on with the last field of the previous sub-page,
    // or of the same one if no other counts. A sub-page without fields stays where it is, and one
    // that wraps by itself answers true and so keeps the focus.
    if (!current->SelectPreviousField() && current->GetFieldCount() != 0) {
        SelectPreviousSubPage();
        if (PanelScreenPageBase* now = Current())
            now->SelectLastField();
    }
    return true;
}

bool PanelScreenPageGroupWithTitleBar::SelectNextField()
{
    PanelScreenPageBase* current = Current();
    if (current == nullptr)
        return true;
    // The mirror case: past the last field, the focus goes to the first field of the next
    // sub-page.
    if (!current->SelectNextField() && current->GetFieldCount() != 0) {
        SelectNextSubPage();
        if (PanelScreenPageBase* now = Current())
            now->SelectFirstField();
    }
    return true;
}

void PanelScreenPageGroupWithTitleBar::UnbindObjects()
{
    // A binding that waits would bind again what is unbound here.
    for (const auto& page : mSubPages) {
        // Reads the slots directly, because GetPage would make the very bindings that are to be
        // dropped.
        if (page) {
            page->DropWaitingBinding();
            page->UnbindObjects();
        }
    }
}

void PanelScreenPageGroupWithTitleBar::ChangeValue(const EncoderDelta& delta)
{
    if (PanelScreenPageBase* current = Current())
        current->ChangeValue(delta);
}

bool PanelScreenPageGroupWithTitleBar::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    PanelScreenPageBase* current = Current();
    // With an empty current slot the input counts as not handled; the handlers below follow the
    // same rule.
    return current != nullptr && current->HandleSwitch(input, pressed);
}

bool PanelScreenPageGroupWithTitleBar::HandleAnalog(PanelObjectInput* input, float value)
{
    PanelScreenPageBase* current = Current();
    return current != nullptr && current->HandleAnalog(input, value);
}

bool PanelScreenPageGroupWithTitleBar::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    PanelScreenPageBase* current = Current();
    return current != nullptr && current->HandleRotaryEncoder(input, delta);
}

bool PanelScreenPageGroupWithTitleBar::HandleXY(PanelObjectInput* input, const XYPosition& position)
{
    PanelScreenPageBase* current = Current();
    return current != nullptr && current->HandleXY(input, position);
}

bool PanelScreenPageGroupWithTitleBar::HandleOtherInput(PanelObjectInput* input, int value)
{
    PanelScreenPageBase* current = Current();
    return current != nullptr && current->HandleOtherInput(input, value);
}

bool PanelScreenPageGroupWithTitleBar::HandleEnter()
{
    PanelScreenPageBase* current = Current();
    return current != nullptr && current->HandleEnter();
}

void PanelScreenPageGroupWithTitleBar::SetCurrentField(int index)
{
    // Field indices are those of the current sub-page, so after a switch the same index names a
    // different field.
    if (PanelScreenPageBase* current = Current())
        current->SetCurrentField(index);
}

bool PanelScreenPageGroupWithTitleBar::IsFieldVisible(int index) const
{
    const PanelScreenPageBase* current = Current();
    return current != nullptr && current->IsFieldVisible(index);
}

void PanelScreenPageGroupWithTitleBar::SelectFirstField()
{
    if (PanelScreenPageBase* current = Current())
        current->SelectFirstField();
}

void PanelScreenPageGroupWithTitleBar::SelectLastField()
{
    if (PanelScreenPageBase* current = Current())
        current->SelectLastField();
}

int PanelScreenPageGroupWithTitleBar::GetCurrentFieldIndex() const
{
    const PanelScreenPageBase* current = Current();
    return current != nullptr ? current->GetCurrentFieldIndex() : -1;
}

PanelScreenFieldBase* PanelScreenPageGroupWithTitleBar::GetField(int index) const
{
    const PanelScreenPageBase* current = Current();
    return current != nullptr ? current->GetField(index) : nullptr;
}

} // namespace Quorvane
