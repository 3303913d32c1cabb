#pragma once

// A panel whose product-layer calls (popups, layers, calibration, pages) do
// nothing: the base of the test panels, the fuzz exercise's panel and the
// panel benchmarks.

#include <string>

#include "UI/Panel/PanelBase.h"

namespace Quorvane::Testing {

class QuietPanel : public PanelBase {
public:
    explicit QuietPanel(int panelMode = 0) : PanelBase(panelMode) {}

    void CreatePages() override {}
    void Setup() override {}
    void ResetPageState() override {}
    void ClearPopupLines() override {}
    void AddPopupLine(const std::string&) override {}
    void ShowPopup(int, int, int, int) override {}
    void HidePopup() override {}
    void StartPopupHideTimer(int) override {}
    void SelectLayer(int) override {}
    int GetSelectedLayer() const override { return 0; }
    void ReadCalibration(ZarnProtocolMessage::Tessal8::FrontPanelCalibration&) override {}
    void ApplyCalibration(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration&) override {}
};

} // namespace Quorvane::Testing
