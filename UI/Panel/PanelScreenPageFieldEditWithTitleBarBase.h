#pragma once

#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane {

// A field page with a title bar of its own (11 pixels unless set), whose
// previous and next field operations wrap around: from the last field the
// next is the first, from the first the previous is the last.
template <class Base>
class PanelScreenPageFieldEditWithTitleBarBase : public Base {
public:
    static constexpr int kTitleBarHeight = 11;

    PanelScreenPageFieldEditWithTitleBarBase(PanelBase* panel, PanelObjectScreen* screen, int fieldCount)
        : Base(panel, screen, fieldCount)
    {
        this->SetTitleBar(kTitleBarHeight, 0, 0);
    }

    void Draw() override
    {
        ScreenDrawScope scope(this->GetScreen());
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
