/*
 * Enters a screen in its panel's table while it lives and brackets drawing sequences. A
 * ScreenDrawScope first asks RefuseAudioThreadDraw, then takes the screen lock and reads the
 * suspended flag; its user draws only if Draws() is true.
 */
#include "UI/Panel/PanelObjectScreen.h"

#include <cstdio>

#include "Engine/Context/Context.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelObjectScreen::PanelObjectScreen(PanelBase* panel, int index, int pageCount, int width, int height)
    : mPanel(panel)
    , mIndex(index)
    , mWidth(width)
    , mHeight(height)
    , mPageManager(panel, this, pageCount)
{
    if (mPanel != nullptr)
        mPanel->EnterScreen(mIndex, this);
}

PanelObjectScreen::~PanelObjectScreen()
{
    if (mPanel != nullptr)
        mPanel->LeaveScreen(mIndex, this);
}

bool PanelObjectScreen::RefuseAudioThreadDraw()
{
    if (mPanel == nullptr || !mPanel->GetEngineContext().IsOnAudioThread())
        return false;
    // No allocation, lock or system call here but the one line, once.
    if (mAudioThreadRefusals.fetch_add(1, std::memory_order_relaxed) == 0)
        std::fputs("ERROR: a screen drawing began on an audio thread and was refused\n", stderr);
    return true;
}

ScreenDrawScope::ScreenDrawScope(PanelObjectScreen* screen) : mScreen(screen), mDraws(false)
{
    if (mScreen == nullptr)
        return;
    // Asked before locking, so an audio thread never waits for a drawing in progress. The null
    // mScreen then tells the destructor that there is nothing to unlock.
    if (mScreen->RefuseAudioThreadDraw()) {
        mScreen = nullptr;
        return;
    }
    mScreen->GetScreenLock().lock();
    // A suspended screen stays locked until the scope ends; only the drawing is withheld.
    mDraws = !mScreen->IsSuspended();
}

ScreenDrawScope::~ScreenDrawScope()
{
    if (mScreen != nullptr)
        mScreen->GetScreenLock().unlock();
}

} // namespace Quorvane
