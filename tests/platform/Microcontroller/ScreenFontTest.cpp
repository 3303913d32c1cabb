#include "platform/Microcontroller/ScreenFont.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace Quorvane::TovikPi {
namespace {

std::string Picture(const ScreenFont& font, std::uint8_t code)
{
    std::string picture;
    for (int y = 0; y < font.GetHeight(); ++y) {
        for (int x = 0; x < font.GetGlyphWidth(); ++x)
            picture += font.IsLit(code, x, y) ? '#' : '.';
        picture += '\n';
    }
    return picture;
}

TEST(ScreenFontTest, EveryFontDrawsPrintableAsciiWithDistinctGlyphs)
{
    struct {
        int number;
        int width;
        int height;
        int advance;
    } const fonts[] = {{0, 5, 8, 6}, {1, 3, 8, 4}, {2, 6, 8, 7}, {3, 6, 16, 7}, {4, 3, 5, 4}};
    for (const auto& expected : fonts) {
        SCOPED_TRACE(expected.number);
        const ScreenFont* font = ScreenFont::Get(expected.number);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetGlyphWidth(), expected.width);
        EXPECT_EQ(font->GetHeight(), expected.height);
        EXPECT_EQ(font->GetAdvance(), expected.advance);
        EXPECT_TRUE(font->IsProportional());
        EXPECT_EQ(font->GetTextWidth("MMM"), 3 * expected.advance - 1) << "the widest glyphs take the whole cell";
        EXPECT_LT(font->GetTextWidth("|||"), font->GetTextWidth("MMM")) << "narrow glyphs take less";
        std::map<std::string, char> seen;
        for (int code = 0x20; code < 0x7F; ++code) {
            EXPECT_TRUE(font->HasGlyph(static_cast<std::uint8_t>(code))) << char(code);
            const bool smallAsCapital = expected.number == 4 && code >= 'a' && code <= 'z';
            if (smallAsCapital) {
                EXPECT_EQ(Picture(*font, static_cast<std::uint8_t>(code)), Picture(*font, static_cast<std::uint8_t>(code - 32)));
                continue;
            }
            const auto [at, added] = seen.emplace(Picture(*font, static_cast<std::uint8_t>(code)), static_cast<char>(code));
            EXPECT_TRUE(added) << "'" << char(code) << "' looks like '" << at->second << "'\n" << at->first;
        }
        // The space is blank; a code without a glyph is a framed box.
        EXPECT_EQ(Picture(*font, ' ').find('#'), std::string::npos);
        EXPECT_FALSE(font->HasGlyph(0x03));
        EXPECT_TRUE(font->IsLit(0x03, 0, 0));
        EXPECT_TRUE(font->IsLit(0x03, expected.width - 1, font->GetCapHeight() - 1));
        EXPECT_FALSE(font->IsLit(0x03, 1, 1));
    }
    EXPECT_EQ(ScreenFont::Get(7), nullptr);
    EXPECT_EQ(ScreenFont::Get(-1), nullptr);
}

TEST(ScreenFontTest, DerivedFontsFollowTheRegularOne)
{
    const ScreenFont& regular = *ScreenFont::Get(0);
    const ScreenFont& bold = *ScreenFont::Get(2);
    const ScreenFont& large = *ScreenFont::Get(3);
    EXPECT_EQ(Picture(regular, 'A'), ".###.\n#...#\n#...#\n#####\n#...#\n#...#\n#...#\n.....\n");
    EXPECT_EQ(Picture(bold, 'A'), ".####.\n##..##\n##..##\n######\n##..##\n##..##\n##..##\n......\n");
    for (int y = 0; y < large.GetHeight(); ++y) {
        for (int x = 0; x < large.GetGlyphWidth(); ++x)
            EXPECT_EQ(large.IsLit('g', x, y), bold.IsLit('g', x, y / 2)) << x << "," << y;
    }
}

