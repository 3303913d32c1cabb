#include "UI/Panel/PanelObjectLedBinding.h"

#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelObjectLedBinding::PanelObjectLedBinding(PanelBase* panel, ServerObject* object, int ledIndex,
                                             const LedColour& onColour)
    : PanelObjectBindingBase(panel, -1, 0, object)
    , mLed(panel->GetLed(ledIndex))
    , mOnColour(onColour)
{
    ShowBoundValue();
}

void PanelObjectLedBinding::ShowBoundValue()
{
    if (mLed != nullptr && GetServerObject() != nullptr)
        mLed->SetColour(0, IsBoundOff() ? LedColour::Off() : mOnColour);
}

} // namespace Quorvane
