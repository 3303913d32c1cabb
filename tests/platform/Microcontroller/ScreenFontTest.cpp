/*
 * Checks the screen fonts by their pixels and their measured widths. Picture() turns a glyph into
 * rows of text, which serve both as readable expected values and as map keys for finding two codes
 * that look alike. The fonts are then compared with one another, since some are derived from a
 * sibling or borrow its glyphs for codes of their own that are not symbols. The last part measures
 * the fixed texts of the screen pages in the regular font and fails where one would run past its
 * rectangle or the screen edge.
 */
#include "platform/Microcontroller/ScreenFont.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace Quorvane::TovikPi {
namespace {

// Draws the glyph cell as '#' and '.', one line per row. The dark column between characters is not
// part of it, so a row has GetGlyphWidth() characters and a line break.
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
    // The advance is the cell width plus one dark column in these five fonts.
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
        // The dark column after the last character is not counted: font 0 gives 3 * 6 - 1 = 17.
        EXPECT_EQ(font->GetTextWidth("MMM"), 3 * expected.advance - 1) << "the widest glyphs take the whole cell";
        EXPECT_LT(font->GetTextWidth("|||"), font->GetTextWidth("MMM")) << "narrow glyphs take less";
        std::map<std::string, char> seen;
        for (int code = 0x20; code < 0x7F; ++code) {
            EXPECT_TRUE(font->HasGlyph(static_cast<std::uint8_t>(code))) << char(code);
            // Font 4 draws small letters as capitals, which sit 32 codes lower ('a' is 97, 'A' is
            // 65). They are compared with the capital and kept out of `seen`, where they would be
            // reported as duplicates.
            const bool smallAsCapital = expected.number == 4 && code >= 'a' && code <= 'z';
            if (smallAsCapital) {
                EXPECT_EQ(Picture(*font, static_cast<std::uint8_t>(code)), Picture(*font, static_cast<std::uint8_t>(code - 32)));
                continue;
            }
            // On a duplicate, emplace keeps the earlier entry and returns it, so the message can
            // name both characters and show the shared picture.
            const auto [at, added] = seen.emplace(Picture(*font, static_cast<std::uint8_t>(code)), static_cast<char>(code));
            EXPECT_TRUE(added) << "'" << char(code) << "' looks like '" << at->second << "'\n" << at->first;
        }
        // The space is blank; a code without a glyph is a framed box.
        EXPECT_EQ(Picture(*font, ' ').find('#'), std::string::npos);
        // The box has lit corners and a dark inside. Its lower right corner is at the capital
        // height, not at the bottom of the cell, and in the fonts three columns wide column 1 is
        // the sole inner column.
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
    // Each lit pixel of the regular glyph also lights its right neighbour: "#...#" becomes
    // "##..##" and the cell grows from 5 to 6 columns.
    EXPECT_EQ(Picture(bold, 'A'), ".####.\n##..##\n##..##\n######\n##..##\n##..##\n##..##\n......\n");
    // The large font shows each bold row twice, so rows 6 and 7 both come from row 3 and 8 rows
    // become 16. The width stays the same.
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
    // Twenty-four codes, A to Y without J. J and Z have no symbol and are checked with the plain
    // characters below.
    const std::string codes = "ABCDEFGHIKLMNOPQRSTUVWXY";
    std::map<std::string, char> seen;
    for (char code : codes) {
        const std::string picture = Picture(symbols, static_cast<std::uint8_t>(code));
        EXPECT_NE(picture.find('#'), std::string::npos) << code;
        // A text row is 9 characters long here and 6 in font 0, so the two pictures line up just
        // in their first five characters, the left part of the top row. That much has to differ,
        // which shows that the code is not drawn as its letter.
        EXPECT_NE(picture.substr(0, 5), Picture(regular, static_cast<std::uint8_t>(code)).substr(0, 5)) << code;
        const auto [at, added] = seen.emplace(picture, code);
        EXPECT_TRUE(added) << code << " looks like " << at->second << "\n" << picture;
    }
    for (char code : std::string("offJZ3")) {
        for (int y = 0; y < 8; ++y) {
            // Font 0 is 5 columns wide, so the wider cell is compared over those columns alone.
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
    // These codes are the letters 'M' to 'X' in ASCII, so this font cannot show them as text. The
    // characters compared with font 4 below avoid that range.
    for (int code = 77; code <= 88; ++code) {
        const std::string picture = Picture(steps, static_cast<std::uint8_t>(code));
        const auto [at, added] = seen.emplace(picture, code);
        EXPECT_TRUE(added) << code << " looks like " << at->second;
    }
    // Playing (79) and not playing (80) plain steps: filled and hollow.
    EXPECT_EQ(Picture(steps, 79), ".....\n.###.\n.###.\n.###.\n.....\n");
    // The two forms differ in a single pixel, the centre of the square.
    EXPECT_EQ(Picture(steps, 80), ".....\n.###.\n.#.#.\n.###.\n.....\n");
    for (char code : std::string("AB09 ")) {
        for (int y = 0; y < 5; ++y) {
            // Three columns is the whole width of font 4; the step font's cell has two more.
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
    // The span is the glyph without its dark column. 'M' fills the cell of 5, the space takes 5 /
    // 2 = 2 in whole numbers, and code 0x03 takes the full 5 of the missing-glyph box.
    const ScreenFont& regular = *ScreenFont::Get(0);
    EXPECT_EQ(regular.GetGlyphSpan('M'), 5);
    EXPECT_EQ(regular.GetGlyphSpan(' '), 2);
    // These 21 characters would need 21 * 6 - 1 = 125 columns at the full advance, so the line
    // depends on proportional widths.
    EXPECT_LE(regular.GetTextWidth("Name must be at least"), 112) << "the refusal's line fits inside the message popup";
    EXPECT_EQ(regular.GetGlyphSpan(0x03), 5);
    EXPECT_LT(regular.GetGlyphSpan('i'), 5);
    // The offset of character 2 is the sum of the advances before it, dark columns included, which
    // is where that character starts.
    EXPECT_EQ(regular.GetGlyphOffset("Mi M", 2), regular.GetAdvance('M') + regular.GetAdvance('i'));
    const ScreenFont& small = *ScreenFont::Get(4);
    // The text editor's hint lines end inside the screen.
    EXPECT_LE(79 + small.GetTextWidth("PAGE-: DELETE"), 128);
    // From x 55 there are 73 columns left. The 19 characters would take 19 * 4 - 1 = 75 at the
    // full advance, so the narrower glyphs are what makes this hint fit.
    EXPECT_LE(55 + small.GetTextWidth("SHIFT+ENTER: CANCEL"), 128);
    EXPECT_LE(1 + ScreenFont::Get(1)->GetTextWidth(" ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 128);
    // In these two fonts even a borrowed character such as the 'o' of "off" moves on by the whole
    // cell, which keeps symbols and text in the same columns.
    for (int fixed : {ScreenFont::kNoteSymbolFont, ScreenFont::kStepFont}) {
        const ScreenFont& font = *ScreenFont::Get(fixed);
        EXPECT_FALSE(font.IsProportional());
        EXPECT_EQ(font.GetAdvance('o'), font.GetAdvance());
    }
}

// The fixed texts of the screen pages in the regular font, each where its
// page puts it: a field's name (with its colon) in its name rectangle, drawn
// one column in from the rectangle's left edge, ends before the rectangle's
// right edge; a line drawn at x ends on the 128-column screen.
struct NameInRectangle {
    std::string_view page;
    std::string_view name;
    int width; // of the name rectangle
};

// The rectangles are too narrow for full cells: "Pan:" would take 1 + 4 * 6 - 1 = 24 columns of
// the 21 it has. Widening a glyph in font 0 can therefore break a field name here.
constexpr NameInRectangle kFieldNames[] = {
    {"Filter/Sort", "Category:", 44},
    {"Filter/Sort", "Collection:", 45},
    {"Filter/Sort", "Sort Order:", 53},
    {"Arpeggiator", "Arpeggiator:", 57},
    {"Arpeggiator", "Latch:", 29},
    {"Arpeggiator", "Pattern:", 39},
    {"Arpeggiator", "Resolution:", 49},
    {"Arpeggiator", "Swing:", 29},
    {"Arpeggiator", "Octaves:", 41},
    {"Arpeggiator", "Gate:", 29},
    {"Arpeggiator", "Sync Notes:", 54},
    {"Arpeggiator", "Sort:", 29},
    {"Amp", "Level:", 28},
    {"Amp", "Amp LFO:", 41},
    {"Amp", "Velocity:", 39},
    {"Amp", "Key Track:", 49},
    {"Amp", "Pan:", 21},
    {"Amp", "Pan LFO:", 41},
    {"Amp", "Random Pan:", 57},
};

// A text without a rectangle of its own, so the edge of the screen is its limit. `page` serves the
// failure message alone.
struct LineAt {
    std::string_view page;
    std::string_view text;
    int x;
};

// The starting column decides the room: a line at 1 has 127 columns, one at 6 has 122 and the one
// at 15 has 113. A text changed on its page has to be changed here too, as this table is a
// separate copy.
constexpr LineAt kLines[] = {
    // The modulation page's popups.
    {"add new modulation", "Add New Modulation", 6},
    {"add new modulation", "Move a target knob, or", 6},
    {"add new modulation", "press ENTER to modulate", 6},
    {"add new modulation", "the current parameter.", 6},
    {"add new modulation", "SHIFT-ENTER to cancel.", 6},
    {"confirm delete", "Delete modulation?", 6},
    {"confirm delete", "Press ENTER to confirm,", 6},
    {"confirm delete", "or any other key to cancel.", 6},
    {"select source", "Select a mod source", 6},
    {"select source", "via front panel or MIDI.", 6},
    {"select source", "Dest:", 6},
    {"select source", "Src:", 6},
    {"select source", "Press ENTER to continue", 6},
    {"modulation list", "No results for Show setting.", 1},
    {"modulation list", "To show all:", 1},
    {"modulation list", "Press MOD + </PAGE-", 11},
    {"modulation list", "2. Press MOD again", 1},
    // The source selection's channel-sources popup.
    {"channel sources", "Sorry - this destination", 6},
    {"channel sources", "can only be modulated with", 6},
    {"channel sources", "Channel-level sources,", 6},
    {"channel sources", "such as Mod Knobs or", 6},
    {"channel sources", "MIDI CCs.", 6},
    // The help page's sub-pages, with the texts the product passes.
    {"help", "On/Off: Double-press Layers", 1},
    {"help", "or Effects", 1},
    {"help", "Solo: ENTER + Layers or", 1},
    {"help", "Wseq Steps", 1},
    {"help", "Blue labels: Hold SHIFT", 1},
    {"help", "Coarse edits (big jumps):", 1},
    {"help", "ENTER + VALUE", 1},
    {"help", "Jump by page in lists:", 1},
    {"help", "ENTER + < or >", 1},
    {"help", "Show on display without edit:", 1},
    {"help", "Hold ENTER + either", 1},
    {"help", "move knob (Cutoff, Mod etc.) ", 1},
    {"help", "or button (Arp, Tempo, etc.)", 1},
    {"help", "Select Src or Dest in lists:", 1},
    {"help", "Press button (e.g. Env, LFO),", 1},
    {"help", "move knob (e.g. Cutoff, Mod),", 1},
    {"help", "or ENTER + move joystick or", 1},
    {"help", "wheel, play note, send MIDI", 1},
    {"help", "Set context for Write:", 1},
    {"help", "WRITE + Layer, Wave Seq,", 1},
    {"help", "Lane, Set List, Set List Slot", 1},
    {"help", "Set Bank for Set List Slot:", 1},
    {"help", "WRITE + SHIFT + 1-4", 1},
    {"help", "Set context for Randomize:", 1},
    {"help", "+ Perform, Layer,", 15},
    {"help", "Wave Seq, Lane, Effect,", 1},
    {"help", "Filter/Amp/Pitch knob", 1},
    // The sound browser's empty list (the list area from x 0).
    {"browser", "No available items", 1},
    {"browser", "of the selected type.", 1},
    {"browser", "No results for selected", 1},
    {"browser", "Category and Collection.", 1},
    {"browser", "Use PAGE+ to change.", 1},
    {"browser", "To show everything,", 1},
    {"browser", "set both to All.", 1},
    {"browser", "ERROR: sounds unreadable", 1},
};

TEST(ScreenFontTest, ThePagesFixedTextsFitTheirPlaces)
{
    constexpr int kScreenWidth = 128;
    const ScreenFont& regular = *ScreenFont::Get(0);
    for (const NameInRectangle& field : kFieldNames) {
        // The leading 1 is the column left free at the rectangle's left edge. In a rectangle of
        // 21, a name of 20 columns covers columns 1 to 20 and just fits. EXPECT instead of ASSERT
        // lets one run report all the names that are too long.
        EXPECT_LE(1 + regular.GetTextWidth(field.name), field.width)
            << field.page << ": '" << field.name << "' is " << regular.GetTextWidth(field.name)
            << " columns for a rectangle of " << field.width;
    }
    for (const LineAt& line : kLines) {
        // The sum is the first column after the text, so 128 is still allowed: a line at 6 that is
        // 122 columns wide ends on column 127, the last one.
        EXPECT_LE(line.x + regular.GetTextWidth(line.text), kScreenWidth)
            << line.page << ": '" << line.text << "' at " << line.x << " is " << regular.GetTextWidth(line.text)
            << " columns";
    }
}

} // namespace
} // namespace Quorvane::TovikPi
