#include "Products/Tessal8/Product/Tessal8MainApp.h"

#include "Products/Common/MainLib/ProductProgramHooks.h"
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

} // namespace Quorvane::Tessal8
