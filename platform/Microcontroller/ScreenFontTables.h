#pragma once

#include <cstddef>

namespace Quorvane::TovikPi {

// One glyph of a font table: its code and its picture, the rows from the top,
// each `width` characters of '#' (lit) or '.' (dark).
struct ScreenGlyphPicture {
    char code;
    const char* picture;
};

// A font drawn as pictures: every glyph `width` x `height` pixels, the
// capitals `capHeight` rows high from the top (rows below are descenders).
struct ScreenFontTable {
    int width;
    int height;
    int capHeight;
    const ScreenGlyphPicture* glyphs;
    std::size_t count;
};

// True when every picture of `glyphs` has width x height characters of '#'
// and '.' (checked at compile time by each table).
template <std::size_t N>
constexpr bool IsWellFormed(const ScreenGlyphPicture (&glyphs)[N], int width, int height)
{
    for (const ScreenGlyphPicture& glyph : glyphs) {
        int length = 0;
        for (const char* c = glyph.picture; *c != '\0'; ++c, ++length) {
            if (*c != '#' && *c != '.')
                return false;
        }
        if (length != width * height)
            return false;
    }
    return true;
}

// The drawn fonts of the emulated display (ScreenFont builds the others from
// them): 0 regular 5 x 8, 1 narrow 3 x 8, 4 small capitals 3 x 5, 5 note
// symbols 8 x 8, 6 step marks 5 x 5.
extern const ScreenFontTable kScreenFont0Table;
extern const ScreenFontTable kScreenFont1Table;
extern const ScreenFontTable kScreenFont4Table;
extern const ScreenFontTable kScreenFont5Table;
extern const ScreenFontTable kScreenFont6Table;

} // namespace Quorvane::TovikPi
