/*
 * Checks the updater's two JUCE look-and-feel classes by drawing into in-memory images and reading
 * back single pixels, and by comparing the rectangles they compute for tooltips and scroll bar
 * thumbs. The fixture starts a display, then JUCE, then the common look, and takes the last two
 * down in reverse. Drawing methods are called directly with sizes and components, so no window is
 * opened. Expected pixels are mostly palette colours, so a palette change can also fail the
 * drawing tests.
 */
#include "Products/Common/Applications/Source/CommonLookAndFeel.h"
#include "Products/Common/Applications/Source/ScrollBarLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "TestSupport/Updater/TestDisplay.h"

namespace Quorvane::Common {
namespace {

// Components ask JUCE's desktop for its displays, which connects to the X
// server: the test's own, never one that another test may take down.
class LookAndFeelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUORVANE_START_TEST_DISPLAY(mDisplay);
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        mLook = std::make_unique<CommonLookAndFeel>();
    }
    // The look goes while JUCE is still up; the display outlives both because it is the first
    // member and so is destroyed last.
    void TearDown() override
    {
        mLook.reset();
        mJuce.reset();
    }

    TestSupport::TestDisplay mDisplay;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
    std::unique_ptr<CommonLookAndFeel> mLook;

    // The image starts fully transparent, so a pixel that reads 0 was not drawn on.
    static juce::Image Canvas(int width, int height)
    {
        return juce::Image(juce::Image::ARGB, width, height, true);
    }
    static std::uint32_t Pixel(const juce::Image& image, int x, int y) { return image.getPixelAt(x, y).getARGB(); }
};

TEST_F(LookAndFeelTest, ThePalette)
{
    // Own slots 0 to 31, then JUCE's colour ids by number.
    const std::pair<int, std::uint32_t> table[] = {
        {0, 0xff0060d4},         {1, 0xff1c1c1c},         {4, 0x8a000000},         {7, 0xffd48600},
        {8, 0xff2d2d2d},         {9, 0xff555555},         {26, 0xff3c9a54},        {29, 0xffd9d9d9},
        {30, 0xff00b120},        {31, 0xffdf0505},        {0x1000100, 0xff333333}, {0x1000101, 0xff555555},
        {0x1000102, 0xffb3b3b3}, {0x1000103, 0xffffffff}, {0x1000200, 0xff1c1c1c}, {0x1000201, 0xffb3b3b3},
        {0x1000202, 0xffbbbbbb}, {0x1000203, 0xff000000}, {0x1000204, 0xffb3b3b3}, {0x1000205, 0xff888888},
        {0x1000206, 0xffffffff}, {0x1000281, 0xffb3b3b3}, {0x1000300, 0xff1d1d1d}, {0x1000400, 0xff484848},
        {0x1000401, 0xff1d1d1d}, {0x1000600, 0xffb3b3b3}, {0x1000700, 0xff4a4a4a}, {0x1000800, 0xffffffff},
        {0x1000900, 0xff0060d4}, {0x1000a00, 0xffb3b3b3}, {0x1000b00, 0xff1c1c1c}, {0x1000c00, 0xffb3b3b3},
        {0x1000e00, 0xffb3b3b3}, {0x1001200, 0xff1c1c1c}, {0x1001300, 0xff0060d4}, {0x1001310, 0xff003c84},
        {0x1001800, 0xff262626}, {0x1001810, 0xffb3b3b3}, {0x1001b00, 0xff1c1c1c}, {0x1001c00, 0xffb3b3b3},
        {0x1002800, 0xff1b1b1b}, {0x1002820, 0xffb3b3b3}, {0x1003800, 0xff000000}, {0x1003810, 0xffa3a3a3},
        {0x1006501, 0xffb3b3b3},
    };
    for (const auto& [id, argb] : table) {
        // Checked first because findColour falls back to a default for an unknown id, which would
        // hide a missing entry.
        ASSERT_TRUE(mLook->isColourSpecified(id)) << std::hex << id;
        EXPECT_EQ(mLook->findColour(id).getARGB(), argb) << std::hex << id;
    }
    // 32 own slots plus 35 JUCE ids. The table above holds all 35 ids but only ten of the slots,
    // so adding a colour means changing this sum.
    EXPECT_EQ(CommonLookAndFeel::Palette().size(), 32u + 35u);
    // The slider track is colour 0 with each channel times 0.625, truncated.
    const juce::Colour accent = mLook->findColour(0);
    // With the accent 0xff0060d4: 0x60 is 96 and gives 60 (0x3c), 0xd4 is 212 and gives 132.5, cut
    // to 132 (0x84). That is the 0xff003c84 listed for this id.
    EXPECT_EQ(mLook->findColour(juce::Slider::trackColourId),
              juce::Colour(static_cast<juce::uint8>(accent.getRed() * 0.625),
                           static_cast<juce::uint8>(accent.getGreen() * 0.625),
                           static_cast<juce::uint8>(accent.getBlue() * 0.625)));
}

