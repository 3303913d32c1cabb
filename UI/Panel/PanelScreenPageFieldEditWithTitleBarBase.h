#pragma once

#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane {

// A field page that draws its own title bar over its fields (a page with a
// title of its own, not a group's sub-page), and whose previous and next
// field wrap around: past the last visible field comes the first, before the
// first the last. `Base` is PanelScreenPageFieldEdit or a page derived from
// it with the same constructor.
template <class Base>
class PanelScreenPageFieldEditWithTitleBarBase : public Base {
public:
    PanelScreenPageFieldEditWithTitleBarBase(PanelBase* panel, PanelObjectScreen* screen, int fieldCount)
        : Base(panel, screen, fieldCount)
    {
    }

    // Under the screen lock, nothing while it is suspended: the title bar,
    // the background below it, then every field in table order.
    void Draw() override
    {
        PanelObjectScreen* screen = this->GetScreen();
        ScreenDrawScope scope(screen);
        if (!scope.Draws())
            return;
        this->DrawTitleBar();
        Base::Draw();
    }
    bool SelectPreviousField() override
    {
        if (!Base::SelectPreviousField())
            this->SelectLastField();
        return true;
    }
    bool SelectNextField() override
    {
        if (!Base::SelectNextField())
            this->SelectFirstField();
        return true;
    }
};

} // namespace Quorvane
