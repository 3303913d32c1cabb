/*
 * Lays out and paints the About content and opens a dialog around it. The constructor loads the
 * logo and fills both labels; ShowAboutDialog then sets the fixed size, which triggers the layout
 * when it changes, and launches the window. The dialog only borrows the component, so the caller
 * must keep it alive until the dialog has closed.
 */
#include "Products/Common/Applications/Source/AboutComponent.h"

#include <algorithm>

#include "Products/Common/Applications/Source/UpdaterMainComponent.h"

namespace Quorvane::Common {

AboutComponent::AboutComponent(const std::string& logoResourceName, const std::string& version)
    : mLogo(LoadResourceImage(logoResourceName))
    , mNoticeLabel("Notice", kNotice)
    , mVersionLabel("Version", "Version: " + juce::String::fromUTF8(version.c_str()))
{
    mNoticeLabel.setJustificationType(juce::Justification::left);
    addAndMakeVisible(mNoticeLabel);
    mVersionLabel.setJustificationType(juce::Justification::right);
    addAndMakeVisible(mVersionLabel);
}

// Half the image's size, centred: a 400 x 200 logo in a 600 x 400 component gives 200 x 100 at
// (200, 150).
juce::Rectangle<int> AboutComponent::LogoBox(int width, int height) const
{
    const int w = mLogo.getWidth();
    const int h = mLogo.getHeight();
    return {(width - w / 2) / 2, (height - h / 2) / 2, w / 2, h / 2};
}

void AboutComponent::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4c4c4c), 0.0f, 0.0f, juce::Colour(0xff1f1f1f), w, h,
                                           false));
    g.fillAll();
    if (mLogo.isValid()) {
        const juce::Rectangle<int> box = LogoBox(getWidth(), getHeight());
        g.drawImageWithin(mLogo, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                          juce::RectanglePlacement(juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop));
    }
}

void AboutComponent::resized()
{
    // Ten pixels stay free on each side. At 600 x 400 both labels are 290 wide and 20 high at y
    // 370, starting at x 10 and x 300. For a component smaller than 20 pixels the sizes stop at 0
    // instead of going negative.
    const int width = std::max(getWidth() - 20, 0);
    const int height = std::max(getHeight() - 20, 0);
    const int line = std::min(height, 20);
    const int half = std::min(width, static_cast<int>(width * 0.5));
    mNoticeLabel.setBounds(10, height - line + 10, half, line);
    mVersionLabel.setBounds(half + 10, height - line + 10, width - half, line);
}

void ShowAboutDialog(AboutComponent& content, const std::string& applicationName)
{
    content.setSize(AboutComponent::kWidth, AboutComponent::kHeight);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "About " + juce::String::fromUTF8(applicationName.c_str());
    options.dialogBackgroundColour = juce::Colour(0xff262626);
    options.content.setNonOwned(&content);
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.launchAsync();
}

} // namespace Quorvane::Common