TEST_F(LookAndFeelTest, ComboBoxCornersAndArrow)
{
    juce::ComboBox outside;
    outside.setLookAndFeel(mLook.get());
    // A box inside a property component is drawn with square corners, a free-standing one with
    // rounded corners. The property component creates its box itself, so it is looked up among the
    // children.
    juce::ChoicePropertyComponent property(juce::Value(), "Choice", {"a"}, {juce::var(1)});
    juce::ComboBox* inside = nullptr;
    for (int i = 0; inside == nullptr && i < property.getNumChildComponents(); ++i)
        inside = dynamic_cast<juce::ComboBox*>(property.getChildComponent(i));
    ASSERT_NE(inside, nullptr);

    const auto draw = [&](juce::ComboBox& box) {
        juce::Image image = Canvas(120, 24);
        juce::Graphics g(image);
        mLook->drawComboBox(g, 120, 24, false, 0, 0, 120, 24, box);
        return image;
    };
    // Radius 3 leaves the very corner (almost) clear; square corners fill it.
    EXPECT_LT(draw(outside).getPixelAt(0, 0).getAlpha(), 128);
    EXPECT_EQ(draw(*inside).getPixelAt(0, 0).getAlpha(), 255);

    // The arrow's middle at (W - 22, H / 2 + 3 - 1): bright at alpha 0.9,
    // dim at 0.2 when disabled.
    const juce::Colour enabled = draw(outside).getPixelAt(120 - 22, 12 + 2);
    outside.setEnabled(false);
    const juce::Colour disabled = draw(outside).getPixelAt(120 - 22, 12 + 2);
    EXPECT_GT(enabled.getRed(), 0x90);
    EXPECT_LT(disabled.getRed(), 0x50);
    // Even the dim arrow must stay brighter than the box's background of 0x1c.
    EXPECT_GT(disabled.getRed(), 0x1c);
    // The same alphas as bytes: 0.9 * 255 is 229.5, rounded to 230, and 0.2 * 255 is 51.
    EXPECT_EQ(CommonLookAndFeel::kArrowAlpha, 230);
    EXPECT_EQ(CommonLookAndFeel::kDisabledArrowAlpha, 51);
    outside.setLookAndFeel(nullptr);

    EXPECT_EQ(mLook->getComboBoxFont(outside).getHeight(), 13.0f);
    // The caller owns the label that createComboBoxTextBox returns, so it is held in a unique_ptr.
    std::unique_ptr<juce::Label> label(mLook->createComboBoxTextBox(outside));
    EXPECT_NE(dynamic_cast<CommonLookAndFeel::ComboBoxLabel*>(label.get()), nullptr);
}

