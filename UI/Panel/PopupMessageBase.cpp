/*
 * Draws a popup on layer 1 and keeps its shown state, its rectangle and its share in the page
 * manager's popup count in step. Show, RedrawPopup and Hide give up without a change when their
 * draw scope does not draw.
 */
#include "UI/Panel/PopupMessageBase.h"

#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

PopupMessageBase::PopupMessageBase(PanelObjectScreen* screen) : mScreen(screen) {}

void PopupMessageBase::Show(const PanelRect& rect, bool uncounted)
{
    ScreenDrawScope scope(mScreen);
    if (!scope.Draws())
        return;
    // Saved and put back at the end, so page drawing goes on with its own layer and colour.
    const int colour = mScreen->GetDrawColour();
    const int layer = mScreen->GetDrawLayer();
    mScreen->SetDrawLayer(1);
    mRect = rect;
    mScreen->ClearScreen();
    mScreen->SetLayerWindow(rect);
    mScreen->SetDrawColour(FrameBufferGraphicsInterface::kColourLit);
    mScreen->FillRect(rect, 0);
    // One pixel less on each side: a 100 by 40 popup leaves 98 by 38 for its contents.
    DrawContents(PanelRect{rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2});
    // Only the first showing decides whether it counts; `uncounted` is ignored while the popup is
    // shown.
    if (!mShown.load(std::memory_order_relaxed)) {
        mScreen->ShowLayer(1);
        mCounted = !uncounted;
        if (mCounted)
            mScreen->GetPageManager().AdjustPopupCount(1);
        mShown.store(true, std::memory_order_release);
    }
    mScreen->SetDrawLayer(layer);
    mScreen->SetDrawColour(colour);
}

void PopupMessageBase::RedrawPopup()
{
    ScreenDrawScope scope(mScreen);
    if (scope.Draws() && mShown.load(std::memory_order_relaxed))
        Show(mRect, !mCounted);
}

void PopupMessageBase::Hide()
{
    ScreenDrawScope scope(mScreen);
    if (!scope.Draws() || !mShown.load(std::memory_order_relaxed))
        return;
    mScreen->HideLayer(1);
    mShown.store(false, std::memory_order_release);
    // Takes back only what Show added, so the count stays balanced.
    if (mCounted)
        mScreen->GetPageManager().AdjustPopupCount(-1);
    mCounted = false;
}

bool PopupMessageBase::IsShown() const
{
    return mShown.load(std::memory_order_acquire);
}

bool PopupMessageBase::IsCounted() const
{
    std::lock_guard lock(mScreen->GetScreenLock());
    return mCounted;
}

PanelRect PopupMessageBase::GetRect() const
{
    std::lock_guard lock(mScreen->GetScreenLock());
    return mRect;
}

} // namespace Quorvane::CommonPanel
