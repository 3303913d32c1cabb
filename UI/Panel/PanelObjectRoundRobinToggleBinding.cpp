/*
 * Steps a parameter through a list of values with one switch and lights the LED of the entry that
 * matches. A press moves mPosition and writes that entry's value; the LEDs follow the bound value,
 * not the position. The list belongs to the caller and must outlive the binding.
 */
#include "UI/Panel/PanelObjectRoundRobinToggleBinding.h"

#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelObjectRoundRobinToggleBinding::PanelObjectRoundRobinToggleBinding(PanelBase* panel, int input, int mode,
                                                                       ServerObject* object,
                                                                       const std::vector<RoundRobinToggleEntry>* values)
    : PanelObjectBindingBase(panel, input, mode, object)
    , mValues(values)
{
    ShowBoundValue();
    TakePosition();
}

void PanelObjectRoundRobinToggleBinding::TakePosition()
{
    // A value that is not in the list counts as entry 0, so the next forward press picks entry 1.
    mPosition = 0;
    const int current = GetBoundInt();
    for (std::size_t i = 0; mValues != nullptr && i < mValues->size(); ++i) {
        if ((*mValues)[i].value == current) {
            mPosition = static_cast<int>(i);
            break;
        }
    }
}

void PanelObjectRoundRobinToggleBinding::Rebuild()
{
    ShowBoundValue();
    TakePosition();
}

void PanelObjectRoundRobinToggleBinding::SwitchChanged(PanelObjectInput* input, bool pressed)
{
    if (!ModeAllowsEvent()) {
        RefuseEvent();
        return;
    }
    if (!pressed || mValues == nullptr || mValues->empty() || GetServerObject() == nullptr)
        return;
    // Shift steps backwards in mode 0 only; mode 1 needs Shift for the press to act at all.
    const int step = GetMode() == 0 && mPanel->IsShifted() ? -1 : 1;
    const int count = static_cast<int>(mValues->size());
    mPosition += step;
    // Wraps at both ends: with three entries, 2 goes forward to 0, and 0 goes back to 2.
    if (mPosition >= count)
        mPosition = 0;
    else if (mPosition < 0)
        mPosition = count - 1;
    SetBoundValue(ParameterValue((*mValues)[static_cast<std::size_t>(mPosition)].value), true);
}

void PanelObjectRoundRobinToggleBinding::ShowBoundValue()
{
    if (mValues == nullptr || GetServerObject() == nullptr)
        return;
    const int current = GetBoundInt();
    for (const RoundRobinToggleEntry& entry : *mValues) {
        if (PanelObjectLed* led = mPanel->GetLed(entry.ledIndex))
            led->SetColour(0, entry.value == current ? entry.colour : LedColour::Off());
    }
}

} // namespace Quorvane
