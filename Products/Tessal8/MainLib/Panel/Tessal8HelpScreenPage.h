#pragma once

#include "Products/Common/MainLib/Panel/HelpScreenPage.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's help page: the common help group with its four product
// pages, whose texts name this panel's controls; the previous and next
// buttons step through the six pages, wrapping.
class Tessal8HelpScreenPage : public CommonPanel::HelpScreenPage {
public:
    Tessal8HelpScreenPage(PanelBase* panel, PanelObjectScreen* screen);

    bool SelectPreviousField() override;
    bool SelectNextField() override;
};

} // namespace Quorvane::Tessal8Panel
