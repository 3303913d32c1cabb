#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Quorvane::TovikPi {

// A rectangle of the screen: top-left corner and size in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenRect&) const = default;
};

// Encoders of the screen commands (McuProtocol.h, "Screen commands"): each
// appends one framed 0x89 message to `out` for one drawing operation and
// returns true, or appends nothing and returns false when the operation would
// not show (outside the screen, empty, no text) or names a layer or colour
// the screen does not have. Coordinates are clipped to the 128 x 64 screen,
// texts mapped to glyph codes (ScreenGlyphs) and cut to 36 glyphs, so every
// argument byte is a 7-bit value. Keeping which draw layer, colour and font
// the screen was last sent is the caller's.
namespace ScreenCommands {

bool AppendColour(std::vector<std::uint8_t>& out, int colour);
bool AppendFont(std::vector<std::uint8_t>& out, int font);
bool AppendDrawLayer(std::vector<std::uint8_t>& out, int layer);
bool AppendShowLayer(std::vector<std::uint8_t>& out, int layer);
bool AppendHideLayer(std::vector<std::uint8_t>& out, int layer);
// The window of the draw layer; a window off the screen is sent empty.
bool AppendLayerWindow(std::vector<std::uint8_t>& out, const ScreenRect& window);
bool AppendClear(std::vector<std::uint8_t>& out);
bool AppendPixel(std::vector<std::uint8_t>& out, int x, int y);
bool AppendInvertPixel(std::vector<std::uint8_t>& out, int x, int y);
// A line from (x0, y0) to (x1, y1), both ends included, clipped to its part
// on the screen (a dotted line keeps the phase of its dots). Pattern 0 solid,
// any other value dotted.
bool AppendLine(std::vector<std::uint8_t>& out, int x0, int y0, int x1, int y1, int pattern);
// An ellipse in its bounding box; sent only when the box lies on the screen.
bool AppendEllipse(std::vector<std::uint8_t>& out, const ScreenRect& box, bool filled);
// A rectangle, filled or framed; `invert` flips its pixels instead of
// drawing the colour. A framed rectangle partly off the screen leaves out the
// edges that lie off it.
bool AppendRectangle(std::vector<std::uint8_t>& out, const ScreenRect& rect, bool filled, bool invert);
// Bitmap `index` with its top left at (x, y); sent when (x, y) is on the
// screen.
bool AppendBitmap(std::vector<std::uint8_t>& out, int index, int x, int y);
// Text with the top left of its first glyph cell at (x, y); sent when (x, y)
// is on the screen and the text is not empty.
bool AppendText(std::vector<std::uint8_t>& out, int x, int y, std::string_view text);
// Text aligned in a rectangle (alignment: horizontal 0 left, 1 right,
// 2 centre, plus 4 centred or 8 bottom vertically). `clearFirst` darkens the
// rectangle first, `inverted` lights it and draws the text dark, `clip` keeps
// the text inside it. The rectangle is clipped to the screen.
bool AppendTextInRect(std::vector<std::uint8_t>& out, std::string_view text, const ScreenRect& rect, int alignment, bool clearFirst,
                      bool inverted, bool clip);
// Text at (x, y) with glyph `index` marked: mark 1 as the cursor, 0 as the
// set position. An index outside the text marks nothing.
bool AppendTextWithMark(std::vector<std::uint8_t>& out, std::string_view text, int x, int y, int index, int mark);
// An envelope shape in a rectangle: eight values (attack, decay, sustain and
// release widths, three curves, the sustain height) and one more byte, each
// 0..127.
bool AppendEnvelope(std::vector<std::uint8_t>& out, const ScreenRect& rect, const int (&values)[8], int extra);
bool AppendContrast(std::vector<std::uint8_t>& out, int level);
bool AppendScreenDark(std::vector<std::uint8_t>& out, bool dark);
// The clip rectangle of the draw layer; one off the screen is sent empty.
bool AppendClipRect(std::vector<std::uint8_t>& out, const ScreenRect& clip);

} // namespace ScreenCommands
} // namespace Quorvane::TovikPi
