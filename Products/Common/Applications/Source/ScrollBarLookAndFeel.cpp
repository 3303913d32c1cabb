/*
 * Paints a scroll bar in three layers, each over the last: background, track, then thumb.
 * ThumbBounds works out the thumb's rectangle for either direction, and drawScrollbar paints no
 * thumb when that rectangle is empty.
 */
#include "Products/Common/Applications/Source/ScrollBarLookAndFeel.h"

#include <algorithm>

namespace Quorvane::Common {

juce::Rectangle<int> ScrollBarLookAndFeel::ThumbBounds(int x, int y, int width, int height, bool vertical,
                                                       int thumbStart, int thumbSize)
{
    // A vertical bar 12 wide with a thumb at 40 of size 50 gives a thumb 6 wide and 44 high,
    // starting at 43. A size of 6 or less gives 0, an empty rectangle.
    if (vertical)
        return {x + 3, thumbStart + 3, std::max(width - 6, 0), std::max(thumbSize - 6, 0)};
    return {thumbStart + 3, y + 3, std::max(thumbSize - 6, 0), std::max(height - 6, 0)};
}

void ScrollBarLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int y, int width,
                                         int height, bool vertical, int thumbStart, int thumbSize, bool isMouseOver,
                                         bool)
{
    g.setColour(scrollBar.findColour(juce::ScrollBar::backgroundColourId));
    g.fillRect(x, y, width, height);
    g.setColour(scrollBar.findColour(juce::ScrollBar::trackColourId));
    g.fillRect(x + 1, y + 1, std::max(width - 2, 0), std::max(height - 2, 0));

    juce::Colour thumb = scrollBar.findColour(juce::ScrollBar::thumbColourId);
    if (isMouseOver) {
        // Moves a channel a fifth of the way to white: 0 becomes 51, 255 stays; alpha is kept.
        const auto lighten = [](juce::uint8 c) { return static_cast<juce::uint8>(255.0f - (255.0f - c) * 0.8f); };
        thumb = juce::Colour(lighten(thumb.getRed()), lighten(thumb.getGreen()), lighten(thumb.getBlue()),
                             thumb.getAlpha());
    }
    const juce::Rectangle<int> bounds = ThumbBounds(x, y, width, height, vertical, thumbStart, thumbSize);
    if (bounds.isEmpty())
        return;
    g.setColour(thumb);
    g.fillRoundedRectangle(bounds.toFloat(), 4.0f);
}

} // namespace Quorvane::Common
