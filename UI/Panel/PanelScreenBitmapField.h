#pragma once

#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane {

// A field that shows its object's integer value as a bitmap: bitmap
// valueFont + value at the value rectangle's corner, framed while focused.
class PanelScreenBitmapField : public PanelScreenFieldBase {
public:
    PanelScreenBitmapField(PanelScreenPageFieldEdit* page, int firstBitmap, const PanelRect& valueRect);

    void DrawValue() override { DrawBitmapValue(); }
};

} // namespace Quorvane