TEST_F(LookAndFeelTest, PopupMenuAndMenuBarBands)
{
    juce::Image popup = Canvas(50, 40);
    {
        juce::Graphics g(popup);
        mLook->drawPopupMenuBackground(g, 50, 40);
    }
    // The frame is two rings of one pixel each, dark outside and lighter inside, and the fill
    // starts at 2. In a 50 by 40 menu the fill therefore ends at (47, 37).
    EXPECT_EQ(Pixel(popup, 0, 0), 0xff060606u);
    EXPECT_EQ(Pixel(popup, 49, 39), 0xff060606u);
    EXPECT_EQ(Pixel(popup, 1, 1), 0xff555555u);
    EXPECT_EQ(Pixel(popup, 2, 2), 0xff4a4a4au);
    EXPECT_EQ(Pixel(popup, 47, 37), 0xff4a4a4au);
    // Smaller than the frame: nothing negative, nothing drawn outside.
    juce::Image tiny = Canvas(3, 3);
    {
        juce::Graphics g(tiny);
        mLook->drawPopupMenuBackground(g, 3, 3);
    }
    // At 3 by 3 the two rings use up the whole area: (1, 1) belongs to the inner ring and no room
    // is left for the fill.
    EXPECT_EQ(Pixel(tiny, 1, 1), 0xff555555u);

    juce::MenuBarComponent bar;
    juce::Image band = Canvas(50, 20);
    {
        juce::Graphics g(band);
        mLook->drawMenuBarBackground(g, 50, 20, false, bar);
    }
    EXPECT_EQ(Pixel(band, 10, 0), 0xff555555u);
    EXPECT_EQ(Pixel(band, 10, 19), 0xff555555u);
    EXPECT_EQ(Pixel(band, 10, 10), 0xff262626u);
    juce::Image line = Canvas(50, 1);
    {
        juce::Graphics g(line);
        mLook->drawMenuBarBackground(g, 50, 1, false, bar);
    }
    // In a bar one pixel high the top and bottom lines fall on the same row, and the line colour
    // wins over the fill.
    EXPECT_EQ(Pixel(line, 10, 0), 0xff555555u);
}

TEST_F(LookAndFeelTest, TextEditorsAndResizerBars)
{
    juce::TextEditor editor;
    editor.setLookAndFeel(mLook.get());
    // Background and outline go into one image in the order they are painted, so the edge pixel
    // shows the outline over the fill.
    const auto fill = [&] {
        juce::Image image = Canvas(30, 20);
        juce::Graphics g(image);
        mLook->fillTextEditorBackground(g, 30, 20, editor);
        mLook->drawTextEditorOutline(g, 30, 20, editor);
        return image;
    };
    juce::Image normal = fill();
    EXPECT_EQ(Pixel(normal, 10, 10), 0xff1c1c1cu);
    EXPECT_EQ(Pixel(normal, 0, 10), 0xff888888u);
    // Read-only changes both colours: the fill gets lighter and the outline darker.
    editor.setReadOnly(true);
    juce::Image readOnly = fill();
    EXPECT_EQ(Pixel(readOnly, 10, 10), 0xff2d2d2du);
    EXPECT_EQ(Pixel(readOnly, 0, 10), 0xff555555u);
    editor.setLookAndFeel(nullptr);

    for (const bool over : {false, true}) {
        juce::Image bar = Canvas(6, 30);
        juce::Graphics g(bar);
        mLook->drawStretchableLayoutResizerBar(g, 6, 30, true, over, false);
        // The bar is painted in the accent colour under the mouse and is otherwise left
        // transparent.
        EXPECT_EQ(Pixel(bar, 3, 10), over ? 0xff0060d4u : 0u);
    }

    juce::Component child;
    child.setBounds(5, 6, 10, 8);
    juce::Image outline = Canvas(30, 30);
    {
        juce::Graphics g(outline);
        mLook->DrawComponentOutline(g, child);
    }
    EXPECT_EQ(Pixel(outline, 5, 6), 0xffd48600u);
    // The last pixel inside the child's bounds: 5 + 10 - 1 is 14 and 6 + 8 - 1 is 13. The outline
    // lies within the bounds, in the parent's coordinates.
    EXPECT_EQ(Pixel(outline, 14, 13), 0xffd48600u);
    EXPECT_EQ(Pixel(outline, 10, 10), 0u);
}

