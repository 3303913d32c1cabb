/*
 * Builds the updater's window around a scrolling viewport and ties its place and tooltips to the
 * user settings. The constructor sizes and centres the window, lets a saved state override that,
 * moves the result if its corner lies outside the display's user area, and shows it last. The
 * destructor saves the state first, then detaches the parts before deleting them. The settings may
 * be null: the window then opens centred and shows no tips.
 */
#include "Products/Common/Applications/Source/MainWindow.h"

#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/ScrollBarLookAndFeel.h"

namespace Quorvane::Common {

MainWindow::HidableTooltipWindow::HidableTooltipWindow(juce::Component* parent, ApplicationContext& context)
    : juce::TooltipWindow(parent)
    , mContext(context)
{
}

juce::String MainWindow::HidableTooltipWindow::getTipFor(juce::Component& component)
{
    // Read on each request, so a changed setting takes effect without rebuilding the window; an
    // empty tip shows nothing.
    const juce::PropertiesFile* settings = mContext.GetUserSettings();
    if (settings == nullptr || !settings->getBoolValue(ApplicationContext::kEnableTooltipsKey, false))
        return {};
    return juce::TooltipWindow::getTipFor(component);
}

juce::Rectangle<int> MainWindow::CorrectedBounds(juce::Rectangle<int> bounds, juce::Rectangle<int> userArea,
                                                 juce::BorderSize<int> frame)
{
    // Only the corner is tested, so a window that starts inside and runs past the edge stays as it
    // is. With a user area of 1920 by 1040 at 0,0 and borders of 30 and 5, an 800 by 600 window at
    // -50,-20 becomes 800 by 565 at 0,35.
    if (userArea.contains(bounds.getPosition()))
        return bounds;
    const int borders = frame.getTop() + frame.getBottom();
    return {userArea.getX(), userArea.getY() + borders, bounds.getWidth(), bounds.getHeight() - borders};
}

MainWindow::MainWindow(ApplicationContext& context, const juce::String& title, juce::Component* content,
                       juce::MenuBarModel* menuModel)
    : juce::DocumentWindow(title,
                           juce::LookAndFeel::getDefaultLookAndFeel().findColour(
                               juce::ResizableWindow::backgroundColourId),
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    , mContext(context)
    , mTooltipWindow(this, context)
{
    setUsingNativeTitleBar(true);
    setMenuBar(menuModel);

    mViewport = std::make_unique<juce::Viewport>();
    mViewport->setSize(content->getWidth(), content->getHeight());
    mViewport->setScrollBarsShown(true, true);
    mViewport->setScrollBarThickness(ScrollBarLookAndFeel::kScrollBarWidth);
    mScrollBarLookAndFeel = std::make_unique<ScrollBarLookAndFeel>();
    mScrollBarLookAndFeel->setColour(juce::ScrollBar::backgroundColourId, juce::Colours::black);
    mViewport->getVerticalScrollBar().setLookAndFeel(mScrollBarLookAndFeel.get());
    mViewport->getHorizontalScrollBar().setLookAndFeel(mScrollBarLookAndFeel.get());
    mViewport->setViewedComponent(content, true);

    // The window takes its size from the viewport but does not own it; mViewport does.
    setContentNonOwned(mViewport.get(), true);
    centreWithSize(getWidth(), getHeight());

    if (const juce::PropertiesFile* settings = mContext.GetUserSettings())
        restoreWindowStateFromString(settings->getValue(ApplicationContext::kMainWindowKey));

    const juce::Displays::Display* display =
        juce::Desktop::getInstance().getDisplays().getDisplayForPoint(getPosition());
    if (display != nullptr) {
        // Stays at zero borders when there is no peer or it reports no frame size.
        juce::BorderSize<int> frame;
        if (juce::ComponentPeer* peer = getPeer()) {
            if (const auto size = peer->getFrameSizeIfPresent())
                frame = *size;
        }
        setBounds(CorrectedBounds(getBounds(), display->userArea, frame));
    }

    if (juce::ApplicationCommandManager* commands = mContext.GetCommandManager())
        addKeyListener(commands->getKeyMappings());
    setVisible(true);
}

MainWindow::~MainWindow()
{
    if (juce::PropertiesFile* settings = mContext.GetUserSettings())
        settings->setValue(ApplicationContext::kMainWindowKey, getWindowStateAsString());
    // The scroll bars must let go of the look and feel before it is deleted below.
    mViewport->getVerticalScrollBar().setLookAndFeel(nullptr);
    mViewport->getHorizontalScrollBar().setLookAndFeel(nullptr);
    setMenuBar(nullptr);
    clearContentComponent();
    mScrollBarLookAndFeel.reset();
    mViewport.reset();
}

void MainWindow::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

void MainWindow::closeButtonPressed()
{
    if (juce::JUCEApplicationBase* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

} // namespace Quorvane::Common
