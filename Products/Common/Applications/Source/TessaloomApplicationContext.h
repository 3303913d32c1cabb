#pragma once

#include <memory>

#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Tessal8/MainLib/Panel/ModulationSources/Tessal8ModulationSources.h"

namespace Quorvane::Tessaloom {

// The tessaloom's context: its names, file types and categories, the one
// supported product, and the product client.
class TessaloomApplicationContext : public Common::ApplicationContext {
public:
    static constexpr const char* kProductName = "tessaloom";
    static constexpr const char* kModelCode = "m52730";
    static constexpr const char* kMinimumVersion = "1.0.3";

    // `client` is the connection to instruments; null makes the product
    // client of the client library.
    explicit TessaloomApplicationContext(std::unique_ptr<Common::InstrumentClient> client = nullptr);
    ~TessaloomApplicationContext() override;

    std::string GetProductName() const override { return kProductName; }
    std::string GetProductUuid() const override { return "326e443a-36fb-11e9-b01c-0023dfdf0b87"; }
    std::string GetLogoResourceName() const override { return "TessaloomLogomedium_png"; }
    std::string GetExtensionForType(const std::string& storageTypeName, const std::string& laneName) const override;
    std::vector<std::string> GetTypeExtensions() const override;
    std::vector<std::string> GetRegisteredExtensions() const override;
    std::string GetBundleExtension() const override { return "tlmbundle"; }
    std::string GetBackupExtension() const override { return "tlmbackup"; }
    std::vector<std::string> GetCategoryNames(int dataType, const std::string& laneName) const override;
    // The tessaloom's table of modulation sources, built with the context.
    CommonPanel::ModulationSources* GetModulationSources() override { return &mModulationSources; }

private:
    Tessal8Panel::Tessal8ModulationSources mModulationSources;
};

} // namespace Quorvane::Tessaloom
