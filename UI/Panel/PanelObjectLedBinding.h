#pragma once

#include "UI/Panel/PanelObjectBindingBase.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane {

// An LED that shows whether a parameter is off (at its minimum), with no
// input.
class PanelObjectLedBinding : public PanelObjectBindingBase {
public:
    PanelObjectLedBinding(PanelBase* panel, ServerObject* object, int ledIndex,
                          const LedColour& onColour = LedColour::On());

protected:
    void ShowBoundValue() override;

private:
    PanelObjectLed* mLed;
    LedColour mOnColour;
};

} // namespace Quorvane
