#pragma once

#include "UI/Panel/PanelSectionEnables.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// Shift + an effect switch (11 to 14) turns that effect on or off; LEDs 10
// to 13 show which are on. Its effects are the effects section's (the three
// insert effects of the layer's program and the performance's master
// effect).
class EffectsEnableSection : public PanelSectionEnables {
public:
    static constexpr int kCount = 4;
    static constexpr int kFirstInput = 11;
    static constexpr int kFirstLed = 10;
    static constexpr int kMode = 1;

    explicit EffectsEnableSection(FrontPanel* panel);

    Object* GetChildObject(int index) override;
    int GetChildCount() override;

private:
    FrontPanel& mFrontPanel;
};

} // namespace Quorvane::CommonPanel
