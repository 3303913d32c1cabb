/*
 * Draws the updater's controls in flat dark colours. One table pairs colour ids with ARGB values;
 * the constructor loads it into the look, and the drawing methods then ask either the look or the
 * component by id, so a component's own colour wins only where the component is asked. Some line
 * colours are constants outside that lookup and cannot be overridden by id. Tooltips are placed
 * from a text layout measured here.
 */
#include "Products/Common/Applications/Source/CommonLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Common {

namespace {

// Values are 0xAARRGGBB. Entry 4 is the only translucent one: black with alpha 0x8a, 138 of 255,
// about 54 per cent opaque. The value of colour 0 is repeated in entries 15 and 19, the popup
// highlight and the slider thumb, so a new accent has to be entered in each of them.
constexpr CommonLookAndFeel::PaletteEntry kPalette[] = {
    {0, 0xff0060d4}, {1, 0xff1c1c1c}, {2, 0xff262626}, {3, 0xff262626}, {4, 0x8a000000}, {5, 0xff555555},
    {6, 0xffffffff}, {7, 0xffd48600}, {8, 0xff2d2d2d}, {9, 0xff555555}, {10, 0xff1b1b1b}, {11, 0xff242424},
    {12, 0xff292929}, {13, 0xff333333}, {14, 0xff393939}, {15, 0xff0060d4}, {16, 0xffa0a0a0}, {17, 0xff555555},
    {18, 0xff555555}, {19, 0xff0060d4}, {20, 0xffa0a0a0}, {21, 0xff505050}, {22, 0xff505050}, {23, 0xff1c1c1c},
    {24, 0xff505050}, {25, 0xffb3b3b3}, {26, 0xff3c9a54}, {27, 0xffb3b3b3}, {28, 0xff686868}, {29, 0xffd9d9d9},
    {30, 0xff00b120}, {31, 0xffdf0505},
    {juce::TextButton::buttonColourId, 0xff333333},
    {juce::TextButton::buttonOnColourId, 0xff555555},
    {juce::TextButton::textColourOffId, 0xffb3b3b3},
    {juce::TextButton::textColourOnId, 0xffffffff},
    {juce::TextEditor::backgroundColourId, 0xff1c1c1c},
    {juce::TextEditor::textColourId, 0xffb3b3b3},
    {juce::TextEditor::highlightColourId, 0xffbbbbbb},
    {juce::TextEditor::highlightedTextColourId, 0xff000000},
    {juce::CaretComponent::caretColourId, 0xffb3b3b3},
    {juce::TextEditor::outlineColourId, 0xff888888},
    {juce::TextEditor::focusedOutlineColourId, 0xffffffff},
    {juce::Label::textColourId, 0xffb3b3b3},
    {juce::ScrollBar::backgroundColourId, 0xff1d1d1d},
    {juce::ScrollBar::thumbColourId, 0xff484848},
    {juce::ScrollBar::trackColourId, 0xff1d1d1d},
    {juce::PopupMenu::textColourId, 0xffb3b3b3},
    {juce::PopupMenu::backgroundColourId, 0xff4a4a4a},
    {juce::PopupMenu::highlightedTextColourId, 0xffffffff},
    {juce::PopupMenu::highlightedBackgroundColourId, 0xff0060d4},
    {juce::ComboBox::textColourId, 0xffb3b3b3},
    {juce::ComboBox::backgroundColourId, 0xff1c1c1c},
    {juce::ComboBox::outlineColourId, 0xffb3b3b3},
    {juce::ComboBox::arrowColourId, 0xffb3b3b3},
    {juce::Slider::backgroundColourId, 0xff1c1c1c},
    {juce::Slider::thumbColourId, 0xff0060d4},
    // Colour 0 with red, green and blue each multiplied by 0.625, truncated.
    {juce::Slider::trackColourId, 0xff003c84},
    {juce::AlertWindow::backgroundColourId, 0xff262626},
    {juce::AlertWindow::textColourId, 0xffb3b3b3},
    {juce::TooltipWindow::backgroundColourId, 0xff1c1c1c},
    {juce::TooltipWindow::textColourId, 0xffb3b3b3},
    {juce::ListBox::backgroundColourId, 0xff1b1b1b},
    {juce::ListBox::textColourId, 0xffb3b3b3},
    {juce::TableHeaderComponent::textColourId, 0xff000000},
    {juce::TableHeaderComponent::backgroundColourId, 0xffa3a3a3},
    {juce::ToggleButton::textColourId, 0xffb3b3b3},
};

// Repeats the value of palette colour 0 as a constant, so a setColour on the look does not reach
// what is drawn with it.
constexpr std::uint32_t kAccent = 0xff0060d4;
constexpr std::uint32_t kOutline = 0xffd48600;
constexpr std::uint32_t kPopupOuterLine = 0xff060606;
constexpr std::uint32_t kPopupInnerLine = 0xff555555;
constexpr std::uint32_t kMenuBarLine = 0xff555555;
constexpr std::uint32_t kMenuBarBand = 0xff262626;
// These two are palette ids, not ARGB values like the constants above; findColour turns 8 into
// 0xff2d2d2d and 9 into 0xff555555.
constexpr int kReadOnlyFillColour = 8;
constexpr int kReadOnlyOutlineColour = 9;

// The tooltip's text as JUCE lays it out: centred, the default typeface bold
// at 13 pixels, at most 400 pixels wide.
juce::TextLayout LayoutTooltipText(const juce::String& text)
{
    juce::AttributedString string;
    string.setJustification(juce::Justification::centred);
    // The black is arbitrary: the layout is only measured, never painted.
    string.append(text, juce::Font(13.0f, juce::Font::bold), juce::Colours::black);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths(string, 400.0f);
    return layout;
}

bool IsReadOnlyOrDisabled(juce::TextEditor& editor)
{
    // JUCE's isEnabled is also false when a parent is disabled, so an editor inside a disabled
    // panel counts here too.
    return editor.isReadOnly() || !editor.isEnabled();
}

} // namespace

