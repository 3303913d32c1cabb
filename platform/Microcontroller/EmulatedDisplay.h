#pragma once

#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/ScreenCommandDecoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Quorvane::TovikPi {

// The firmware of the emulated display's controller: it reads the screen
// commands (McuProtocol.h, "Screen commands") into two layers of 128 x 64
// one-bit pixels and composes what the screen shows. Not thread-safe: its
// owner (EmulatedPanelMcu) serialises every call.
//
// Drawing, beyond what McuProtocol.h fixes:
// - every drawing stays inside the draw layer's clip rectangle;
// - lines are Bresenham lines from the first point, both ends included;
// - an ellipse fills (or frames) the pixels whose centres lie inside the
//   ellipse that touches its box's sides;
// - text (ScreenFont): glyphs side by side from the given top left (fonts 0
//   to 4 proportional, each glyph its lit columns and one dark one), a
//   glyph's lit pixels drawn in the ink, its dark pixels left alone;
// - text in a rectangle: the ink is lit (dark when the colour is 0), the
//   paper the opposite; inverted swaps them; inverted or clear fills the
//   rectangle with the paper first. Left puts the first glyph one pixel in
//   from the left edge, right the last glyph's right edge one pixel in from
//   the right edge, centre halves what is left (rounding down). Top puts the
//   glyph cells one pixel below the top edge, bottom the capitals' last row
//   one pixel above the bottom edge, centre halves the height left beside
//   the capitals (rounding down);
// - text with a mark: the cursor flips the marked glyph's cell with one
//   pixel around it on the left and top; the set position underlines the
//   glyph one pixel below its cell, in the ink;
// - the envelope (McuProtocol.h, opcode 18): its rectangle in the paper, then
//   the shape in the ink, from the bottom left corner up to the top (the
//   attack), down to the sustain height (the decay), along it (the sustain)
//   and down to the bottom (the release), each segment one column per pixel
//   along the envelope curve of its number; a dotted line marks the release
//   start, and another the left edge when the trigger bit (extra bit 0) is
//   set.
class EmulatedDisplay {
public:
    static constexpr int kWidth = McuProtocol::kScreenWidth;
    static constexpr int kHeight = McuProtocol::kScreenHeight;
    // One byte per pixel (0 dark, 1 lit), rows from the top.
    using Pixels = std::array<std::uint8_t, kWidth * kHeight>;

    // Corners of an area; empty when x1 < x0 or y1 < y0.
    struct Area {
        int x0 = 0, y0 = 0, x1 = kWidth - 1, y1 = kHeight - 1;
        bool Contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
        bool operator==(const Area&) const = default;
    };

    EmulatedDisplay();

    // Reads one screen command (the payload of a 0x89 message: opcode and
    // arguments). A malformed one changes nothing and is counted.
    void Handle(const std::uint8_t* payload, std::size_t size);
    // The display as it powers up (layers dark, state as in McuProtocol.h).
    void Reset();

    // What the screen shows: layer 0's window, layer 1's window over it while
    // layer 1 is shown; all dark while the screen is dark.
    Pixels Compose() const;
    bool IsLit(int layer, int x, int y) const;

    int GetDrawLayer() const { return mDrawLayer; }
    bool IsShown(int layer) const { return mLayers[Index(layer)].shown; }
    Area GetWindow(int layer) const { return mLayers[Index(layer)].window; }
    Area GetClip(int layer) const { return mLayers[Index(layer)].clip; }
    int GetColour() const { return mColour; }
    int GetFont() const { return mFont; }
    int GetContrast() const { return mContrast; }
    bool IsDark() const { return mDark; }

    std::uint64_t GetCommandCount() const { return mCommands; }
    std::uint64_t GetMalformedCount() const { return mMalformed; }
    // The decoded log since the last call, one line per command (malformed
    // ones as "skipped: <why>: <bytes>"); at most kMaxLogLines are kept, and
    // a first line says how many earlier ones were dropped.
    std::vector<std::string> TakeLog();
    static constexpr std::size_t kMaxLogLines = 20000;

private:
    struct Layer {
        Pixels pixels{};
        bool shown = false;
        Area window;
        Area clip;
    };

    static std::size_t Index(int layer) { return layer == 1 ? 1 : 0; }
    Layer& Draw() { return mLayers[static_cast<std::size_t>(mDrawLayer)]; }
    void Log(std::string line);
    void Execute(const ScreenCommand& command);

    // value: 0 dark, 1 lit, 2 flip.
    void Plot(int x, int y, int value);
    void Line(int x0, int y0, int x1, int y1, int pattern, int value);
    void Rectangle(const ScreenCommand& c);
    void Ellipse(const ScreenCommand& c);
    void Bitmap(int index, int x, int y);
    // Glyphs from (x, y) in the current font; clipped to `clip` when given.
    void Glyphs(const std::string& glyphs, int x, int y, int ink, const Area* clip);
    void TextInRect(const ScreenCommand& c);
    void TextWithMark(const ScreenCommand& c);
    void Envelope(const ScreenCommand& c);

    std::array<Layer, McuProtocol::kScreenLayers> mLayers;
    int mDrawLayer = 0;
    int mColour = McuProtocol::kColourLit;
    int mFont = 0;
    int mContrast = 127;
    bool mDark = false;
    std::uint64_t mCommands = 0;
    std::uint64_t mMalformed = 0;
    std::deque<std::string> mLog;
    std::uint64_t mDroppedLogLines = 0;
};

} // namespace Quorvane::TovikPi
