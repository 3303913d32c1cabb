/*
 * Flips a parameter between the two ends of its range on each accepted press and shows the result
 * on an optional LED. No on/off state is stored here: SwitchChanged asks the base whether the
 * value is off, and ShowBoundValue passes the LED and its colour to the base.
 */
#include "UI/Panel/PanelObjectToggleBinding.h"

#include "Storage/ServerObject.h"
#include "Storage/ValueDescriptor.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelObjectToggleBinding::PanelObjectToggleBinding(PanelBase* panel, int input, int mode, ServerObject* object,
                                                   int ledIndex, const LedColour& onColour)
    : PanelObjectBindingBase(panel, input, mode, object)
    , mLedIndex(ledIndex)
    , mLed(ledIndex >= 0 ? panel->GetLed(ledIndex) : nullptr)
    , mOnColour(onColour)
{
    // Called here because a virtual call from the base constructor would not reach this override,
    // and mLed and mOnColour must be set first.
    ShowBoundValue();
}

void PanelObjectToggleBinding::Rebuild()
{
    mLed = mLedIndex >= 0 ? mPanel->GetLed(mLedIndex) : nullptr;
    ShowBoundValue();
}

void PanelObjectToggleBinding::SwitchChanged(PanelObjectInput* input, bool pressed)
{
    if (!ModeAllowsEvent()) {
        RefuseEvent();
        return;
    }
    ServerObject* object = GetServerObject();
    // A release does nothing, but it has already passed the mode check above.
    if (!pressed || object == nullptr)
        return;
    const ValueDescriptor* descriptor = object->GetParameterDescriptor();
    SetBoundValue(IsBoundOff() ? descriptor->GetMaximumValue() : descriptor->GetMinimumValue(), false);
}

void PanelObjectToggleBinding::ShowBoundValue()
{
    ShowOffOrOn(mLed, mOnColour);
}

} // namespace Quorvane