std::span<const CommonLookAndFeel::PaletteEntry> CommonLookAndFeel::Palette()
{
    // The table has static storage, so the span stays valid for the whole run.
    return kPalette;
}

CommonLookAndFeel::CommonLookAndFeel()
{
    // The base class constructor has already set its defaults; ids in the table replace them, and
    // ids missing from it keep them.
    for (const PaletteEntry& entry : kPalette)
        setColour(entry.id, juce::Colour(entry.argb));
}

CommonLookAndFeel::ComboBoxLabel::ComboBoxLabel()
    : juce::Label(juce::String(), juce::String())
{
}

void CommonLookAndFeel::ComboBoxLabel::paint(juce::Graphics& g)
{
    // The label's own font is ignored. This one both draws the text and decides the line count
    // below, so the two uses must stay together.
    const juce::Font font(14.0f, juce::Font::plain);
    g.setFont(font);
    g.setColour(findColour(juce::ComboBox::textColourId));
    const juce::Rectangle<int> textArea = getBorderSize().subtractedFrom(getLocalBounds());
    // Whole lines that fit: an area 34 pixels high gives 34 / 14 = 2, and one 10 pixels high gives
    // 0, which is raised to 1.
    const int lines = std::max(1, textArea.getHeight() / static_cast<int>(font.getHeight()));
    g.drawFittedText(getText(), textArea, getJustificationType(), lines, getMinimumHorizontalScale());
}

void CommonLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    // A combo box anywhere below a choice property gets square corners; the others are rounded by
    // 3 pixels.
    const bool inChoiceProperty = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr;
    const float corner = inChoiceProperty ? 0.0f : 3.0f;
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), corner);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    // A one-pixel line is centred on its path, so the half-pixel inset makes it cover whole pixels
    // instead of blurring over two. At width 100 the path runs from 0.5 to 99.5 and fills columns
    // 0 and 99.
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(width - 1, 0)),
                           static_cast<float>(std::max(height - 1, 0)), corner, 1.0f);

    // The arrow is placed from the right edge, not from the button rectangle passed in. A box of
    // 100 by 24 gives the points (73, 10), (78, 15) and (83, 10).
    const float centre = static_cast<float>(height / 2);
    const float right = static_cast<float>(width);
    juce::Path arrow;
    arrow.startNewSubPath(right - 27.0f, centre - 2.0f);
    arrow.lineTo(right - 22.0f, centre + 3.0f);
    arrow.lineTo(right - 17.0f, centre - 2.0f);
    const bool disabled = !box.isEnabled();
    // The constants are bytes, which selects JUCE's 0 to 255 overload of withAlpha; the float
    // overload expects 0 to 1. The alpha of the colour itself is replaced, not scaled.
    g.setColour(box.findColour(juce::ComboBox::arrowColourId).withAlpha(disabled ? kDisabledArrowAlpha : kArrowAlpha));
    g.strokePath(arrow, juce::PathStrokeType(2.0f));
}

