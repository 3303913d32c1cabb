#include "platform/Microcontroller/ScreenFont.h"

#include "platform/Microcontroller/ScreenFontTables.h"

#include <cctype>

namespace Quorvane::TovikPi {

namespace {

// A framed box of the capitals' height and the glyph's width.
template <class Rows>
void FillMissing(Rows& rows, int width, int capHeight)
{
    const std::uint16_t full = static_cast<std::uint16_t>((1u << width) - 1u);
    const std::uint16_t sides = static_cast<std::uint16_t>(1u | (1u << (width - 1)));
    for (int y = 0; y < capHeight; ++y)
        rows[static_cast<std::size_t>(y)] = (y == 0 || y == capHeight - 1) ? full : sides;
}

} // namespace

ScreenFont ScreenFont::FromTable(int number, const ScreenFontTable& table, bool capitalsForSmallLetters)
{
    ScreenFont font;
    font.mNumber = number;
    font.mWidth = table.width;
    font.mHeight = table.height;
    font.mCapHeight = table.capHeight;
    for (std::size_t i = 0; i < table.count; ++i) {
        const ScreenGlyphPicture& picture = table.glyphs[i];
        Glyph& glyph = font.mGlyphs[static_cast<unsigned char>(picture.code) & 0x7F];
        glyph.present = true;
        for (int y = 0; y < table.height; ++y) {
            std::uint16_t row = 0;
            for (int x = 0; x < table.width; ++x) {
                if (picture.picture[y * table.width + x] == '#')
                    row = static_cast<std::uint16_t>(row | (1u << x));
            }
            glyph.rows[static_cast<std::size_t>(y)] = row;
        }
    }
    if (capitalsForSmallLetters) {
        for (int c = 'a'; c <= 'z'; ++c) {
            if (!font.mGlyphs[static_cast<std::size_t>(c)].present)
                font.mGlyphs[static_cast<std::size_t>(c)] = font.mGlyphs[static_cast<std::size_t>(std::toupper(c))];
        }
    }
    FillMissing(font.mMissing.rows, font.mWidth, font.mCapHeight);
    return font;
}

ScreenFont ScreenFont::Bold(int number, const ScreenFont& from)
{
    ScreenFont font = from;
    font.mNumber = number;
    font.mWidth = from.mWidth + 1;
    for (Glyph& glyph : font.mGlyphs) {
        for (std::uint16_t& row : glyph.rows)
            row = static_cast<std::uint16_t>(row | (row << 1));
    }
    FillMissing(font.mMissing.rows, font.mWidth, font.mCapHeight);
    return font;
}

ScreenFont ScreenFont::DoubleHeight(int number, const ScreenFont& from)
{
    ScreenFont font = from;
    font.mNumber = number;
    font.mHeight = from.mHeight * 2;
    font.mCapHeight = from.mCapHeight * 2;
    for (std::size_t code = 0; code < font.mGlyphs.size(); ++code) {
        for (int y = 0; y < font.mHeight; ++y)
            font.mGlyphs[code].rows[static_cast<std::size_t>(y)] = from.mGlyphs[code].rows[static_cast<std::size_t>(y / 2)];
    }
    FillMissing(font.mMissing.rows, font.mWidth, font.mCapHeight);
    return font;
}

const ScreenFont* ScreenFont::Get(int number)
{
    static const std::array<ScreenFont, kFontCount> fonts = [] {
        const ScreenFont regular = FromTable(0, kScreenFont0Table, false);
        const ScreenFont bold = Bold(2, regular);
        return std::array<ScreenFont, kFontCount>{regular, FromTable(1, kScreenFont1Table, false), bold, DoubleHeight(3, bold),
                                                  FromTable(4, kScreenFont4Table, true)};
    }();
    if (number < 0 || number >= kFontCount)
        return nullptr;
    return &fonts[static_cast<std::size_t>(number)];
}

int ScreenFont::GetTextWidth(std::size_t glyphs) const
{
    return glyphs == 0 ? 0 : static_cast<int>(glyphs) * GetAdvance() - 1;
}

bool ScreenFont::IsLit(std::uint8_t code, int x, int y) const
{
    if (x < 0 || x >= mWidth || y < 0 || y >= mHeight)
        return false;
    const Glyph& glyph = HasGlyph(code) ? mGlyphs[code] : mMissing;
    return (glyph.rows[static_cast<std::size_t>(y)] >> x) & 1u;
}

} // namespace Quorvane::TovikPi
