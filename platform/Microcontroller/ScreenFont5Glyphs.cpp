#include "platform/Microcontroller/ScreenFontTables.h"

// The emulated display's own glyphs. Font 5, note symbols: every glyph 8 x 8
// pixels, drawn 9 pixels apart; each capital letter below stands for a note
// length (the note-length and tempo-resolution fields send these codes), and
// every other code is drawn as font 0 draws it (so "off" reads as text).
//
// The symbols follow one rule: a filled head with a stem and one flag per
// halving below the quarter (two pixels a flag, down the right of the
// stem); hollow heads for the half and the whole; bars either side of the
// head for the breve (two on each side for the double breve). A dot right of
// the head makes a length dotted; a small 3 in the top right corner makes it
// a triplet. Each picture lists the glyph's rows from the top: '#' lit, '.'
// dark.

namespace Quorvane::TovikPi {

namespace {

constexpr int kWidth = 8;
constexpr int kHeight = 8;

constexpr ScreenGlyphPicture kGlyphs[] = {
    // double breve
    {'A', "........"
          "........"
          "........"
          "##....##"
          "##.##.##"
          "###..###"
          "##.##.##"
          "##....##"},
    // breve
    {'B', "........"
          "........"
          "........"
          "#....#.."
          "#.##.#.."
          "##..##.."
          "#.##.#.."
          "#....#.."},
    // dotted whole
    {'C', "........"
          "........"
          "........"
          "........"
          ".##....."
          "#..#...."
          ".##...#."
          "........"},
    // whole
    {'D', "........"
          "........"
          "........"
          "........"
          ".##....."
          "#..#...."
          ".##....."
          "........"},
    // dotted half
    {'E', "..#....."
          "..#....."
          "..#....."
          "..#....."
          "###....."
          "#.#....."
          "###...#."
          "........"},
    // whole triplet
    {'F', ".....###"
          "......##"
          ".....###"
          "........"
          ".##....."
          "#..#...."
          ".##....."
          "........"},
    // half
    {'G', "..#....."
          "..#....."
          "..#....."
          "..#....."
          "###....."
          "#.#....."
          "###....."
          "........"},
    // dotted quarter
    {'H', "..#....."
          "..#....."
          "..#....."
          "..#....."
          "..#....."
          "###....."
          "###...#."
          "........"},
    // half triplet
    {'I', "..#..###"
          "..#...##"
          "..#..###"
          "..#....."
          "###....."
          "#.#....."
          "###....."
          "........"},
    // quarter
    {'K', "..#....."
          "..#....."
          "..#....."
          "..#....."
          "..#....."
          "###....."
          "###....."
          "........"},
    // dotted eighth
    {'L', "..##...."
          "..#.#..."
          "..#....."
          "..#....."
          "..#....."
          "###....."
          "###...#."
          "........"},
    // quarter triplet
    {'M', "..#..###"
          "..#...##"
          "..#..###"
          "..#....."
          "..#....."
          "###....."
          "###....."
          "........"},
    // eighth
    {'N', "..##...."
          "..#.#..."
          "..#....."
          "..#....."
          "..#....."
          "###....."
          "###....."
          "........"},
    // dotted sixteenth
    {'O', "..##...."
          "..#.#..."
          "..##...."
          "..#.#..."
          "..#....."
          "###....."
          "###...#."
          "........"},
    // eighth triplet
    {'P', "..##.###"
          "..#.#.##"
          "..#..###"
          "..#....."
          "..#....."
          "###....."
          "###....."
          "........"},
    // sixteenth
    {'Q', "..##...."
          "..#.#..."
          "..##...."
          "..#.#..."
          "..#....."
          "###....."
          "###....."
          "........"},
    // sixteenth triplet
    {'R', "..##.###"
          "..#.#.##"
          "..##.###"
          "..#.#..."
          "..#....."
          "###....."
          "###....."
          "........"},
    // thirty-second
    {'S', "..##...."
          "..#.#..."
          "..##...."
          "..#.#..."
          "..##...."
          "###.#..."
          "###....."
          "........"},
    // thirty-second triplet
    {'T', "..##.###"
          "..#.#.##"
          "..##.###"
          "..#.#..."
          "..##...."
          "###.#..."
          "###....."
          "........"},
    // dotted thirty-second
    {'U', "..##...."
          "..#.#..."
          "..##...."
          "..#.#..."
          "..##...."
          "###.#..."
          "###...#."
          "........"},
    // dotted breve
    {'V', "........"
          "........"
          "........"
          "#....#.."
          "#.##.#.."
          "##..##.."
          "#.##.##."
          "#....#.."},
    // breve triplet
    {'W', ".....###"
          "......##"
          ".....###"
          "#....#.."
          "#.##.#.."
          "##..##.."
          "#.##.#.."
          "#....#.."},
    // double breve triplet
    {'X', ".....###"
          "......##"
          ".....###"
          "##....##"
          "##.##.##"
          "###..###"
          "##.##.##"
          "##....##"},
    // dotted sixty-fourth
    {'Y', "..##...."
          "..#.#..."
          "..##...."
          "..#.#..."
          "..##...."
          "###.#..."
          "####..#."
          "....#..."},

};

static_assert(IsWellFormed(kGlyphs, kWidth, kHeight));

} // namespace

const ScreenFontTable kScreenFont5Table = {kWidth, kHeight, 7, kGlyphs, sizeof kGlyphs / sizeof kGlyphs[0]};

} // namespace Quorvane::TovikPi
