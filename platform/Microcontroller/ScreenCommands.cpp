/*
 * Encodes drawing operations as display messages at the end of the caller's byte vector. Each
 * public function first checks or clips its geometry, then passes the opcode and plain integers to
 * Append, which narrows them to 7-bit bytes and has AppendPanelMessage frame them. Rectangles go
 * through Clip, which turns position and size into inclusive corners and notes which edges were
 * cut. Nothing is remembered between calls, so the order of commands is up to the caller.
 */
#include "platform/Microcontroller/ScreenCommands.h"

#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/ScreenGlyphs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace Quorvane::TovikPi::ScreenCommands {

using namespace McuProtocol;

namespace {

constexpr int kLastX = kScreenWidth - 1;
constexpr int kLastY = kScreenHeight - 1;

// Both corners are inclusive: x1 is the last column covered, not the one after it. AppendRectangle
// uses the flags to leave out cut edges, AppendEllipse to refuse a cut box.
struct Corners {
    int x0, y0, x1, y1;
    // Which edges of the unclipped rectangle lay off the screen.
    bool leftOff = false, topOff = false, rightOff = false, bottomOff = false;
};

// The part of `rect` on the screen, as corners; nothing when none.
std::optional<Corners> Clip(const ScreenRect& rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return std::nullopt;
    // The sums are made in long long, as x plus width can overflow an int. With x -5 and width 20,
    // left is -5 and right is 14, which gives x0 0, x1 14 and leftOff set.
    const long long left = rect.x;
    const long long top = rect.y;
    const long long right = left + rect.width - 1;
    const long long bottom = top + rect.height - 1;
    // Past this test the rectangle overlaps the screen, so the limits below yield ordered corners
    // that fit an int.
    if (right < 0 || bottom < 0 || left > kLastX || top > kLastY)
        return std::nullopt;
    Corners c;
    c.x0 = static_cast<int>(std::max(left, 0LL));
    c.y0 = static_cast<int>(std::max(top, 0LL));
    c.x1 = static_cast<int>(std::min(right, static_cast<long long>(kLastX)));
    c.y1 = static_cast<int>(std::min(bottom, static_cast<long long>(kLastY)));
    c.leftOff = left < 0;
    c.topOff = top < 0;
    c.rightOff = right > kLastX;
    c.bottomOff = bottom > kLastY;
    return c;
}

bool OnScreen(int x, int y)
{
    return x >= 0 && x <= kLastX && y >= 0 && y <= kLastY;
}

// Values saturate instead of wrapping: 200 becomes 127 and -3 becomes 0. A wrong coordinate would
// therefore be moved without notice, which is why callers test points first.
std::uint8_t Byte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 127));
}

// Arguments are clamped and glyphs are masked to 7 bits, so no data byte exceeds 0x7F.
bool Append(std::vector<std::uint8_t>& out, ScreenOpcode opcode, std::initializer_list<int> arguments, std::string_view glyphs = {})
{
    // A command longer than a message holds is refused, as AppendPanelMessage
    // refuses it.
    const std::size_t size = 1 + arguments.size() + glyphs.size();
    if (size > kMaxPayload)
        return false;
    // The size test above keeps the writes inside this array. It is not initialised, so only the
    // first `size` bytes may be passed on.
    std::array<std::uint8_t, kMaxPayload> payload;
    std::size_t at = 0;
    payload[at++] = static_cast<std::uint8_t>(opcode);
    for (int argument : arguments)
        payload[at++] = Byte(argument);
    for (char glyph : glyphs)
        payload[at++] = static_cast<std::uint8_t>(glyph) & 0x7F;
    return AppendPanelMessage(out, kScreenCommand, payload.data(), size);
}

// An area with no part on the screen is still sent, as second corner before first, which the
// decoder accepts as empty. Sending nothing would leave the display with its previous area.
bool AppendCorners(std::vector<std::uint8_t>& out, ScreenOpcode opcode, const ScreenRect& rect)
{
    if (const auto c = Clip(rect))
        return Append(out, opcode, {c->x0, c->y0, c->x1, c->y1});
    return Append(out, opcode, {1, 1, 0, 0});  // empty
}

bool IsLayer(int layer)
{
    return layer >= 0 && layer < kScreenLayers;
}

} // namespace

bool AppendColour(std::vector<std::uint8_t>& out, int colour)
{
    // Refused here because Byte would otherwise turn a wrong number into a valid but different
    // colour.
    if (colour < kColourDark || colour > kColourFlip)
        return false;
    return Append(out, ScreenOpcode::kColour, {colour});
}

