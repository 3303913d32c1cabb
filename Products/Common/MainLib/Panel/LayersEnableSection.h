#pragma once

#include "UI/Panel/PanelSectionEnables.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// Shift + a layer switch turns that layer on or off; Enter + a layer switch
// plays it alone (one "Solo Layer" undo step).
class LayersEnableSection : public PanelSectionEnables {
public:
    LayersEnableSection(FrontPanel* panel, int count, int firstInput, int firstLed, int mode);

    void HandleEnableSwitch(PanelObjectInput* input, bool pressed) override;

private:
    const int mFirstInput;
};

} // namespace Quorvane::CommonPanel
