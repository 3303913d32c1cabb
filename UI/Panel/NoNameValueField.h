#pragma once

#include "UI/Panel/PanelScreenValueField.h"

namespace Quorvane::CommonPanel {

// A field that draws only its value, without a name (the modulation
// processor page places such fields by their value rectangles).
class NoNameValueField : public PanelScreenValueField {
public:
    NoNameValueField(PanelScreenPageFieldEdit* page, int font, const PanelRect& valueRect, const char* unitText = nullptr,
                     int valueAlignment = 0)
        : PanelScreenValueField(page, font, valueRect, unitText, valueAlignment)
    {
    }
};

} // namespace Quorvane::CommonPanel
