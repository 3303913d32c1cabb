#pragma once

#include <memory>
#include <string>

#include "Products/Common/Applications/Source/ClientMainWindowComponentBase.h"

namespace Quorvane::Common {

class RpiBootComponent;
class SystemUpdateComponent;

// The updater's content: the header with the maker's and the product's
// logos, and below it the connection panel, the network update page or the
// USB boot page.
class UpdaterMainComponent : public ClientMainWindowComponentBase {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr int kHeaderHeight = 66;

    // The logos: the product's, drawn at a quarter of its pixel size at the
    // right, and the maker's small logo at the left. No background.
    class HeaderComponent : public juce::Component {
    public:
        explicit HeaderComponent(const std::string& logoResourceName);
        void paint(juce::Graphics& g) override;

        const juce::Image& GetProductLogo() const { return mProductLogo; }
        const juce::Image& GetMakerLogo() const { return mMakerLogo; }
        // Where paint puts the two logos, for a header of `width` x `height`.
        juce::Rectangle<int> MakerLogoBox(int height) const;
        juce::Rectangle<int> ProductLogoBox(int width, int height) const;

    private:
        juce::Image mProductLogo;  // at half its pixel size
        juce::Image mMakerLogo;
    };

    UpdaterMainComponent(ApplicationContext& context, const std::string& logoResourceName,
                         const std::string& usbBootButtonNames);
    ~UpdaterMainComponent() override;

    void resized() override;
    void ShowConnected() override;
    void ShowDisconnected() override;
    bool IsBusy() override;

    HeaderComponent& GetHeader() { return *mHeader; }
    SystemUpdateComponent& GetSystemUpdatePage() { return *mUpdatePage; }
    RpiBootComponent& GetUsbBootPage() { return *mUsbBootPage; }

private:
    std::unique_ptr<HeaderComponent> mHeader;
    std::unique_ptr<SystemUpdateComponent> mUpdatePage;
    std::unique_ptr<RpiBootComponent> mUsbBootPage;
};

// An embedded image through JUCE's image cache (keyed by the data's
// address, so each is decoded once); an invalid image when the resource is
// missing.
juce::Image LoadResourceImage(const std::string& resourceName);

} // namespace Quorvane::Common
