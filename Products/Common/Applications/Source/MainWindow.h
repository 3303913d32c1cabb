#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace Quorvane::Common {

class ApplicationContext;
class ScrollBarLookAndFeel;

// The updater's one window: the content in a viewport that scrolls when the
// window is smaller, the menu bar, tooltips when the settings allow them,
// and the window's place kept in the settings under "MainWindow".
class MainWindow : public juce::DocumentWindow {
public:
    // Tooltips only when the settings' "EnableTooltips" is true.
    class HidableTooltipWindow : public juce::TooltipWindow {
    public:
        HidableTooltipWindow(juce::Component* parent, ApplicationContext& context);
        juce::String getTipFor(juce::Component& component) override;

    private:
        ApplicationContext& mContext;
    };

    // Builds the window around `content` (which the viewport owns from now
    // on) and shows it.
    MainWindow(ApplicationContext& context, const juce::String& title, juce::Component* content,
               juce::MenuBarModel* menuModel);
    ~MainWindow() override;

    void paint(juce::Graphics& g) override;
    void closeButtonPressed() override;

    juce::Viewport& GetViewport() { return *mViewport; }
    HidableTooltipWindow& GetTooltipWindow() { return mTooltipWindow; }

    // Where a window at `bounds` goes when its top-left corner lies outside
    // `userArea` (the user area of the display found for that corner): to
    // the area's left edge and its top plus the frame's top and bottom
    // borders, shorter by those borders. Otherwise `bounds`.
    static juce::Rectangle<int> CorrectedBounds(juce::Rectangle<int> bounds, juce::Rectangle<int> userArea,
                                                juce::BorderSize<int> frame);

private:
    ApplicationContext& mContext;
    HidableTooltipWindow mTooltipWindow;
    std::unique_ptr<juce::Viewport> mViewport;
    std::unique_ptr<ScrollBarLookAndFeel> mScrollBarLookAndFeel;
};

} // namespace Quorvane::Common