bool AppendFont(std::vector<std::uint8_t>& out, int font)
{
    // The number is held to a byte's range, not to the fonts that exist.
    if (font < 0 || font > 127)
        return false;
    return Append(out, ScreenOpcode::kFont, {font});
}

bool AppendDrawLayer(std::vector<std::uint8_t>& out, int layer)
{
    return IsLayer(layer) && Append(out, ScreenOpcode::kDrawLayer, {layer});
}

bool AppendShowLayer(std::vector<std::uint8_t>& out, int layer)
{
    return IsLayer(layer) && Append(out, ScreenOpcode::kShowLayer, {layer});
}

bool AppendHideLayer(std::vector<std::uint8_t>& out, int layer)
{
    return IsLayer(layer) && Append(out, ScreenOpcode::kHideLayer, {layer});
}

bool AppendLayerWindow(std::vector<std::uint8_t>& out, const ScreenRect& window)
{
    return AppendCorners(out, ScreenOpcode::kLayerWindow, window);
}

bool AppendClear(std::vector<std::uint8_t>& out)
{
    return Append(out, ScreenOpcode::kClear, {});
}

bool AppendPixel(std::vector<std::uint8_t>& out, int x, int y)
{
    // A point off the screen is dropped; clamping would draw it at the border instead.
    return OnScreen(x, y) && Append(out, ScreenOpcode::kPixel, {x, y});
}

bool AppendInvertPixel(std::vector<std::uint8_t>& out, int x, int y)
{
    return OnScreen(x, y) && Append(out, ScreenOpcode::kInvertPixel, {x, y});
}

bool AppendLine(std::vector<std::uint8_t>& out, int x0, int y0, int x1, int y1, int pattern)
{
    // Liang-Barsky against the screen's pixel centres.
    const double dx = static_cast<double>(x1) - x0;
    const double dy = static_cast<double>(y1) - y0;
    // The visible part of the line runs from fraction t0 to t1 of its length, starting as the
    // whole line.
    double t0 = 0.0;
    double t1 = 1.0;
    // One entry each for the left, right, top and bottom edge. A negative p means the line runs
    // inwards across that edge, a positive one outwards; q is the distance of the start from the
    // edge, negative when outside.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {static_cast<double>(x0), kLastX - static_cast<double>(x0), static_cast<double>(y0),
                         kLastY - static_cast<double>(y0)};
    for (int i = 0; i < 4; ++i) {
        // The line is parallel to this edge, so it lies wholly outside or the edge does not cut
        // it. A line of a single point takes this path for all four edges, which also avoids
        // dividing by zero.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    // The line leaves the screen's range in one axis before it enters it in the other, so it
    // misses the screen.
    if (t0 > t1)
        return false;
    // A line from (-10, 5) to (9, 5) has dx 19 and enters at t0 = 10/19, so its first sent point
    // is (0, 5).
    const int cx0 = static_cast<int>(std::lround(x0 + t0 * dx));
    const int cy0 = static_cast<int>(std::lround(y0 + t0 * dy));
    const int cx1 = static_cast<int>(std::lround(x0 + t1 * dx));
    const int cy1 = static_cast<int>(std::lround(y0 + t1 * dy));
    if (!OnScreen(cx0, cy0) || !OnScreen(cx1, cy1))
        return false;
    int sentPattern = kLineSolid;
    if (pattern != kLineSolid) {
        // Pixels of the line before its first one on the screen.
        const double major = std::max(std::fabs(dx), std::fabs(dy));
        // A line takes one pixel per step along its longer axis. Starting at x -10 as above skips
        // 10 pixels, an even count, so the dots start as usual; from x -9 it skips 9 and needs the
        // late pattern.
        const long long skipped = std::llround(t0 * major);
        sentPattern = skipped % 2 == 0 ? kLineDotted : kLineDottedLate;
    }
    return Append(out, ScreenOpcode::kLine, {cx0, cy0, cx1, cy1, sentPattern});
}

bool AppendEllipse(std::vector<std::uint8_t>& out, const ScreenRect& box, bool filled)
{
    // Fitting an ellipse into a clipped box would change its shape, so a box with any edge cut is
    // refused.
    const auto c = Clip(box);
    if (!c || c->leftOff || c->topOff || c->rightOff || c->bottomOff)
        return false;
    return Append(out, ScreenOpcode::kEllipse, {c->x0, c->y0, c->x1, c->y1, filled ? kRectFilled : 0});
}

