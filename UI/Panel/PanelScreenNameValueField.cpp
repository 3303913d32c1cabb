/*
 * Draws a fixed name next to the value it inherits. Draw paints the name and then the value, and
 * ClearField wipes both rectangles; DrawName can also run alone, so it checks visibility itself.
 */
#include "UI/Panel/PanelScreenNameValueField.h"

#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane {

PanelScreenNameValueField::PanelScreenNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name,
                                                     const PanelRect& nameRect, const PanelRect& valueRect,
                                                     const char* unitText, int nameAlignment, int valueAlignment)
    : PanelScreenValueField(page, font, valueRect, unitText, valueAlignment)
    , mName(name != nullptr ? name : "")
    , mNameFont(font)
    , mNameRect(nameRect)
    , mNameAlignment(nameAlignment)
{
    // The empty test also guards back(), which is undefined on an empty string.
    if (mAppendColon && !mName.empty() && mName.back() != ':')
        mName += ':';
    // During construction, calls resolve to this class at most, so overrides in a derived class do
    // not take part in this first drawing.
    if (IsPageShown()) {
        DrawName();
        PanelScreenValueField::DrawValue();
    }
}

void PanelScreenNameValueField::Draw()
{
    if (IsPageShown() && mVisible) {
        DrawName();
        DrawValue();
    }
}

void PanelScreenNameValueField::ClearField()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    screen->ClearRect(mNameRect);
    screen->ClearRect(mValueRect);
}

void PanelScreenNameValueField::DrawName()
{
    if (!mVisible || !IsPageVisible() || mName.empty())
        return;
    // Never inverted, so focus shows on the value and not on the name.
    DrawTextOnScreen(mName, mNameRect, mNameFont, mNameAlignment, false);
}

} // namespace Quorvane
