#pragma once

#include "Products/Common/MainLib/Panel/ModKnobsSection.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// The eight mod knobs (83 to 90): the program's assignable macro modifiers,
// or with "Performance Mod Knobs" (switch 82, LED 79) the performance's
// macro modifiers 3 to 10; the switch also opens the matching sub-page of
// the Mod page. A mode change marks the panel state changed.
class Tessal8ModKnobsSection : public CommonPanel::ModKnobsSection {
public:
    static constexpr int kModeInput = 82;
    static constexpr int kModeLed = 79;
    static constexpr int kProgramKnobsSubPage = 4;
    static constexpr int kPerformanceKnobsSubPage = 5;

    explicit Tessal8ModKnobsSection(CommonPanel::FrontPanel* panel) : ModKnobsSection(panel, 8, 83, 3) {}

    void AttachInputs() override { ListenToInput(kModeInput); }
    void SwitchChanged(PanelObjectInput* input, bool pressed) override { HandleKnobModeSwitch(input, pressed); }
    void HandleKnobModeSwitch(PanelObjectInput* input, bool pressed);
    void ToggleKnobMode();

protected:
    void ShowKnobMode() override;
};

} // namespace Quorvane::Tessal8Panel
