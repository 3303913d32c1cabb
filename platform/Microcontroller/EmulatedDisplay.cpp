/*
 * Plays the part of the panel's screen: it decodes command payloads, logs them as text and draws
 * them into one-bit layers. Handle passes each decoded command to Execute, which either changes
 * the drawing state (colour, font, layer, clip) or calls a shape routine. That state persists
 * between commands, so their order matters. The shape routines set pixels through Plot, which
 * applies the screen bounds and the layer's clip. Layer windows, visibility and the dark state
 * count only when Compose builds the picture.
 */
#include "platform/Microcontroller/EmulatedDisplay.h"

#include "platform/Microcontroller/ScreenBitmaps.h"
#include "platform/Microcontroller/ScreenFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Quorvane::TovikPi {

using namespace McuProtocol;

namespace {

constexpr int kFlip = kColourFlip;

int FloorDiv(int value, int by)
{
    // Rounds down where plain division would round towards zero: -3 by 2 gives -((3 + 1) / 2) =
    // -2, not -1. Centring needs this when the text is larger than its rectangle. `by` must be
    // positive.
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

const ScreenFont& FontOf(int number)
{
    const ScreenFont* font = ScreenFont::Get(number);
    // Font 0 is the fallback and is dereferenced unchecked, so it must exist.
    return font != nullptr ? *font : *ScreenFont::Get(0);
}

// The ink of text: lit, or dark when the colour is dark.
int InkOf(int colour)
{
    // The flip colour gives lit ink too, so text does not toggle the pixels beneath it.
    return colour == kColourDark ? 0 : 1;
}

std::string Hex(const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

} // namespace

EmulatedDisplay::EmulatedDisplay()
{
    Reset();
}

void EmulatedDisplay::Reset()
{
    // Only the drawing state is reset; the log and the command counters carry on.
    for (Layer& layer : mLayers)
        layer = Layer{};
    mLayers[0].shown = true;
    mDrawLayer = 0;
    mColour = kColourLit;
    mFont = 0;
    mContrast = 127;
    mDark = false;
}

void EmulatedDisplay::Handle(const std::uint8_t* payload, std::size_t size)
{
    std::string error;
    const auto command = DecodeScreenCommand(payload, size, error);
    if (!command) {
        ++mMalformed;
        // The dump is cut at kMaxPayload bytes, so an oversized payload cannot bloat the log.
        Log("skipped: " + error + ": " + Hex(payload, std::min<std::size_t>(size, kMaxPayload)));
        return;
    }
    ++mCommands;
    std::string line = command->ToText();
    // An unknown bitmap or font is only noted here; the command still goes to Execute, where
    // Bitmap draws nothing and text falls back through FontOf.
    if (command->opcode == ScreenOpcode::kBitmap && GetScreenBitmap((*command)[0]) == nullptr)
        line += " (no such bitmap)";
    if (command->opcode == ScreenOpcode::kFont && ScreenFont::Get((*command)[0]) == nullptr)
        line += " (no such font: text draws in font 0)";
    Log(std::move(line));
    Execute(*command);
}

void EmulatedDisplay::Log(std::string line)
{
    mLog.push_back(std::move(line));
    // The oldest line makes way for the newest, and the count of lost lines lets TakeLog report
    // the gap.
    if (mLog.size() > kMaxLogLines) {
        mLog.pop_front();
        ++mDroppedLogLines;
    }
}

std::vector<std::string> EmulatedDisplay::TakeLog()
{
    std::vector<std::string> lines;
    lines.reserve(mLog.size() + 1);
    if (mDroppedLogLines > 0) {
        char note[64];
        std::snprintf(note, sizeof note, "(%llu earlier commands not kept)", static_cast<unsigned long long>(mDroppedLogLines));
        lines.emplace_back(note);
    }
    // The strings are moved out, so the log must be cleared afterwards, and the next call returns
    // only newer lines.
    lines.insert(lines.end(), std::make_move_iterator(mLog.begin()), std::make_move_iterator(mLog.end()));
    mLog.clear();
    mDroppedLogLines = 0;
    return lines;
}

void EmulatedDisplay::Execute(const ScreenCommand& c)
{
    switch (c.opcode) {
    case ScreenOpcode::kColour:
        mColour = c[0];
        return;
    case ScreenOpcode::kFont:
        mFont = c[0];
        return;
    case ScreenOpcode::kDrawLayer:
        mDrawLayer = c[0];
        return;
    case ScreenOpcode::kShowLayer:
        mLayers[Index(c[0])].shown = true;
        return;
    case ScreenOpcode::kHideLayer:
        mLayers[Index(c[0])].shown = false;
        return;
    case ScreenOpcode::kLayerWindow:
        Draw().window = Area{c[0], c[1], c[2], c[3]};
        return;
    case ScreenOpcode::kClipRect:
        Draw().clip = Area{c[0], c[1], c[2], c[3]};
        return;
    case ScreenOpcode::kClear:
        // Clearing bypasses Plot: the whole draw layer goes dark, whatever its clip or the current
        // colour.
        Draw().pixels.fill(0);
        return;
    case ScreenOpcode::kPixel:
        Plot(c[0], c[1], mColour);
        return;
    case ScreenOpcode::kInvertPixel:
        Plot(c[0], c[1], kFlip);
        return;
    case ScreenOpcode::kLine:
        Line(c[0], c[1], c[2], c[3], c[4], mColour);
        return;
    case ScreenOpcode::kEllipse:
        Ellipse(c);
        return;
    case ScreenOpcode::kRectangle:
        Rectangle(c);
        return;
    case ScreenOpcode::kBitmap:
        Bitmap(c[0], c[1], c[2]);
        return;
    case ScreenOpcode::kText:
        Glyphs(c.glyphs, c[0], c[1], InkOf(mColour), nullptr);
        return;
    case ScreenOpcode::kTextInRect:
        TextInRect(c);
        return;
    case ScreenOpcode::kTextWithMark:
        TextWithMark(c);
        return;
    case ScreenOpcode::kEnvelope:
        Envelope(c);
        return;
    case ScreenOpcode::kContrast:
        mContrast = c[0];
        return;
    case ScreenOpcode::kScreenDark:
        mDark = c[0] != 0;
        return;
    }
}

void EmulatedDisplay::Plot(int x, int y, int value)
{
    // Shapes may run off the screen, because pixels outside it are dropped here before the index
    // is formed.
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight)
        return;
    Layer& layer = Draw();
    if (!layer.clip.Contains(x, y))
        return;
    std::uint8_t& pixel = layer.pixels[static_cast<std::size_t>(y * kWidth + x)];
    // Flipping toggles the stored bit, so a second visit would undo the first. A shape drawn in
    // the flip colour must therefore plot each pixel once.
    pixel = value == kFlip ? static_cast<std::uint8_t>(pixel ^ 1u) : static_cast<std::uint8_t>(value != 0 ? 1 : 0);
}

// Steps from one end to the other with an integer error term, both end points included. From (0,0)
// to (3,1) the error starts at 3 - 1 = 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
void EmulatedDisplay::Line(int x0, int y0, int x1, int y1, int pattern, int value)
{
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (int step = 0;; ++step) {
        // A dotted line takes the even steps, beginning with its first pixel; any other pattern
        // that is not solid takes the odd ones.
        if (pattern == kLineSolid || (pattern == kLineDotted) == (step % 2 == 0))
            Plot(x0, y0, value);
        if (x0 == x1 && y0 == y1)
            return;
        // Both tests use the error from before this step, which lets x and y advance together on a
        // diagonal.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void EmulatedDisplay::Rectangle(const ScreenCommand& c)
{
    const int flags = c[4];
    const int value = (flags & kRectInvert) != 0 ? kFlip : mColour;
    const bool filled = (flags & kRectFilled) != 0;
    for (int y = c[1]; y <= c[3]; ++y) {
        for (int x = c[0]; x <= c[2]; ++x) {
            // A corner belongs to two edges, so leaving out the left edge keeps its corner pixels
            // while the top and bottom edges are drawn. Testing the edges together plots a corner
            // once, as flipping requires. Filling ignores the edge flags.
            const bool edge = (x == c[0] && !(flags & kRectNoLeftEdge)) || (x == c[2] && !(flags & kRectNoRightEdge)) ||
                              (y == c[1] && !(flags & kRectNoTopEdge)) || (y == c[3] && !(flags & kRectNoBottomEdge));
            if (filled || edge)
                Plot(x, y, value);
        }
    }
}

void EmulatedDisplay::Ellipse(const ScreenCommand& c)
{
    // The corners are inclusive and pixels are measured at their centres, hence the + 1 here and
    // the + 0.5 below. For columns 0 to 4 the centre and the radius are both 2.5, so column 2 lies
    // at u = 0 and column 0 at u = -0.8.
    const double cx = (c[0] + c[2] + 1) / 2.0;
    const double cy = (c[1] + c[3] + 1) / 2.0;
    const double rx = (c[2] - c[0] + 1) / 2.0;
    const double ry = (c[3] - c[1] + 1) / 2.0;
    const auto inside = [&](int x, int y) {
        if (x < c[0] || x > c[2] || y < c[1] || y > c[3])
            return false;
        const double u = (x + 0.5 - cx) / rx;
        const double v = (y + 0.5 - cy) / ry;
        return u * u + v * v <= 1.0;
    };
    const bool filled = (c[4] & kRectFilled) != 0;
    for (int y = c[1]; y <= c[3]; ++y) {
        for (int x = c[0]; x <= c[2]; ++x) {
            if (!inside(x, y))
                continue;
            // The outline consists of the inside pixels that have at least one of their four
            // direct neighbours outside.
            if (filled || !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1))
                Plot(x, y, mColour);
        }
    }
}

void EmulatedDisplay::Bitmap(int index, int x, int y)
{
    const ScreenBitmap* bitmap = GetScreenBitmap(index);
    if (bitmap == nullptr)
        return;
    for (int row = 0; row < bitmap->height; ++row) {
        for (int column = 0; column < bitmap->width; ++column) {
            const bool set = bitmap->picture[row * bitmap->width + column] == '#';
            // In the flip colour only the set pixels act and the rest is left alone. Otherwise the
            // bitmap is opaque: unset pixels get the opposite colour, and 1 - mColour relies on
            // the colour being 0 or 1.
            if (mColour == kFlip) {
                if (set)
                    Plot(x + column, y + row, kFlip);
            } else {
                Plot(x + column, y + row, set ? mColour : 1 - mColour);
            }
        }
    }
}

void EmulatedDisplay::Glyphs(const std::string& glyphs, int x, int y, int ink, const Area* clip)
{
    const ScreenFont& font = FontOf(mFont);
    int left = x;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        // Plain char may be signed, so codes from 128 up would turn negative without the cast.
        const auto code = static_cast<std::uint8_t>(glyphs[i]);
        // Nothing further right can be visible. A start left of the screen is not cut short, since
        // later glyphs may still reach it.
        if (left >= kWidth)
            return;
        const int first = font.GetGlyphLeft(code);
        const int span = font.GetGlyphSpan(code);
        for (int row = 0; row < font.GetHeight(); ++row) {
            for (int column = 0; column < span; ++column) {
                if (!font.IsLit(code, first + column, row))
                    continue;
                if (clip != nullptr && !clip->Contains(left + column, y + row))
                    continue;
                // Only lit glyph pixels are plotted, so the background shows through unless the
                // caller filled it first.
                Plot(left + column, y + row, ink);
            }
        }
        left += font.GetAdvance(code);
    }
}

void EmulatedDisplay::TextInRect(const ScreenCommand& c)
{
    const Area rect{c[0], c[1], c[2], c[3]};
    const int style = c[4];
    int ink = InkOf(mColour);
    int paper = 1 - ink;
    if ((style & kTextInverted) != 0)
        std::swap(ink, paper);
    // Inverted text needs its background filled to be readable, so that style fills even without
    // kTextClear.
    if ((style & (kTextInverted | kTextClear)) != 0) {
        for (int y = rect.y0; y <= rect.y1; ++y) {
            for (int x = rect.x0; x <= rect.x1; ++x)
                Plot(x, y, paper);
        }
    }
    const ScreenFont& font = FontOf(mFont);
    const int width = rect.x1 - rect.x0 + 1;
    const int height = rect.y1 - rect.y0 + 1;
    const int textWidth = font.GetTextWidth(c.glyphs);
    int x = rect.x0 + 1;
    // Left and right alignment keep one column free at the edge. In columns 10 to 29, a text 8
    // wide starts at 11 on the left, at 21 on the right and at 10 + 12 / 2 = 16 when centred,
    // which is also the default for other values.
    switch (style & kTextAlignHorizontalMask) {
    case kTextAlignLeft:
        break;
    case kTextAlignRight:
        x = rect.x1 - textWidth;
        break;
    default:
        x = rect.x0 + FloorDiv(width - textWidth, 2);
        break;
    }
    int y = rect.y0 + 1;
    // Vertical placement goes by the capital height, so parts of glyphs below that height are not
    // allowed for.
    switch (style & kTextAlignVerticalMask) {
    case kTextAlignTop:
        break;
    case kTextAlignBottom:
        y = rect.y1 - font.GetCapHeight();
        break;
    default:
        y = rect.y0 + FloorDiv(height - font.GetCapHeight(), 2);
        break;
    }
    // Without kTextClip the text may spill over the rectangle, up to the layer's clip and the
    // screen edge.
    Glyphs(c.glyphs, x, y, ink, (style & kTextClip) != 0 ? &rect : nullptr);
}

void EmulatedDisplay::TextWithMark(const ScreenCommand& c)
{
    const int x = c[0];
    const int y = c[1];
    const int ink = InkOf(mColour);
    Glyphs(c.glyphs, x, y, ink, nullptr);
    // A negative index becomes a huge unsigned value, so the check below also rejects it and the
    // text stays without a mark.
    const std::size_t index = static_cast<std::size_t>(c[2]);
    if (index >= c.glyphs.size())
        return;
    const ScreenFont& font = FontOf(mFont);
    const int cellX = x + font.GetGlyphOffset(c.glyphs, index);
    const int span = font.GetGlyphSpan(static_cast<std::uint8_t>(c.glyphs[index]));
    // The cursor flips a block that starts one pixel left of and above the glyph, so it must
    // follow the drawing of the text. The other mark is a line just below the font's height.
    if (c[3] == kMarkCursor) {
        for (int row = y - 1; row < y + font.GetHeight(); ++row) {
            for (int column = cellX - 1; column < cellX + span; ++column)
                Plot(column, row, kFlip);
        }
    } else {
        for (int column = cellX; column < cellX + span; ++column)
            Plot(column, y + font.GetHeight(), ink);
    }
}

namespace {

// The envelope curve of number `curve` (0 .. 10) at t (0 .. 1): it rises from
// 0 to 1, fastest at the start; 0 is nearly straight.
double EnvelopeCurve(int curve, double t)
{
    // With k = n ln 2, curve 1 has reached (1 - 0.707) / 0.5 = 0.59 at t = 0.5. Curve 0 uses ln
    // 1.5 because k = 0 would divide by zero; it reaches 0.55 there.
    const double k = curve <= 0 ? std::log(1.5) : std::min(curve, 10) * std::log(2.0);
    return (1.0 - std::exp(-k * t)) / (1.0 - std::exp(-k));
}

} // namespace

void EmulatedDisplay::Envelope(const ScreenCommand& c)
{
    const Area box{c[0], c[1], c[2], c[3]};
    const int ink = InkOf(mColour);
    const int paper = 1 - ink;
    for (int y = box.y0; y <= box.y1; ++y) {
        for (int x = box.x0; x <= box.x1; ++x)
            Plot(x, y, paper);
    }
    const auto plot = [&](int x, int y) {
        // The segment widths may add up to more than the box holds, so the shape is cut at its
        // border.
        if (box.Contains(x, y))
            Plot(x, y, ink);
    };
    const int attack = c[4], decay = c[5], sustain = c[6], release = c[7];
    const int curves[3] = {c[8], c[9], c[10]};
    const int bottom = box.y1;
    const int sustainRow = bottom - c[11];
    // The corners of the shape: (column, row).
    const int xs[5] = {box.x0, box.x0 + attack, box.x0 + attack + decay, box.x0 + attack + decay + sustain,
                       box.x0 + attack + decay + sustain + release};
    const int ys[5] = {bottom, box.y0, sustainRow, sustainRow, bottom};
    // -1 marks the sustain segment as straight.
    const int segmentCurve[4] = {curves[0], curves[1], -1, curves[2]};
    int previousRow = bottom;
    for (int segment = 0; segment < 4; ++segment) {
        const int from = xs[segment];
        const int to = xs[segment + 1];
        const double start = ys[segment];
        const double end = ys[segment + 1];
        for (int x = from; x <= to; ++x) {
            // A segment of no width jumps straight to its end: with attack 0, t is 1 and the first
            // column is filled from the bottom to the top.
            const double t = to > from ? static_cast<double>(x - from) / (to - from) : 1.0;
            const double f = segmentCurve[segment] < 0 ? t : EnvelopeCurve(segmentCurve[segment], t);
            const int row = static_cast<int>(std::lround(start + (end - start) * f));
            // Joined to the previous pixel by a vertical run.
            for (int y = std::min(row, previousRow); y <= std::max(row, previousRow); ++y)
                plot(x, y);
            previousRow = row;
        }
    }
    // A dotted vertical line marks where the release begins; it is left out when there is no
    // sustain segment.
    if (sustain > 0) {
        for (int y = box.y0; y <= bottom; y += 2)
            plot(xs[3], y);
    }
    if ((c[12] & 1) != 0) {
        for (int y = box.y0; y <= bottom; y += 2)
            plot(box.x0, y);
    }
}

EmulatedDisplay::Pixels EmulatedDisplay::Compose() const
{
    Pixels out{};
    // The dark state blanks only the composed picture; the layers keep their pixels.
    if (mDark)
        return out;
    // Later layers cover earlier ones completely inside their window, dark pixels included,
    // because values are copied and not merged.
    for (const Layer& layer : mLayers) {
        if (!layer.shown)
            continue;
        // Windows are inclusive and may exceed the screen, so they are limited here to keep the
        // index in range.
        for (int y = std::max(layer.window.y0, 0); y <= std::min(layer.window.y1, kHeight - 1); ++y) {
            for (int x = std::max(layer.window.x0, 0); x <= std::min(layer.window.x1, kWidth - 1); ++x) {
                const std::size_t at = static_cast<std::size_t>(y * kWidth + x);
                out[at] = layer.pixels[at];
            }
        }
    }
    return out;
}

bool EmulatedDisplay::IsLit(int layer, int x, int y) const
{
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight)
        return false;
    // Reads the layer's own pixels, whether or not the layer is shown, inside its window or the
    // screen is dark.
    return mLayers[Index(layer)].pixels[static_cast<std::size_t>(y * kWidth + x)] != 0;
}

} // namespace Quorvane::TovikPi