TEST_F(LookAndFeelTest, TooltipsStayInsideTheParentArea)
{
    const juce::Rectangle<int> area(0, 0, 800, 600);
    const juce::Rectangle<int> middle = mLook->getTooltipBounds("A tip", {300, 200}, area);
    // With room to spare, the tip starts at the pointer's x and 16 pixels below it.
    EXPECT_EQ(middle.getPosition(), juce::Point<int>(300, 216));
    const int w = middle.getWidth();
    const int h = middle.getHeight();
    EXPECT_GT(w, 14);
    EXPECT_GT(h, 6);

    const juce::Rectangle<int> corner = mLook->getTooltipBounds("A tip", {795, 595}, area);
    // With no room below, the tip ends 28 pixels above the area's bottom; on the right it is
    // pushed back to the edge.
    EXPECT_EQ(corner, juce::Rectangle<int>(800 - w, 600 - h - 28, w, h));
    // Only x has to give way here, so y is still 100 + 16.
    const juce::Rectangle<int> right = mLook->getTooltipBounds("A tip", {799, 100}, area);
    EXPECT_EQ(right.getRight(), 800);
    EXPECT_EQ(right.getY(), 116);

    // A tip wider than the area is cut to it.
    const juce::Rectangle<int> small(0, 0, 40, 20);
    const juce::Rectangle<int> clipped = mLook->getTooltipBounds("A rather long tip text", {30, 15}, small);
    EXPECT_TRUE(small.contains(clipped)) << clipped.toString();
}

TEST_F(LookAndFeelTest, ScrollBarsNarrowerThanTheirInsetsDrawNoThumb)
{
    // The thumb is inset by 3 on each side: a bar 12 wide leaves 6, and a thumb at 10 of length 40
    // becomes 13 and 34.
    EXPECT_EQ(ScrollBarLookAndFeel::ThumbBounds(0, 0, 12, 100, true, 10, 40), juce::Rectangle<int>(3, 13, 6, 34));
    EXPECT_EQ(ScrollBarLookAndFeel::ThumbBounds(0, 0, 100, 12, false, 10, 40), juce::Rectangle<int>(13, 3, 34, 6));
    // 4 - 6 would be negative, so the width stops at 0; the same holds below for a thumb length of
    // 5.
    EXPECT_EQ(ScrollBarLookAndFeel::ThumbBounds(0, 0, 4, 100, true, 10, 40).getWidth(), 0);
    EXPECT_EQ(ScrollBarLookAndFeel::ThumbBounds(0, 0, 100, 12, false, 10, 5).getWidth(), 0);

    ScrollBarLookAndFeel look;
    juce::ScrollBar bar(true);
    bar.setLookAndFeel(&look);
    bar.setColour(juce::ScrollBar::backgroundColourId, juce::Colours::black);
    // Only the bar's width varies. The canvas stays 12 wide, so the same pixels can be read for a
    // narrow bar.
    const auto draw = [&](int width, bool over) {
        juce::Image image = Canvas(12, 100);
        juce::Graphics g(image);
        look.drawScrollbar(g, bar, 0, 0, width, 100, true, 10, 40, over, false);
        return image;
    };
    juce::Image normal = draw(12, false);
    // Column 0 shows the bar's background, column 1 the track, and (6, 30) lies in the thumb.
    EXPECT_EQ(Pixel(normal, 0, 50), 0xff000000u);
    EXPECT_EQ(Pixel(normal, 1, 5), 0xff1d1d1du);
    EXPECT_EQ(Pixel(normal, 6, 30), 0xff484848u);
    // Under the mouse each channel becomes 255 - (255 - c) * 0.8.
    const std::uint8_t lit = static_cast<std::uint8_t>(255 - (255 - 0x48) * 0.8f);
    EXPECT_EQ(draw(12, true).getPixelAt(6, 30), juce::Colour(lit, lit, lit));
    juce::Image narrow = draw(5, false);
    // Walks the whole middle column, since a thumb drawn at any height would be wrong for a bar of
    // width 5.
    for (int y = 0; y < 100; ++y)
        EXPECT_NE(Pixel(narrow, 2, y), 0xff484848u) << y;
    EXPECT_EQ(look.getDefaultScrollbarWidth(), 12);
    bar.setLookAndFeel(nullptr);
}

} // namespace
} // namespace Quorvane::Common
