/*
 * Keeps the first bitmap's number in mValueFont; with 40 there, value 3 draws bitmap 43.
 */
#include "UI/Panel/PanelScreenBitmapField.h"

namespace Quorvane {

PanelScreenBitmapField::PanelScreenBitmapField(PanelScreenPageFieldEdit* page, int firstBitmap, const PanelRect& valueRect)
    : PanelScreenFieldBase(page)
{
    mValueFont = firstBitmap;
    mValueRect = valueRect;
}

} // namespace Quorvane
