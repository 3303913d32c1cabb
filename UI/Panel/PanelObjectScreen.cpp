#include "UI/Panel/PanelObjectScreen.h"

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

ScreenDrawScope::ScreenDrawScope(PanelObjectScreen* screen) : mScreen(screen), mDraws(false)
{
    if (mScreen == nullptr)
        return;
    mScreen->GetScreenLock().lock();
    mDraws = !mScreen->IsSuspended();
}

ScreenDrawScope::~ScreenDrawScope()
{
    if (mScreen != nullptr)
        mScreen->GetScreenLock().unlock();
}

} // namespace Quorvane
