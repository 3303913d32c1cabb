#include "platform/Microcontroller/ScreenFontTables.h"

// The emulated display's own glyphs. Font 6, the step font: the marks of a
// lane's steps on the perform page's lanes graphic, codes 77 to 88, every
// glyph 5 x 5 pixels, drawn 6 pixels apart; every other code is drawn as
// font 4 draws it.
//
// A step is a small square, filled while it plays; a marked step adds a bar
// on its left (the first mark), on its right (the second), a bracket on its
// left (the third) or on its right (the fourth), and a step that two marks
// share has bars on both sides. Each picture lists the glyph's rows from the
// top: '#' lit, '.' dark.

namespace Quorvane::TovikPi {

namespace {

constexpr int kWidth = 5;
constexpr int kHeight = 5;

constexpr ScreenGlyphPicture kGlyphs[] = {
    // 77 'M': the first marked step (field 3), playing
    {'M', "#...."
          "####."
          "####."
          "####."
          "#...."},
    // 78 'N': the first marked step (field 3)
    {'N', "#...."
          "####."
          "##.#."
          "####."
          "#...."},
    // 79 'O': a step, playing
    {'O', "....."
          ".###."
          ".###."
          ".###."
          "....."},
    // 80 'P': a step
    {'P', "....."
          ".###."
          ".#.#."
          ".###."
          "....."},
    // 81 'Q': the third marked step (field 5), playing
    {'Q', "##..."
          "####."
          "####."
          "####."
          "##..."},
    // 82 'R': the third marked step (field 5)
    {'R', "##..."
          "####."
          "##.#."
          "####."
          "##..."},
    // 83 'S': the fourth marked step (field 6), playing
    {'S', "...##"
          ".####"
          ".####"
          ".####"
          "...##"},
    // 84 'T': the fourth marked step (field 6)
    {'T', "...##"
          ".####"
          ".#.##"
          ".####"
          "...##"},
    // 85 'U': the second marked step (field 4), playing
    {'U', "....#"
          ".####"
          ".####"
          ".####"
          "....#"},
    // 86 'V': the second marked step (field 4)
    {'V', "....#"
          ".####"
          ".#.##"
          ".####"
          "....#"},
    // 87 'W': a step that two marks share
    {'W', "#...#"
          "#####"
          "##.##"
          "#####"
          "#...#"},
    // 88 'X': a step that two marks share, playing
    {'X', "#...#"
          "#####"
          "#####"
          "#####"
          "#...#"},

};

static_assert(IsWellFormed(kGlyphs, kWidth, kHeight));

} // namespace

const ScreenFontTable kScreenFont6Table = {kWidth, kHeight, 5, kGlyphs, sizeof kGlyphs / sizeof kGlyphs[0]};

} // namespace Quorvane::TovikPi
