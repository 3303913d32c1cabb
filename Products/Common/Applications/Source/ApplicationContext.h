#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/FileTypeRegistry.h"
#include "Products/Common/Applications/Source/InstrumentClient.h"

namespace Quorvane {
class Clipboard;
}

namespace Quorvane::CommonPanel {
class ModulationSources;
}

namespace Quorvane::Common {

class CommonLookAndFeel;

// One instrument this program serves.
struct SupportedProduct {
    std::string productName;
    std::string modelCode;
    // The oldest instrument system accepted ("major.minor.patch"; empty:
    // any).
    std::string minimumVersion;

    bool operator==(const SupportedProduct&) const = default;
};

// Everything of the program that is the product's or shared by the whole
// program: names and identifiers, the file types of the product's stored
// objects, the user settings, the command and undo managers, the client that
// talks to the instrument and the connection's flags.
//
// Contexts are made and destroyed on the message thread. The number of
// living contexts and the shared look and feel are process-wide; the last
// context to go removes JUCE's default look and feel.
class ApplicationContext {
public:
    // Settings keys.
    static constexpr const char* kMainWindowKey = "MainWindow";
    static constexpr const char* kEnableTooltipsKey = "EnableTooltips";
    static constexpr const char* kLastDeviceAddressKey = "LastDeviceAddress";

    ApplicationContext();
    virtual ~ApplicationContext();
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    // Stores the names, installs the shared look again, makes the undo and
    // command managers and the settings, opens the settings file and
    // registers the product's file types.
    virtual void Initialise(const std::string& applicationName, const std::string& version);

    // "ZARN/" and the product name: the settings file's folder below the
    // user's home.
    virtual std::string GetSettingsFolderName() const;
    virtual CommonPanel::ModulationSources* GetModulationSources() { return nullptr; }
    virtual std::string GetProductName() const = 0;
    // The product's UUID in text form (the null UUID here).
    virtual std::string GetProductUuid() const;
    virtual std::string GetLogoResourceName() const { return {}; }
    virtual std::string GetFurtherText() const { return {}; }
    virtual std::string GetExtensionForType(const std::string& storageTypeName, const std::string& laneName) const;
    virtual std::vector<std::string> GetTypeExtensions() const { return {}; }
    virtual std::vector<std::string> GetRegisteredExtensions() const { return {}; }
    virtual std::string GetBundleExtension() const { return {}; }
    virtual std::string GetBackupExtension() const { return {}; }
    virtual std::vector<std::string> GetCategoryNames(int dataType, const std::string& laneName) const;

    std::vector<SupportedProduct> GetSupportedProducts() const { return mSupportedProducts; }

    // Null before Initialise.
    juce::ApplicationProperties* GetApplicationProperties() const { return mApplicationProperties.get(); }
    juce::PropertiesFile* GetUserSettings() const;
    juce::ApplicationCommandManager* GetCommandManager() const { return mCommandManager.get(); }
    juce::UndoManager* GetUndoManager() const { return mUndoManager.get(); }
    InstrumentClient* GetClient() const { return mClient.get(); }
    // The clipboard over the client library's client; null before
    // Initialise.
    Clipboard* GetClipboard() const { return mClipboard.get(); }

    const std::string& GetApplicationName() const { return mApplicationName; }
    const std::string& GetVersion() const { return mVersion; }
    const std::string& GetSettingsFolder() const { return mSettingsFolder; }

    const std::string& GetConnectedDeviceName() const { return mConnectedDeviceName; }
    void SetConnectedDeviceName(const std::string& name) { mConnectedDeviceName = name; }
    const std::string& GetConnectedDeviceLabel() const { return mConnectedDeviceLabel; }
    void SetConnectedDeviceLabel(const std::string& label) { mConnectedDeviceLabel = label; }

    bool IsBusy() const { return mBusy; }
    void SetBusy(bool busy) { mBusy = busy; }
    bool IsConnected() const { return mConnected; }
    void SetConnected(bool connected) { mConnected = connected; }

    // Where the file types are registered (a recording registry here).
    FileTypeRegistry& GetFileTypeRegistry() { return *mFileTypeRegistry; }
    void SetFileTypeRegistry(std::unique_ptr<FileTypeRegistry> registry);

    // The number of living contexts, and the shared look (null when none).
    static int GetLivingContextCount();
    static CommonLookAndFeel* GetSharedLookAndFeel();
    // The typeface made once from the compiled-in Roboto.
    static juce::Typeface::Ptr GetDefaultTypeface();

protected:
    // Makes `lookAndFeel` the shared look with the default typeface and
    // installs it as JUCE's default.
    static void ShareLookAndFeel(std::unique_ptr<CommonLookAndFeel> lookAndFeel);
    void SetClient(std::unique_ptr<InstrumentClient> client) { mClient = std::move(client); }
    void AddSupportedProduct(SupportedProduct product) { mSupportedProducts.push_back(std::move(product)); }

private:
    void RegisterFileTypes();
    void CheckSettingsFile(const juce::File& file) const;

    std::unique_ptr<juce::ApplicationProperties> mApplicationProperties;
    std::unique_ptr<juce::ApplicationCommandManager> mCommandManager;
    std::unique_ptr<juce::UndoManager> mUndoManager;
    std::unique_ptr<InstrumentClient> mClient;
    std::unique_ptr<Clipboard> mClipboard;
    std::string mApplicationName;
    std::string mVersion;
    std::string mConnectedDeviceName;
    std::string mConnectedDeviceLabel;
    std::vector<SupportedProduct> mSupportedProducts;
    std::string mSettingsFolder;
    bool mBusy = false;
    bool mConnected = false;
    std::unique_ptr<FileTypeRegistry> mFileTypeRegistry;
};

} // namespace Quorvane::Common
