#pragma once

#include <vector>

#include "UI/Panel/PanelObjectBindingBase.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane {

// One value of a round-robin button, with the LED that shows it and the
// LED's colour.
struct RoundRobinToggleEntry {
    int value = 0;
    int ledIndex = -1;
    LedColour colour = LedColour::On();
};

// A button that steps a parameter through a table of values (Shift steps
// back in mode 0), each press one undo step; each value's LED is lit while
// the parameter holds it. The position is taken from the parameter only at
// construction: a change from elsewhere lights the right LED, but the next
// press steps from the stored position.
class PanelObjectRoundRobinToggleBinding : public PanelObjectBindingBase {
public:
    // `values` belongs to the section and must outlive the binding.
    PanelObjectRoundRobinToggleBinding(PanelBase* panel, int input, int mode, ServerObject* object,
                                       const std::vector<RoundRobinToggleEntry>* values);

    void SwitchChanged(PanelObjectInput* input, bool pressed) override;

    int GetPosition() const { return mPosition; }

protected:
    void ShowBoundValue() override;
    void Rebuild() override;

private:
    // The position of the parameter's value in the table (0 when absent).
    void TakePosition();

    int mPosition = 0;
    const std::vector<RoundRobinToggleEntry>* mValues;
};

} // namespace Quorvane
