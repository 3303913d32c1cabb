/*
 * Works out from a page's chain of parents whether it is shown, visible and drawable, and draws
 * when a change of its own flags completes that chain. ActivatePage and SetPageEnabled set one
 * flag each, then test the ancestors before they call Draw. A page that is not shown can keep its
 * binding in mWaitingBinding until BindWaiting runs it. The title and background helpers split the
 * screen at mTitleBarHeight and draw nothing when that is 0.
 */
#include "UI/Panel/PanelScreenPageBase.h"

#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane {

PanelScreenPageBase::PanelScreenPageBase(PanelBase* panel, PanelObjectScreen* screen) : mPanel(panel), mScreen(screen) {}

int PanelScreenPageBase::FindButtonId() const
{
    for (const PanelScreenPageBase* page = this; page != nullptr; page = page->mParent) {
        // -1 stands for no button of its own, so a sub-page left at -1 reports the button of its
        // group.
        if (page->mButtonId != -1)
            return page->mButtonId;
    }
    return -1;
}

bool PanelScreenPageBase::CanBindLater() const
{
    if (mScreen == nullptr || !mScreen->GetPageManager().LetsBindingsWait() || IsShown())
        return false;
    // The index is -1 until SetPageIndex is called, so a page without parent waits only after it
    // has been given a place.
    return mParent != nullptr ? mParent->BindsSubPagesWhenNeeded() : mPageIndex >= 0;
}

void PanelScreenPageBase::BindWaiting()
{
    // Taken out and cleared before the call: a binding that reaches this page again through the
    // group's GetPage then finds nothing waiting and does not run twice.
    const std::function<void()> bind = std::move(mWaitingBinding);
    mWaitingBinding = nullptr;
    if (bind)
        bind();
}

bool PanelScreenPageBase::IsShown() const
{
    for (const PanelScreenPageBase* page = this; page != nullptr; page = page->mParent) {
        if (!page->mActive)
            return false;
    }
    return true;
}

bool PanelScreenPageBase::IsVisible() const
{
    for (const PanelScreenPageBase* page = this; page != nullptr; page = page->mParent) {
        if (!page->mActive || !page->mEnabled)
            return false;
    }
    return true;
}

bool PanelScreenPageBase::AreAncestorsActiveAndEnabled() const
{
    for (const PanelScreenPageBase* page = mParent; page != nullptr; page = page->mParent) {
        if (!page->mActive || !page->mEnabled)
            return false;
    }
    return true;
}

bool IsShownWithParents(const PanelScreenPageBase* page)
{
    if (page == nullptr)
        return false;
    for (const PanelScreenPageBase* parent = page->GetParent(); parent != nullptr; parent = parent->GetParent()) {
        if (!parent->IsActive())
            return false;
    }
    return true;
}

void PanelScreenPageBase::ActivatePage()
{
    if (mActive)
        return;
    mActive = true;
    // The page first, then the navigation LEDs: the screen's commands go out
    // without waiting for the LEDs'.
    if (mEnabled && AreAncestorsActiveAndEnabled())
        Draw();
    // A sub-page activated inside a group that is not active yet leaves the
    // indicator to the group, which sets it once it is active itself.
    if (mPanel != nullptr && IsShown())
        mPanel->SetNavigationIndicator(FindButtonId());
}

void PanelScreenPageBase::SetPageEnabled(bool enabled)
{
    if (enabled == mEnabled)
        return;
    mEnabled = enabled;
    if (enabled && mActive && AreAncestorsActiveAndEnabled())
        Draw();
}

void PanelScreenPageBase::DrawTitleText(const std::string& title)
{
    if (title.empty() || mTitleBarHeight == 0)
        return;
    ScreenDrawScope scope(mScreen);
    if (!scope.Draws())
        return;
    // The screen's font is shared state, so the previous one is put back after the title.
    const int font = mScreen->GetFont();
    mScreen->SetFont(mTitleFont);
    mScreen->DrawText(title, PanelRect{0, 0, mScreen->GetWidth(), mTitleBarHeight}, mTitleAlignment, true, true, true);
    mScreen->SetFont(font);
}

void PanelScreenPageBase::DrawTitleBar()
{
    DrawTitleText(mTitle);
}

void PanelScreenPageBase::DrawBackground()
{
    if (mTitleBarHeight == 0)
        return;
    ScreenDrawScope scope(mScreen);
    if (!scope.Draws())
        return;
    // With a height of 11 the cleared area starts at y 11 and is 11 lower than the screen, which
    // leaves the title standing.
    mScreen->ClearRect(PanelRect{0, mTitleBarHeight, mScreen->GetWidth(), mScreen->GetHeight() - mTitleBarHeight});
}

} // namespace Quorvane
