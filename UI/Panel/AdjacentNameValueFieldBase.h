#pragma once

#include "UI/Panel/PanelRect.h"

namespace Quorvane {

class PanelScreenPageFieldEdit;

namespace CommonPanel {

// A name-value field laid out in one text row: the name from nameX, the
// value from valueX, valueWidth wide, both rowHeight (10) high:
//   nameRect  = {nameX - 1, y - 1, valueX - nameX, rowHeight}
//   valueRect = {valueX - 1, y - 1, valueWidth + 2, rowHeight}
// (name "Loop" at (1, 23) with its value at 25, 22 wide: {0, 22, 24, 10} and
// {24, 22, 24, 10}). Fonts 0, alignments 0, no unit text unless given.
//
// `Base` is a name-value field with the constructor (page, font, name,
// nameRect, valueRect, unitText) and SetNameFont / SetValueFont.
template <class Base>
class AdjacentNameValueFieldBase : public Base {
public:
    static constexpr int kRowHeight = 10;

    static PanelRect NameRect(int nameX, int y, int valueX, int rowHeight)
    {
        return PanelRect{nameX - 1, y - 1, valueX - nameX, rowHeight};
    }
    static PanelRect ValueRect(int y, int valueX, int valueWidth, int rowHeight)
    {
        return PanelRect{valueX - 1, y - 1, valueWidth + 2, rowHeight};
    }

    // The general form.
    AdjacentNameValueFieldBase(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX,
                               int valueWidth, const char* unitText, int nameFont, int valueFont, int rowHeight)
        : Base(page, 0, name, NameRect(nameX, y, valueX, rowHeight), ValueRect(y, valueX, valueWidth, rowHeight), unitText)
    {
        this->SetNameFont(nameFont);
        this->SetValueFont(valueFont);
    }
    // From nameX, with a unit text.
    AdjacentNameValueFieldBase(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX,
                               int valueWidth, const char* unitText)
        : AdjacentNameValueFieldBase(page, name, nameX, y, valueX, valueWidth, unitText, 0, 0, kRowHeight)
    {
    }
    AdjacentNameValueFieldBase(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX,
                               int valueWidth)
        : AdjacentNameValueFieldBase(page, name, nameX, y, valueX, valueWidth, nullptr, 0, 0, kRowHeight)
    {
    }
    // The row form: the name from the left edge (nameX 1).
    AdjacentNameValueFieldBase(PanelScreenPageFieldEdit* page, const char* name, int y, int valueX, int valueWidth)
        : AdjacentNameValueFieldBase(page, name, 1, y, valueX, valueWidth, nullptr, 0, 0, kRowHeight)
    {
    }
};

} // namespace CommonPanel
} // namespace Quorvane
