#pragma once

#include "Products/Common/MainLib/Panel/LfoSection.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// The voice's four LFOs (modulators 4 to 7): switches 77 to 80 "Filter
// LFO" to "Pan LFO" with LEDs 74 to 77; switch 81 toggles the selected LFO's
// tempo sync (LED 78). A selection marks the panel state changed.
class Tessal8LfoSection : public CommonPanel::LfoSection {
public:
    static constexpr int kTempoSyncInput = 81;
    static constexpr int kTempoSyncLed = 78;

    class Tessal8SelectedLfoListener : public SelectedLfoListener {
    public:
        using SelectedLfoListener::SelectedLfoListener;
        void CreateBindings() override;
    };

    explicit Tessal8LfoSection(CommonPanel::FrontPanel* panel);

    void SelectionChanged() override;
    bool IsTypeAccepted(int type) override { return type == 1; }
    std::string GetLfoName(int index) override;
    void SetIntensityPageTarget(int index) override;
    std::string GetIntensityPath(int index) override;

private:
    Tessal8SelectedLfoListener mListener;
};

} // namespace Quorvane::Tessal8Panel
