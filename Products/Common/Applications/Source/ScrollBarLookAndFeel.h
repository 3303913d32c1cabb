#pragma once

#include "Products/Common/Applications/Source/CommonLookAndFeel.h"

namespace Quorvane::Common {

// The look of the main window's scroll bars: 12 pixels thick, a track inset
// by one pixel, a rounded thumb inset by three that lightens under the mouse.
class ScrollBarLookAndFeel : public CommonLookAndFeel {
public:
    static constexpr int kScrollBarWidth = 12;

    int getDefaultScrollbarWidth() override { return kScrollBarWidth; }
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;

    // The thumb's rectangle for a bar's area, thumb start and size; never a
    // negative size.
    static juce::Rectangle<int> ThumbBounds(int x, int y, int width, int height, bool vertical, int thumbStart,
                                            int thumbSize);
};

} // namespace Quorvane::Common
