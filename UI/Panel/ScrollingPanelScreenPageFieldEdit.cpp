/*
 * Divides the fields into fixed screenfuls by integer division and draws only the one that holds
 * the current field. Draw records which screenful it showed, and UpdateScrollPosition redraws only
 * when the current field has left it. With Enter held the selection methods jump by a screenful;
 * otherwise the base class moves the focus.
 */
#include "UI/Panel/ScrollingPanelScreenPageFieldEdit.h"

#include <algorithm>

#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane {

namespace {

constexpr int kScrollBarWidth = 3;

} // namespace

// At least 1, because the row count is used as a divisor.
ScrollingPanelScreenPageFieldEdit::ScrollingPanelScreenPageFieldEdit(PanelBase* panel, PanelObjectScreen* screen,
                                                                     int fieldCount, int rowsPerScreen)
    : PanelScreenPageFieldEdit(panel, screen, fieldCount)
    , mRowsPerScreen(std::max(rowsPerScreen, 1))
{
}

void ScrollingPanelScreenPageFieldEdit::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    // No current field (a negative index) counts as field 0. With 4 rows, field 6 gives page 1,
    // which draws fields 4 .. 7.
    mShownScrollPage = std::max(mCurrentField, 0) / mRowsPerScreen;
    const int top = GetTitleBarHeight();
    screen->DrawScrollBar(PanelRect{screen->GetWidth() - kScrollBarWidth, top, kScrollBarWidth, screen->GetHeight() - top},
                          mCurrentField, GetFieldCount(), mRowsPerScreen);
    for (int i = 0; i < GetFieldCount(); ++i) {
        PanelScreenFieldBase* field = GetField(i);
        if (field != nullptr && i / mRowsPerScreen == mShownScrollPage)
            field->Draw();
    }
}

void ScrollingPanelScreenPageFieldEdit::UpdateScrollPosition()
{
    if (std::max(mCurrentField, 0) / mRowsPerScreen != mShownScrollPage && IsVisible())
        Draw();
}

bool ScrollingPanelScreenPageFieldEdit::SelectPreviousField()
{
    if (GetPanel() != nullptr && GetPanel()->IsEnterHeld()) {
        // Keeps the place within the screenful where it can: with 4 rows, 5 goes to 1, while 2
        // stops at 0.
        SetCurrentField(std::max(mCurrentField - mRowsPerScreen, 0));
        return true;
    }
    return PanelScreenPageFieldEdit::SelectPreviousField();
}

bool ScrollingPanelScreenPageFieldEdit::SelectNextField()
{
    if (GetPanel() != nullptr && GetPanel()->IsEnterHeld()) {
        // Stops at the last field: with 10 fields and 4 rows, 8 goes to 9 and not to 12.
        SetCurrentField(std::min(mCurrentField + mRowsPerScreen, GetFieldCount() - 1));
        return true;
    }
    return PanelScreenPageFieldEdit::SelectNextField();
}

} // namespace Quorvane
