#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Quorvane::TovikPi {

struct ScreenFontTable;

// A font of the emulated display: one glyph in a cell of fixed size per code
// 0..127.
// The display's fonts:
//   0 regular        5 x 8, 6 apart (capitals 7 rows, descenders in the 8th)
//   1 narrow         3 x 8, 4 apart (27 glyphs fit the screen)
//   2 bold           font 0 drawn one pixel wider: 6 x 8, 7 apart
//   3 large          font 2 drawn twice as high: 6 x 16, 7 apart
//   4 small capitals 3 x 5, 4 apart (small letters drawn as capitals)
//   5 note symbols   8 x 8, 9 apart: the note lengths of the codes A..Y
//                    (ScreenFont5Glyphs.cpp); other codes as font 0 draws them
//   6 step marks     5 x 5, 6 apart: the step marks of codes 77..88
//                    (ScreenFont6Glyphs.cpp); other codes as font 4 draws them
// Every font draws the glyph codes of ScreenGlyphs (0x01, 0x02, the
// placeholder 0x7F). Codes without a glyph are drawn as a framed box of the
// capitals' height; the space is blank.
//
// Fonts 0 to 4 are proportional: a glyph takes the columns from its first
// to its last lit one (a space half the cell, two at least; a missing glyph the
// whole cell) and one dark column after it, so "6 apart" above is the widest
// glyphs' pitch. Fonts 5 and 6 keep their fixed cells (the note symbols line
// up, the step marks are 6 pixels apart).
class ScreenFont {
public:
    static constexpr int kMaxHeight = 16;
    static constexpr int kFontCount = 7;
    static constexpr int kNoteSymbolFont = 5;
    static constexpr int kStepFont = 6;

    // Font `number`; nothing for a number the display has no font for.
    static const ScreenFont* Get(int number);

    int GetNumber() const { return mNumber; }
    // The cell of every glyph.
    int GetGlyphWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetCapHeight() const { return mCapHeight; }
    bool IsProportional() const { return mProportional; }
    // The cell advance of a fixed font.
    int GetAdvance() const { return mWidth + 1; }
    // The columns of the cell glyph `code` takes (from GetGlyphLeft, for
    // GetGlyphSpan columns) and how far it moves the pen (span + 1).
    int GetGlyphLeft(std::uint8_t code) const;
    int GetGlyphSpan(std::uint8_t code) const;
    int GetAdvance(std::uint8_t code) const { return GetGlyphSpan(code) + 1; }
    // Pixels from the first glyph's left edge to the last one's right edge
    // (0 for no glyphs).
    int GetTextWidth(std::string_view glyphs) const;
    // Where glyph `index` of `glyphs` starts, from the first one's left edge.
    int GetGlyphOffset(std::string_view glyphs, std::size_t index) const;
    bool HasGlyph(std::uint8_t code) const { return code < 128 && mGlyphs[code].present; }
    // True when column `x` of row `y` of glyph `code` is lit (x from the
    // left, 0 .. width - 1; y from the top, 0 .. height - 1).
    bool IsLit(std::uint8_t code, int x, int y) const;

private:
    struct Glyph {
        bool present = false;
        // Bit x of row y: column x (bit 0 leftmost).
        std::array<std::uint16_t, kMaxHeight> rows{};
        // The columns it takes (set by WithExtents).
        std::uint8_t left = 0;
        std::uint8_t span = 0;
    };

    ScreenFont() = default;
    static ScreenFont FromTable(int number, const ScreenFontTable& table, bool capitalsForSmallLetters);
    static ScreenFont Bold(int number, const ScreenFont& from);
    static ScreenFont DoubleHeight(int number, const ScreenFont& from);
    // `font` with the glyphs it lacks taken from `from` (of the same height).
    static ScreenFont WithFallback(ScreenFont font, const ScreenFont& from);
    // The glyphs' columns: trimmed to their lit ones when proportional, the
    // whole cell otherwise.
    static ScreenFont WithExtents(ScreenFont font, bool proportional);

    int mNumber = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mCapHeight = 0;
    bool mProportional = false;
    std::array<Glyph, 128> mGlyphs{};
    Glyph mMissing;
};

} // namespace Quorvane::TovikPi
