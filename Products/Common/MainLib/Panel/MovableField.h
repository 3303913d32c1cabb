#pragma once

#include "UI/Panel/PanelRect.h"

namespace Quorvane::CommonPanel {

// A name-value field whose row its page moves (a row above it shown or
// hidden): both rectangles take the new top.
template <class Field>
class MovableField : public Field {
public:
    using Field::Field;

    void MoveToRow(int top)
    {
        this->mNameRect.y = top;
        PanelRect value = this->GetValueRect();
        value.y = top;
        this->SetValueRect(value);
    }
    int GetRowTop() const { return this->GetValueRect().y; }
};

} // namespace Quorvane::CommonPanel
