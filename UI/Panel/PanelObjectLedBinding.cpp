/*
 * Shows a parameter on an LED, using the binding base with input index -1.
 */
#include "UI/Panel/PanelObjectLedBinding.h"

#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelObjectLedBinding::PanelObjectLedBinding(PanelBase* panel, ServerObject* object, int ledIndex,
                                             const LedColour& onColour)
    : PanelObjectBindingBase(panel, -1, 0, object)
    , mLed(panel->GetLed(ledIndex))
    , mOnColour(onColour)
{
    // Called here because the base constructor cannot reach this override.
    ShowBoundValue();
}

void PanelObjectLedBinding::ShowBoundValue()
{
    ShowOffOrOn(mLed, mOnColour);
}

} // namespace Quorvane
