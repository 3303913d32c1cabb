/*
 * Supplies the instrument's parts to the platform's main application: the product, the firmware
 * checker and prefix, and two views of the product found by dynamic_cast, each null when the
 * product is of another kind.
 */
#include "Products/Tessal8/Product/Tessal8MainApp.h"

#include "Products/Common/MainLib/ProductProgramHooks.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelHardware.h"
#include "Products/Tessal8/Product/Tessal8MainAppPanel.h"
#include "Products/Tessal8/Product/Tessal8ProductHardware.h"

namespace Quorvane::Tessal8 {

Tessal8MainApp::~Tessal8MainApp() = default;

std::unique_ptr<EngineProduct> Tessal8MainApp::CreateProduct()
{
    return std::make_unique<ProductHardware>();
}

std::unique_ptr<TovikPi::PanelFirmwareVersionChecker>
Tessal8MainApp::CreateFirmwareVersionChecker(const TovikPi::FirmwareVersionTable& expected)
{
    return TovikPi::CreateFirmwareVersionChecker(expected);
}

std::string Tessal8MainApp::GetFirmwarePrefix()
{
    return ProductHardware::kFirmwarePrefix;
}

ProgramProduct* Tessal8MainApp::GetProgramProduct(EngineProduct* product)
{
    auto* common = dynamic_cast<CommonProduct::Product*>(product);
    return common != nullptr ? common->GetProgramHooks() : nullptr;
}

TovikPi::MainAppPanel* Tessal8MainApp::GetPanel(EngineProduct* product)
{
    auto* common = dynamic_cast<CommonProduct::Product*>(product);
    auto* panel = common != nullptr ? dynamic_cast<Tessal8Panel::Tessal8PanelHardware*>(common->GetFrontPanel()) : nullptr;
    if (panel == nullptr)
        return nullptr;
    // The adapter refers to the panel, which has to outlive it. This object owns the adapter, and
    // a further successful call replaces it, which invalidates the pointer answered before.
    mPanel = std::make_unique<Tessal8MainAppPanel>(*panel);
    return mPanel.get();
}

} // namespace Quorvane::Tessal8
