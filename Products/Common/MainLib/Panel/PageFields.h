#pragma once

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/PanelRect.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

using NameValueField = AdjacentNameValueFieldBase<PanelScreenNameValueField>;

// A name-value field of class F (an AdjacentNameValueFieldBase) laid out by
// its two rectangles, as the pages' tables give them: the name's rectangle
// ends where the value's begins, both one row high.
template <class F = NameValueField>
F* MakeRectField(PanelScreenPageFieldEdit* page, const char* name, const PanelRect& nameRect, const PanelRect& valueRect,
                 const char* unitText = nullptr, int nameFont = 0, int valueFont = 0)
{
    return new F(page, name, nameRect.x + 1, nameRect.y + 1, valueRect.x + 1, valueRect.width - 2, unitText, nameFont,
                 valueFont, nameRect.height);
}

// The text that shows no unit.
inline constexpr const char* kNoUnit = "";

} // namespace Quorvane::CommonPanel