juce::Font CommonLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(13.0f, juce::Font::plain);
}

juce::Label* CommonLookAndFeel::createComboBoxTextBox(juce::ComboBox&)
{
    // JUCE's combo box takes ownership of the label, so each call has to return a new one.
    return new ComboBoxLabel();
}

void CommonLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    // Each step goes one pixel further in: a menu of 100 by 50 gets an inner frame of 98 by 48 and
    // a fill of 96 by 46. The max calls keep tiny menus from producing negative sizes.
    g.setColour(juce::Colour(kPopupOuterLine));
    g.drawRect(0, 0, width, height, 1);
    g.setColour(juce::Colour(kPopupInnerLine));
    g.drawRect(1, 1, std::max(width - 2, 0), std::max(height - 2, 0), 1);
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRect(2, 2, std::max(width - 4, 0), std::max(height - 4, 0));
}

juce::Font CommonLookAndFeel::getPopupMenuFont()
{
    return juce::Font(14.0f, juce::Font::plain);
}

void CommonLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool,
                                              juce::MenuBarComponent&)
{
    // The top line takes its row first and the bottom line only what is left. A height of 24 gives
    // lines in rows 0 and 23 with a band of 22 between; a height of 1 gives the top line alone.
    const int top = std::min(height, 1);
    const int bottom = std::min(height - top, 1);
    g.setColour(juce::Colour(kMenuBarLine));
    g.fillRect(0, 0, width, top);
    g.fillRect(0, height - bottom, width, bottom);
    g.setColour(juce::Colour(kMenuBarBand));
    g.fillRect(0, top, width, height - top - bottom);
}

void CommonLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // For a read-only or disabled editor the look is asked, not the editor, so a background colour
    // set on the editor has no effect in that state.
    g.setColour(IsReadOnlyOrDisabled(editor) ? findColour(kReadOnlyFillColour)
                                             : editor.findColour(juce::TextEditor::backgroundColourId));
    g.fillRect(0, 0, width, height);
}

void CommonLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Tested before the focus, so a read-only editor that has the focus keeps its quiet outline.
    if (IsReadOnlyOrDisabled(editor))
        g.setColour(findColour(kReadOnlyOutlineColour));
    else if (editor.hasKeyboardFocus(true))
        g.setColour(editor.findColour(juce::TextEditor::focusedOutlineColourId));
    else
        g.setColour(editor.findColour(juce::TextEditor::outlineColourId));
    g.drawRect(0, 0, width, height, 1);
}

void CommonLookAndFeel::drawStretchableLayoutResizerBar(juce::Graphics& g, int width, int height, bool,
                                                        bool isMouseOver, bool isMouseDragging)
{
    // At rest nothing is painted, and whatever lies behind the bar shows through.
    if (isMouseOver || isMouseDragging) {
        g.setColour(juce::Colour(kAccent));
        g.fillRect(0, 0, width, height);
    }
}

juce::Rectangle<int> CommonLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> mouse,
                                                         juce::Rectangle<int> parentArea)
{
    const juce::TextLayout layout = LayoutTooltipText(tipText);
    // Padding of 14 across and 6 down is added before cutting to whole pixels: text of 120.6 by
    // 15.2 gives a box of 134 by 21.
    const int w = static_cast<int>(layout.getWidth() + 14.0f);
    const int h = static_cast<int>(layout.getHeight() + 6.0f);
    // Moved flush with the right edge when it would pass it: with the edge at 800, the mouse at
    // 750 and a width of 134, x becomes 666.
    const int x = mouse.x + w > parentArea.getRight() ? parentArea.getRight() - w : mouse.x;
    // Normally 16 pixels below the mouse. Near the bottom the place is counted from the parent's
    // edge instead: with the bottom at 600, the mouse at 580 and a height of 21, y is 600 - 21 -
    // 28 = 551.
    const int y = mouse.y + h + 16 > parentArea.getBottom() ? parentArea.getBottom() - h - 28 : mouse.y + 16;
    // Catches what the two tests above leave, such as a box past the left or top edge, and shrinks
    // one larger than the parent.
    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}

void CommonLookAndFeel::DrawComponentOutline(juce::Graphics& g, juce::Component& component)
{
    g.setColour(juce::Colour(kOutline));
    // The line lies inside the bounds, where the child paints too, so over an opaque child it
    // shows only when drawn after it, as from paintOverChildren.
    g.drawRect(component.getBounds(), 1);
}

} // namespace Quorvane::Common
