/*
 * Draws one page of a list's rows and moves the list's selection from encoder turns and button
 * presses. A move changes the selection in the ListInterface at once but only starts a timer for
 * the drawing. The timer's callback sets a pending flag and raises a signal; RedrawDue then takes
 * the flag and draws whatever is selected by that time. The list box keeps no rows itself, so
 * count, selection and texts are read afresh at each draw.
 */
#include "UI/Panel/ListBox.h"

#include <algorithm>
#include <cmath>

#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane::CommonPanel {

// Without a panel there is no thread to signal; mRedraw stays null and TimerCallback then draws
// directly.
ListBox::ListBox(PanelBase* panel, PanelObjectScreen* screen)
    : mPanel(panel)
    , mScreen(screen)
    , mSettling(panel, *this)
{
    if (mPanel != nullptr)
        mRedraw = std::make_unique<PanelThread::Signal>(mPanel->GetThread(), [this] { RedrawDue(); });
}

ListBox::~ListBox()
{
    // Waits before the signal goes, because a callback still running may be about to raise it.
    Stop(true);
    mRedraw.reset();
}

void ListBox::Setup(ListInterface* list, const PanelRect& rect, int textWidth, bool hasScrollBar, int highlightMode)
{
    mList = list;
    mRect = rect;
    // The scroll bar's width comes off an explicit text width too: 128 with a bar leaves 125, and
    // the bar takes x 125 to 127 of a rectangle 128 wide at x 0.
    mTextWidth = (textWidth != 0 ? textWidth : rect.width) - (hasScrollBar ? kScrollBarWidth : 0);
    mHasScrollBar = hasScrollBar;
    mHighlightMode = highlightMode;
    mInitialIndex = list != nullptr ? list->GetSelectedIndex() : 0;
}

void ListBox::Draw()
{
    ScreenDrawScope scope(mScreen);
    if (!scope.Draws() || mList == nullptr)
        return;
    mDrawCount.fetch_add(1, std::memory_order_relaxed);
    const int font = mScreen->GetFont();
    mScreen->SetFont(0);
    const int count = mList->GetCount();
    const int selected = mList->GetSelectedIndex();
    // Integer division finds the page's first row: selection 7 gives 7 / 5 * 5 = 5, so rows 5 to 9
    // show. A selection of -1 shows the first page with no row marked.
    const int first = (std::max(selected, 0) / kRowsPerPage) * kRowsPerPage;
    PanelRect row{mRect.x, mRect.y + 1, mTextWidth, kRowHeight};
    for (int i = first; i < first + kRowsPerPage && i < count; ++i) {
        const bool isSelected = i == selected;
        // Each row clears its own area first, so the list needs no clearing beforehand.
        mScreen->DrawText(mList->GetText(i), row, 0, true, isSelected && mHighlightMode == 0, true);
        if (isSelected && mHighlightMode == 1) {
            const int bottom = row.y + kRowHeight - 1;
            mScreen->DrawLine(mRect.x, bottom, mRect.x + mTextWidth - 1, bottom, 0);
        }
        row.y += kRowHeight;
    }
    // A short last page would otherwise leave old rows below it. With the rectangle at y 11, three
    // rows end with row.y at 42, and clearing starts there.
    if (row.y < mScreen->GetHeight())
        mScreen->ClearRect(mRect.x, row.y, mTextWidth, mRect.y + mRect.height - 1 - row.y);
    if (mHasScrollBar)
        mScreen->DrawScrollBar(PanelRect{mRect.x + mRect.width - kScrollBarWidth, mRect.y, kScrollBarWidth, mRect.height},
                               selected, count, kRowsPerPage);
    mScreen->SetFont(font);
}

void ListBox::Scroll(const EncoderDelta& delta)
{
    if (mList == nullptr)
        return;
    const int count = mList->GetCount();
    // Must come before the clamp below, whose upper bound would be -1 for an empty list.
    if (count == 0)
        return;
    const float speed = std::fabs(delta.speed);
    float extra = speed >= kFastSpeed ? speed - kFastSpeed : 0.0f;
    if (delta.speed < 0)
        extra = -extra;
    // The cast drops the fraction: 3 steps at speed 90 give 3 + 20 = 23 rows, while speed 42 adds
    // 0.8, which becomes 0.
    int steps = delta.steps + static_cast<int>(extra * 0.4f);
    if (mPanel != nullptr && mPanel->IsEnterHeld())
        steps *= kEnterStepFactor;
    const int next = std::clamp(mList->GetSelectedIndex() + steps, 0, count - 1);
    mList->SelectIndex(next);
    StartIfStopped(kRedrawDelayMs);
}

void ListBox::RestoreSelection()
{
    if (mList != nullptr)
        mList->SelectIndex(mInitialIndex);
}

bool ListBox::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    // A missing input gets -1, which matches neither button, but it is still offered to the
    // interface. So are releases of the two buttons.
    const int index = input != nullptr ? input->GetIndex() : -1;
    if (pressed && (mPanel == nullptr || !mPanel->IsShifted())) {
        if (index == kDecrementInput) {
            Scroll(EncoderDelta{-1, 0.0f});
            return true;
        }
        if (index == kIncrementInput) {
            Scroll(EncoderDelta{1, 0.0f});
            return true;
        }
    }
    if (mList == nullptr || !mList->HandleSwitch(input, pressed))
        return false;
    StartIfStopped(kRedrawDelayMs);
    return true;
}

bool ListBox::HandleEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    if (input == nullptr || input->GetIndex() != kValueEncoderInput)
        return false;
    Scroll(delta);
    return true;
}

void ListBox::TimerCallback()
{
    PanelSettlingDelays::Firing firing(mSettling);
    // Does not wait, since the callback cannot wait for its own end. Stopping lets a later move
    // start the delay again.
    Stop(false);
    mRedrawPending.store(true, std::memory_order_release);
    if (mRedraw)
        mRedraw->Raise();
    else
        RedrawDue();
}

void ListBox::RedrawDue()
{
    // Taking the flag makes one request draw once, even if this runs twice. A request that finds
    // the page hidden is dropped, not kept.
    if (!mRedrawPending.exchange(false, std::memory_order_acq_rel))
        return;
    if (mOwnerPage != nullptr && !mOwnerPage->IsVisible())
        return;
    Draw();
}

} // namespace Quorvane::CommonPanel
