#pragma once

#include "UI/Panel/PanelObjectBindingBase.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane {

// A button that switches a parameter between its descriptor's minimum
// ("off") and maximum, with an optional LED that shows which.
class PanelObjectToggleBinding : public PanelObjectBindingBase {
public:
    // `ledIndex` -1: no LED. The LED shows the value at once.
    PanelObjectToggleBinding(PanelBase* panel, int input, int mode, ServerObject* object, int ledIndex,
                             const LedColour& onColour = LedColour::On());

    void SwitchChanged(PanelObjectInput* input, bool pressed) override;

    PanelObjectLed* GetLed() const { return mLed; }

protected:
    void ShowBoundValue() override;
    void Rebuild() override;

private:
    const int mLedIndex;
    PanelObjectLed* mLed;
    LedColour mOnColour;
};

} // namespace Quorvane
