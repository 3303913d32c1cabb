#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Quorvane::TovikPi {

struct ScreenFontTable;

// A font of the emulated display: one glyph of a fixed cell per code 0..127.
// Fonts 0 to 4 are the display's own:
//   0 regular        5 x 8, 6 apart (capitals 7 rows, descenders in the 8th)
//   1 narrow         4 x 8, 5 apart
//   2 bold           font 0 drawn one pixel wider: 6 x 8, 7 apart
//   3 large          font 2 drawn twice as high: 6 x 16, 7 apart
//   4 small capitals 3 x 5, 4 apart (small letters drawn as capitals)
// Codes without a glyph are drawn as a framed box of the capitals' height;
// the space is blank.
class ScreenFont {
public:
    static constexpr int kMaxHeight = 16;
    static constexpr int kFontCount = 5;

    // Font `number`; nothing for a number the display has no font for.
    static const ScreenFont* Get(int number);

    int GetNumber() const { return mNumber; }
    int GetGlyphWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetCapHeight() const { return mCapHeight; }
    int GetAdvance() const { return mWidth + 1; }
    // Pixels from the first glyph's left edge to the last one's right edge
    // (0 for no glyphs).
    int GetTextWidth(std::size_t glyphs) const;
    bool HasGlyph(std::uint8_t code) const { return code < 128 && mGlyphs[code].present; }
    // True when column `x` of row `y` of glyph `code` is lit (x from the
    // left, 0 .. width - 1; y from the top, 0 .. height - 1).
    bool IsLit(std::uint8_t code, int x, int y) const;

private:
    struct Glyph {
        bool present = false;
        // Bit x of row y: column x (bit 0 leftmost).
        std::array<std::uint16_t, kMaxHeight> rows{};
    };

    ScreenFont() = default;
    static ScreenFont FromTable(int number, const ScreenFontTable& table, bool capitalsForSmallLetters);
    static ScreenFont Bold(int number, const ScreenFont& from);
    static ScreenFont DoubleHeight(int number, const ScreenFont& from);

    int mNumber = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mCapHeight = 0;
    std::array<Glyph, 128> mGlyphs{};
    Glyph mMissing;
};

} // namespace Quorvane::TovikPi
