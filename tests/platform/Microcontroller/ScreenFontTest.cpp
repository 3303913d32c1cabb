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
    } const fonts[] = {{0, 5, 8, 6}, {1, 4, 8, 5}, {2, 6, 8, 7}, {3, 6, 16, 7}, {4, 3, 5, 4}};
    for (const auto& expected : fonts) {
        SCOPED_TRACE(expected.number);
        const ScreenFont* font = ScreenFont::Get(expected.number);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetGlyphWidth(), expected.width);
        EXPECT_EQ(font->GetHeight(), expected.height);
        EXPECT_EQ(font->GetAdvance(), expected.advance);
        EXPECT_EQ(font->GetTextWidth(3), 3 * expected.advance - 1);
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
        EXPECT_FALSE(font->HasGlyph(0x01));
        EXPECT_TRUE(font->IsLit(0x01, 0, 0));
        EXPECT_TRUE(font->IsLit(0x01, expected.width - 1, font->GetCapHeight() - 1));
        EXPECT_FALSE(font->IsLit(0x01, 1, 1));
    }
    EXPECT_EQ(ScreenFont::Get(5), nullptr);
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

} // namespace
} // namespace Quorvane::TovikPi
