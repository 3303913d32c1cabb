/*
 * Declares the adapter through which the main application reaches the panel hardware by the
 * platform's MainAppPanel interface.
 */
#pragma once

#include "platform/MainAppPanel.h"

namespace Quorvane::Tessal8Panel {
// The forward declaration is enough because only a reference is held; the .cpp includes the full
// type.
class Tessal8PanelHardware;
}

namespace Quorvane::Tessal8 {

// The tessaloom's front panel as the main application drives it.
class Tessal8MainAppPanel final : public TovikPi::MainAppPanel {
public:
    explicit Tessal8MainAppPanel(Tessal8Panel::Tessal8PanelHardware& panel) : mPanel(panel) {}

    void Start() override;
    bool IsPowerOffDue() const override;
    void Stop() override;
    void ShowShutdownScreen(bool quick) override;
    bool Flush(int timeoutMs) override;
    void HandleAftertouch(float pressure) override;
    TovikPi::PanelScriptHost* GetScriptHost() override;
    std::vector<std::string> GetLedNames() const override;
    void SetStartupResults(bool ramPassed, bool storagePassed, const TovikPi::McuCheckResults& mcuResults) override;

private:
    // Not owned: the panel has to exist for as long as this adapter is used.
    Tessal8Panel::Tessal8PanelHardware& mPanel;
};

} // namespace Quorvane::Tessal8
