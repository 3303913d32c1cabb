#pragma once

#include <memory>
#include <string>

#include "platform/MainApp.h"
#include "platform/MainAppPanel.h"

namespace Quorvane::Tessal8 {

// The tessaloom's main application: the program entry constructs it and runs
// Main. It has micro-controllers, a 275 MiB sample heap and makes a
// ProductHardware.
class Tessal8MainApp : public TovikPi::MainApp {
public:
    static constexpr int kPcmHeapMegabytes = 275;

    Tessal8MainApp() = default;
    ~Tessal8MainApp() override;

    bool HasMicroControllers() override { return true; }
    int GetPcmHeapMegabytes() override { return kPcmHeapMegabytes; }
    std::unique_ptr<EngineProduct> CreateProduct() override;
    std::unique_ptr<TovikPi::PanelFirmwareVersionChecker>
    CreateFirmwareVersionChecker(const TovikPi::FirmwareVersionTable& expected) override;
    std::string GetFirmwarePrefix() override;
    // The product's own answers (CommonProduct::ProductProgramHooks).
    ProgramProduct* GetProgramProduct(EngineProduct* product) override;
    // The product's front panel (its panel hardware).
    TovikPi::MainAppPanel* GetPanel(EngineProduct* product) override;

private:
    std::unique_ptr<TovikPi::MainAppPanel> mPanel;
};

} // namespace Quorvane::Tessal8
