/*
 * Keeps an LED in the panel's table while it lives. The base SetColourWithBrightness ignores fade
 * time and brightness, leaving those to an override.
 */
#include "UI/Panel/PanelObjectLed.h"

#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelObjectLed::PanelObjectLed(PanelBase* panel, int index, bool isRgb) : mPanel(panel), mIndex(index), mIsRgb(isRgb)
{
    if (mPanel != nullptr)
        mPanel->EnterLed(mIndex, this);
}

PanelObjectLed::~PanelObjectLed()
{
    if (mPanel != nullptr)
        mPanel->LeaveLed(mIndex, this);
}

void PanelObjectLed::SetColourWithBrightness(int fadeTime, int brightness, float red, float green, float blue)
{
    StoreColour(red, green, blue);
}

} // namespace Quorvane