bool AppendRectangle(std::vector<std::uint8_t>& out, const ScreenRect& rect, bool filled, bool invert)
{
    const auto c = Clip(rect);
    if (!c)
        return false;
    int flags = (filled ? kRectFilled : 0) | (invert ? kRectInvert : 0);
    // Without these flags a frame starting at x -5 would show a false left edge in column 0. A
    // filled rectangle has no separate edges to leave out.
    if (!filled) {
        flags |= (c->leftOff ? kRectNoLeftEdge : 0) | (c->topOff ? kRectNoTopEdge : 0) | (c->rightOff ? kRectNoRightEdge : 0) |
                 (c->bottomOff ? kRectNoBottomEdge : 0);
    }
    return Append(out, ScreenOpcode::kRectangle, {c->x0, c->y0, c->x1, c->y1, flags});
}

bool AppendBitmap(std::vector<std::uint8_t>& out, int index, int x, int y)
{
    // Only the top left corner must be on the screen; the picture may reach past the right or
    // bottom border.
    if (index < 0 || index > 127 || !OnScreen(x, y))
        return false;
    return Append(out, ScreenOpcode::kBitmap, {index, x, y});
}

bool AppendText(std::vector<std::uint8_t>& out, int x, int y, std::string_view text)
{
    if (!OnScreen(x, y))
        return false;
    const std::string glyphs = ScreenGlyphs::MapText(text, kMaxScreenText);
    if (glyphs.empty())
        return false;
    return Append(out, ScreenOpcode::kText, {x, y}, glyphs);
}

bool AppendTextInRect(std::vector<std::uint8_t>& out, std::string_view text, const ScreenRect& rect, int alignment, bool clearFirst,
                      bool inverted, bool clip)
{
    const auto c = Clip(rect);
    if (!c)
        return false;
    // The low four bits carry the alignment, for example 6 for centred both ways (2 plus 4), and
    // the flags are added above them. Alignment then applies to the clipped corners, not to the
    // rectangle as given.
    const int style = (alignment & 0x0F) | (inverted ? kTextInverted : 0) | (clearFirst ? kTextClear : 0) | (clip ? kTextClip : 0);
    const std::string glyphs = ScreenGlyphs::MapText(text, kMaxScreenText);
    // Empty text is sent too, unlike in AppendText, since clearing or lighting the rectangle shows
    // without any glyph.
    return Append(out, ScreenOpcode::kTextInRect, {c->x0, c->y0, c->x1, c->y1, style}, glyphs);
}

bool AppendTextWithMark(std::vector<std::uint8_t>& out, std::string_view text, int x, int y, int index, int mark)
{
    if (!OnScreen(x, y))
        return false;
    const std::string glyphs = ScreenGlyphs::MapText(text, kMaxScreenText);
    if (glyphs.empty())
        return false;
    // The index is compared with the mapped glyphs, which may be fewer than the given characters.
    // Index 40 in a text cut to 36 glyphs becomes 127, which lies past any text and marks nothing.
    const int sentIndex = index >= 0 && static_cast<std::size_t>(index) < glyphs.size() ? index : 127;
    return Append(out, ScreenOpcode::kTextWithMark, {x, y, sentIndex, mark != 0 ? kMarkCursor : kMarkSetPosition}, glyphs);
}

bool AppendEnvelope(std::vector<std::uint8_t>& out, const ScreenRect& rect, const int (&values)[8], int extra)
{
    const auto c = Clip(rect);
    if (!c)
        return false;
    // Four corners, eight values and the extra byte make the 13 arguments the decoder expects.
    // Values outside 0..127 are clamped by Append, so 130 is sent as 127.
    return Append(out, ScreenOpcode::kEnvelope,
                  {c->x0, c->y0, c->x1, c->y1, values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7], extra});
}

bool AppendContrast(std::vector<std::uint8_t>& out, int level)
{
    // A level outside 0..127 is clamped, not refused.
    return Append(out, ScreenOpcode::kContrast, {level});
}

bool AppendScreenDark(std::vector<std::uint8_t>& out, bool dark)
{
    return Append(out, ScreenOpcode::kScreenDark, {dark ? 1 : 0});
}

bool AppendClipRect(std::vector<std::uint8_t>& out, const ScreenRect& clip)
{
    return AppendCorners(out, ScreenOpcode::kClipRect, clip);
}

} // namespace Quorvane::TovikPi::ScreenCommands
