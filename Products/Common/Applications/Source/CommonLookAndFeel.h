#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>
#include <span>

namespace Quorvane::Common {

// The dark look shared by every window of the updater: LookAndFeel_V4 with
// the maker's palette and its own combo boxes, popup menus, menu bar, text
// editors, resizer bars and tooltips. The default typeface is set by the
// application context (Roboto, compiled in).
class CommonLookAndFeel : public juce::LookAndFeel_V4 {
public:
    // One colour of the palette: own ids 0 to 31 are the look's own slots,
    // read by the program's components; the others are JUCE's colour ids.
    struct PaletteEntry {
        int id;
        std::uint32_t argb;
    };
    static std::span<const PaletteEntry> Palette();

    // The colour the combo box's arrow takes its alpha from (0.9, or 0.2
    // when disabled), as a byte.
    static constexpr std::uint8_t kArrowAlpha = 230;
    static constexpr std::uint8_t kDisabledArrowAlpha = 51;

    // The text box inside every combo box.
    class ComboBoxLabel : public juce::Label {
    public:
        ComboBoxLabel();
        void paint(juce::Graphics& g) override;
    };

    CommonLookAndFeel();

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox& box) override;

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& menuBar) override;

    void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    void drawStretchableLayoutResizerBar(juce::Graphics& g, int width, int height, bool isVerticalBar,
                                         bool isMouseOver, bool isMouseDragging) override;

    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;

    // A one-pixel rectangle in 0xffd48600 around the component's bounds in its
    // parent (for a parent that outlines a child).
    virtual void DrawComponentOutline(juce::Graphics& g, juce::Component& component);
    // True: the look is the updater's own.
    virtual bool IsCommonLook() const { return true; }
};

} // namespace Quorvane::Common
