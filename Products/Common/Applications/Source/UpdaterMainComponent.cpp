/*
 * Builds the updater's window content and switches it between the connection panel and the update
 * page. The header takes the top strip; the connection panel and the update page share the same
 * area below it, so visibility decides which one is seen. Connection events arrive through
 * ShowConnected and ShowDisconnected, which pass them to both the base class and the update page.
 * The update page's installing state overrides a disconnection and makes the component report
 * itself busy.
 */
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"

#include <algorithm>

#include "Products/Common/Applications/Source/NamedResources.h"
#include "Products/Common/Applications/Source/RpiBootComponent.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/UpdatePackage.h"

namespace Quorvane::Common {

juce::Image LoadResourceImage(const std::string& resourceName)
{
    int size = 0;
    const char* data = GetNamedResource(resourceName.c_str(), size);
    // An invalid image is the sign of a missing resource; the header tests for it before scaling
    // or drawing.
    if (data == nullptr)
        return {};
    return juce::ImageCache::getFromMemory(data, size);
}

UpdaterMainComponent::HeaderComponent::HeaderComponent(const std::string& logoResourceName)
{
    setName("Header");
    const juce::Image productLogo = LoadResourceImage(logoResourceName);
    // The first of two halvings: a 400 x 200 logo is kept here as 200 x 100, and ProductLogoBox
    // halves it again to 100 x 50.
    if (productLogo.isValid())
        mProductLogo = productLogo.rescaled(productLogo.getWidth() / 2, productLogo.getHeight() / 2);
    mMakerLogo = LoadResourceImage("ZarnLogosmall_png");
}

juce::Rectangle<int> UpdaterMainComponent::HeaderComponent::MakerLogoBox(int height) const
{
    // Centred vertically with integer division: a height of 66 gives y = 16.
    return {8, (height - 33) / 2, 80, 33};
}

juce::Rectangle<int> UpdaterMainComponent::HeaderComponent::ProductLogoBox(int width, int height) const
{
    const int w = mProductLogo.getWidth();
    const int h = mProductLogo.getHeight();
    // Keeps 8 pixels free at the right: for a kept logo of 200 x 100 in a header of 800 x 66 the
    // box is at (692, 8), 100 x 50.
    return {width - w / 2 - 8, (height - h / 2) / 2, w / 2, h / 2};
}

void UpdaterMainComponent::HeaderComponent::paint(juce::Graphics& g)
{
    // Without a stretch flag the image keeps its proportions and is scaled to fit at the box's top
    // left corner.
    const juce::RectanglePlacement placement(juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop);
    if (mMakerLogo.isValid()) {
        const juce::Rectangle<int> box = MakerLogoBox(getHeight());
        g.drawImageWithin(mMakerLogo, box.getX(), box.getY(), box.getWidth(), box.getHeight(), placement);
    }
    if (mProductLogo.isValid()) {
        const juce::Rectangle<int> box = ProductLogoBox(getWidth(), getHeight());
        g.drawImageWithin(mProductLogo, box.getX(), box.getY(), box.getWidth(), box.getHeight(), placement);
    }
}

UpdaterMainComponent::UpdaterMainComponent(ApplicationContext& context, const std::string& logoResourceName,
                                           const std::string& usbBootButtonNames)
    : ClientMainWindowComponentBase(context)
    , mHeader(std::make_unique<HeaderComponent>(logoResourceName))
    , mUpdatePage(std::make_unique<SystemUpdateComponent>(context))
    , mUsbBootPage(std::make_unique<RpiBootComponent>(context))
{
    addAndMakeVisible(*mHeader);
    // Both pages are added hidden, unlike the header; ShowConnected reveals this one.
    addChildComponent(*mUpdatePage);
    mUsbBootPage->SetUsbBootButtonNames(usbBootButtonNames);
    addChildComponent(*mUsbBootPage);
    // Comes last because setSize calls resized, which uses the header and both pages.
    setSize(kWidth, kHeight);
}

// Defined here, where the page types held by the unique_ptr members are complete; the header only
// declares them.
UpdaterMainComponent::~UpdaterMainComponent() = default;

void UpdaterMainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int headerHeight = std::min(h, kHeaderHeight);
    mHeader->setBounds(0, 0, w, headerHeight);
    const int rest = h - headerHeight;
    GetConnectionComponent().setBounds(0, headerHeight, w, rest);
    mUpdatePage->setBounds(0, headerHeight, w, rest);
    // A margin of 50 on each side, cut down when space is short so that no size goes negative. At
    // 800 x 600 the page is at (50, 116), 700 x 434; at a width of 70 the left margin takes 50,
    // the right one the remaining 20, and the page's width is 0.
    const int left = std::min(w, 50);
    const int top = std::min(rest, 50);
    mUsbBootPage->setBounds(left, headerHeight + top, w - left - std::min(w - left, 50),
                            rest - top - std::min(rest - top, 50));
}

void UpdaterMainComponent::ShowConnected()
{
    ClientMainWindowComponentBase::ShowConnected();
    mUpdatePage->setVisible(true);
    mUpdatePage->InstrumentConnected();
}

void UpdaterMainComponent::ShowDisconnected()
{
    // An installing instrument restarts: the page waits for it.
    if (mUpdatePage->GetCurrentState() == SystemUpdateComponent::kInstalling)
        return;
    // Reached in any state but installing; the page learns of the loss before it is hidden.
    mUpdatePage->InstrumentDisconnected();
    mUpdatePage->setVisible(false);
    ClientMainWindowComponentBase::ShowDisconnected();
}

bool UpdaterMainComponent::IsBusy()
{
    return mUpdatePage != nullptr && mUpdatePage->GetCurrentState() == SystemUpdateComponent::kInstalling;
}

} // namespace Quorvane::Common