// Font 5: one distinct symbol for each note-length code, the other codes as
// font 0 draws them (so "off" reads as text).
TEST(ScreenFontTest, TheNoteSymbolFontHasOneSymbolPerLengthCode)
{
    const ScreenFont& symbols = *ScreenFont::Get(ScreenFont::kNoteSymbolFont);
    const ScreenFont& regular = *ScreenFont::Get(0);
    EXPECT_EQ(symbols.GetGlyphWidth(), 8);
    EXPECT_EQ(symbols.GetHeight(), 8);
    EXPECT_EQ(symbols.GetAdvance(), 9);
    const std::string codes = "ABCDEFGHIKLMNOPQRSTUVWXY";
    std::map<std::string, char> seen;
    for (char code : codes) {
        const std::string picture = Picture(symbols, static_cast<std::uint8_t>(code));
        EXPECT_NE(picture.find('#'), std::string::npos) << code;
        EXPECT_NE(picture.substr(0, 5), Picture(regular, static_cast<std::uint8_t>(code)).substr(0, 5)) << code;
        const auto [at, added] = seen.emplace(picture, code);
        EXPECT_TRUE(added) << code << " looks like " << at->second << "\n" << picture;
    }
    for (char code : std::string("offJZ3")) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(symbols.IsLit(static_cast<std::uint8_t>(code), x, y), regular.IsLit(static_cast<std::uint8_t>(code), x, y)) << code;
        }
    }
    // The quarter (K) and its dotted (H) and triplet (M) forms differ only by
    // the dot right of the head and the small 3 in the corner.
    EXPECT_EQ(Picture(symbols, 'K'), "..#.....\n..#.....\n..#.....\n..#.....\n..#.....\n###.....\n###.....\n........\n");
    EXPECT_EQ(Picture(symbols, 'H'), "..#.....\n..#.....\n..#.....\n..#.....\n..#.....\n###.....\n###...#.\n........\n");
    EXPECT_EQ(Picture(symbols, 'M'), "..#..###\n..#...##\n..#..###\n..#.....\n..#.....\n###.....\n###.....\n........\n");
}

// Font 6: the twelve step marks, the playing form of each filled, and the
// other codes as font 4 draws them.
TEST(ScreenFontTest, TheStepFontDrawsTwelveDistinctStepMarks)
{
    const ScreenFont& steps = *ScreenFont::Get(ScreenFont::kStepFont);
    const ScreenFont& small = *ScreenFont::Get(4);
    EXPECT_EQ(steps.GetGlyphWidth(), 5);
    EXPECT_EQ(steps.GetHeight(), 5);
    EXPECT_EQ(steps.GetAdvance(), 6);
    std::map<std::string, int> seen;
    for (int code = 77; code <= 88; ++code) {
        const std::string picture = Picture(steps, static_cast<std::uint8_t>(code));
        const auto [at, added] = seen.emplace(picture, code);
        EXPECT_TRUE(added) << code << " looks like " << at->second;
    }
    // Playing (79) and not playing (80) plain steps: filled and hollow.
    EXPECT_EQ(Picture(steps, 79), ".....\n.###.\n.###.\n.###.\n.....\n");
    EXPECT_EQ(Picture(steps, 80), ".....\n.###.\n.#.#.\n.###.\n.....\n");
    for (char code : std::string("AB09 ")) {
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(steps.IsLit(static_cast<std::uint8_t>(code), x, y), small.IsLit(static_cast<std::uint8_t>(code), x, y)) << code;
        }
    }
}

// A proportional glyph takes its lit columns and one dark one; the space
// half the cell; a missing glyph the whole cell. The symbol and step fonts
// keep their cells.
TEST(ScreenFontTest, ProportionalGlyphsTakeTheirColumns)
{
    const ScreenFont& regular = *ScreenFont::Get(0);
    EXPECT_EQ(regular.GetGlyphSpan('M'), 5);
    EXPECT_EQ(regular.GetGlyphSpan(' '), 2);
    EXPECT_LE(regular.GetTextWidth("Name must be at least"), 112) << "the refusal's line fits inside the message popup";
    EXPECT_EQ(regular.GetGlyphSpan(0x03), 5);
    EXPECT_LT(regular.GetGlyphSpan('i'), 5);
    EXPECT_EQ(regular.GetGlyphOffset("Mi M", 2), regular.GetAdvance('M') + regular.GetAdvance('i'));
    const ScreenFont& small = *ScreenFont::Get(4);
    // The text editor's hint lines end inside the screen.
    EXPECT_LE(79 + small.GetTextWidth("PAGE-: DELETE"), 128);
    EXPECT_LE(55 + small.GetTextWidth("SHIFT+ENTER: CANCEL"), 128);
    EXPECT_LE(1 + ScreenFont::Get(1)->GetTextWidth(" ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 128);
    for (int fixed : {ScreenFont::kNoteSymbolFont, ScreenFont::kStepFont}) {
        const ScreenFont& font = *ScreenFont::Get(fixed);
        EXPECT_FALSE(font.IsProportional());
        EXPECT_EQ(font.GetAdvance('o'), font.GetAdvance());
    }
}

} // namespace
} // namespace Quorvane::TovikPi
