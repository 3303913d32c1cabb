/*
 * Builds the display's fonts and answers which pixels a glyph lights and how wide a text is.
 * Pictures drawn with '#' become one bit mask per row, with bit x for column x, and further fonts
 * are made from these by thickening, stretching or borrowing glyphs. WithExtents runs last on each
 * font, since the left edge and span it records depend on the final rows and width. Get builds the
 * whole set on its first call; codes without a glyph fall back to a framed box.
 */
#include "platform/Microcontroller/ScreenFont.h"

#include "platform/Microcontroller/ScreenFontTables.h"

#include <algorithm>
#include <cctype>

namespace Quorvane::TovikPi {

namespace {

// A framed box of the capitals' height and the glyph's width.
template <class Rows>
void FillMissing(Rows& rows, int width, int capHeight)
{
    // A width of 5 gives full = 11111 and sides = 10001 in binary. The masks hold 16 bits, so a
    // wider cell would not fit.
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
        // The mask keeps the index within 0..127. If a table lists a code twice, the later picture
        // wins.
        Glyph& glyph = font.mGlyphs[static_cast<unsigned char>(picture.code) & 0x7F];
        glyph.present = true;
        for (int y = 0; y < table.height; ++y) {
            std::uint16_t row = 0;
            for (int x = 0; x < table.width; ++x) {
                // The picture is one string with its rows joined, so row y starts at y * width. A
                // row "#..#." sets bits 0 and 3, which is 0x09.
                if (picture.picture[y * table.width + x] == '#')
                    row = static_cast<std::uint16_t>(row | (1u << x));
            }
            glyph.rows[static_cast<std::size_t>(y)] = row;
        }
    }
    if (capitalsForSmallLetters) {
        for (int c = 'a'; c <= 'z'; ++c) {
            // Small letters the table does draw are kept. If the capital is absent too, the copy
            // stays absent and shows as the box.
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
    // Each lit pixel also lights its right neighbour, so 0x09 becomes 0x1B. The cell is one column
    // wider to hold the last column's shifted pixels.
    for (Glyph& glyph : font.mGlyphs) {
        for (std::uint16_t& row : glyph.rows)
            row = static_cast<std::uint16_t>(row | (row << 1));
    }
    // The copied box still has the old width and must be drawn again.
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
        // Rows 0 and 1 take source row 0, rows 2 and 3 take row 1. Reading from `from` matters:
        // within `font`, row 1 would already be overwritten when row 2 needs it.
        for (int y = 0; y < font.mHeight; ++y)
            font.mGlyphs[code].rows[static_cast<std::size_t>(y)] = from.mGlyphs[code].rows[static_cast<std::size_t>(y / 2)];
    }
    FillMissing(font.mMissing.rows, font.mWidth, font.mCapHeight);
    return font;
}

// Borrowed rows are copied unscaled, and IsLit cuts off whatever lies outside this font's own
// cell.
ScreenFont ScreenFont::WithFallback(ScreenFont font, const ScreenFont& from)
{
    for (std::size_t code = 0; code < font.mGlyphs.size(); ++code) {
        if (!font.mGlyphs[code].present && from.mGlyphs[code].present)
            font.mGlyphs[code] = from.mGlyphs[code];
    }
    return font;
}

ScreenFont ScreenFont::WithExtents(ScreenFont font, bool proportional)
{
    font.mProportional = proportional;
    // The whole cell counts as the glyph: used for the box, for absent codes and for all glyphs of
    // a font that is not proportional.
    const auto whole = [&](Glyph& glyph) {
        glyph.left = 0;
        glyph.span = static_cast<std::uint8_t>(font.mWidth);
    };
    whole(font.mMissing);
    for (std::size_t code = 0; code < font.mGlyphs.size(); ++code) {
        Glyph& glyph = font.mGlyphs[code];
        if (!proportional || !glyph.present) {
            whole(glyph);
            continue;
        }
        // Combining all rows leaves a bit for each column with at least one lit pixel.
        std::uint16_t columns = 0;
        for (std::uint16_t row : glyph.rows)
            columns = static_cast<std::uint16_t>(columns | row);
        if (columns == 0) {
            // A blank glyph (the space): half the cell, at least two
            // columns.
            glyph.left = 0;
            // A cell 6 wide gives a space of 3 columns; one 3 wide would give 1 and is raised to
            // 2.
            glyph.span = static_cast<std::uint8_t>(std::max(2, font.mWidth / 2));
            continue;
        }
        // Both searches need a lit column to stop at, which the blank case above ensures. Columns
        // 01110 give first 1, last 3 and span 3.
        int first = 0;
        while (((columns >> first) & 1u) == 0)
            ++first;
        int last = font.mWidth - 1;
        while (((columns >> last) & 1u) == 0)
            --last;
        glyph.left = static_cast<std::uint8_t>(first);
        glyph.span = static_cast<std::uint8_t>(last - first + 1);
    }
    return font;
}

const ScreenFont* ScreenFont::Get(int number)
{
    // Built once, on the first call, and kept until the program ends, so the returned pointers
    // stay valid.
    static const std::array<ScreenFont, kFontCount> fonts = [] {
        const ScreenFont regular = FromTable(0, kScreenFont0Table, false);
        const ScreenFont bold = Bold(2, regular);
        const ScreenFont small = FromTable(4, kScreenFont4Table, true);
        // The position in this list is what Get looks up, so it must match each font's number. The
        // last two fonts borrow missing glyphs from `regular` and `small` and keep fixed cells.
        return std::array<ScreenFont, kFontCount>{
            WithExtents(regular, true),
            WithExtents(FromTable(1, kScreenFont1Table, false), true),
            WithExtents(bold, true),
            WithExtents(DoubleHeight(3, bold), true),
            WithExtents(small, true),
            WithExtents(WithFallback(FromTable(kNoteSymbolFont, kScreenFont5Table, false), regular), false),
            WithExtents(WithFallback(FromTable(kStepFont, kScreenFont6Table, false), small), false)};
    }();
    if (number < 0 || number >= kFontCount)
        return nullptr;
    return &fonts[static_cast<std::size_t>(number)];
}

int ScreenFont::GetGlyphLeft(std::uint8_t code) const
{
    return HasGlyph(code) ? mGlyphs[code].left : mMissing.left;
}

int ScreenFont::GetGlyphSpan(std::uint8_t code) const
{
    return HasGlyph(code) ? mGlyphs[code].span : mMissing.span;
}

int ScreenFont::GetTextWidth(std::string_view glyphs) const
{
    int width = 0;
    for (char glyph : glyphs)
        width += GetAdvance(static_cast<std::uint8_t>(glyph));
    // The last glyph's advance counts one column too many for the text's width. Empty text is
    // handled apart, as it would give -1.
    return glyphs.empty() ? 0 : width - 1;
}

// An index past the end gives the advance of the whole text, which is one more than GetTextWidth
// for text that is not empty.
int ScreenFont::GetGlyphOffset(std::string_view glyphs, std::size_t index) const
{
    int offset = 0;
    for (std::size_t i = 0; i < index && i < glyphs.size(); ++i)
        offset += GetAdvance(static_cast<std::uint8_t>(glyphs[i]));
    return offset;
}

bool ScreenFont::IsLit(std::uint8_t code, int x, int y) const
{
    // Points outside the cell are unlit; the test also keeps the row index and the shift below
    // within range.
    if (x < 0 || x >= mWidth || y < 0 || y >= mHeight)
        return false;
    const Glyph& glyph = HasGlyph(code) ? mGlyphs[code] : mMissing;
    return (glyph.rows[static_cast<std::size_t>(y)] >> x) & 1u;
}

} // namespace Quorvane::TovikPi
