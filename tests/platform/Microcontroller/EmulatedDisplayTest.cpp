#include "platform/Microcontroller/EmulatedDisplay.h"

#include "platform/Microcontroller/ScreenCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Quorvane::TovikPi {
namespace {

using namespace McuProtocol;
using Bytes = std::vector<std::uint8_t>;
using Picture = std::vector<std::string>;

class EmulatedDisplayTest : public ::testing::Test {
protected:
    // Hands every screen command of `bytes` (framed messages) to the display,
    // which takes each of them as well formed.
    void Send(const Bytes& bytes)
    {
        PanelStreamParser parser;
        std::vector<PanelMessage> messages;
        parser.Feed(bytes.data(), bytes.size(), messages);
        const std::uint64_t malformed = display.GetMalformedCount();
        for (const PanelMessage& message : messages) {
            ASSERT_EQ(message.type, kScreenCommand);
            display.Handle(message.payload.data(), message.payload.size());
        }
        ASSERT_EQ(display.GetMalformedCount(), malformed);
    }
    template <class Encode>
    void Draw(Encode encode)
    {
        Bytes bytes;
        ASSERT_TRUE(encode(bytes));
        Send(bytes);
    }

    // The shown screen from (x, y), `width` x `height`: '#' lit, '.' dark.
    Picture Shown(int x, int y, int width, int height) const
    {
        const EmulatedDisplay::Pixels pixels = display.Compose();
        Picture rows;
        for (int row = y; row < y + height; ++row) {
            std::string line;
            for (int column = x; column < x + width; ++column)
                line += pixels[static_cast<std::size_t>(row * EmulatedDisplay::kWidth + column)] != 0 ? '#' : '.';
            rows.push_back(line);
        }
        return rows;
    }
    int LitCount() const
    {
        int count = 0;
        for (std::uint8_t pixel : display.Compose())
            count += pixel;
        return count;
    }

    EmulatedDisplay display;
};

TEST_F(EmulatedDisplayTest, FilledFramedAndInvertedRectangles)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendRectangle(o, {1, 1, 4, 3}, true, false); });
    Draw([](Bytes& o) { return AppendRectangle(o, {7, 0, 5, 5}, false, false); });
    // An inverted filled rectangle across both flips what it covers.
    Draw([](Bytes& o) { return AppendRectangle(o, {3, 2, 6, 2}, true, true); });
    EXPECT_EQ(Shown(0, 0, 13, 6), (Picture{
                                      ".......#####.",
                                      ".####..#...#.",
                                      ".##..##.#..#.",
                                      ".##..##.#..#.",
                                      ".......#####.",
                                      ".............",
                                  }));
}

TEST_F(EmulatedDisplayTest, FrameCutByTheScreenEdgeDrawsNoEdgeThere)
{
    Draw([](Bytes& o) { return ScreenCommands::AppendRectangle(o, {-3, 1, 6, 3}, false, false); });
    EXPECT_EQ(Shown(0, 0, 4, 5), (Picture{
                                     "....",
                                     "###.",
                                     "..#.",
                                     "###.",
                                     "....",
                                 }));
}

TEST_F(EmulatedDisplayTest, LinesSolidDottedAndClipped)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendLine(o, 0, 0, 6, 2, 0); });
    Draw([](Bytes& o) { return AppendLine(o, 0, 4, 6, 4, 1); });
    // Starting 11 pixels left of the screen: the dots fall on odd columns,
    // as they would have without the clipping.
    Draw([](Bytes& o) { return AppendLine(o, -11, 6, 6, 6, 1); });
    EXPECT_EQ(Shown(0, 0, 7, 7), (Picture{
                                     "##.....",
                                     "..###..",
                                     ".....##",
                                     ".......",
                                     "#.#.#.#",
                                     ".......",
                                     ".#.#.#.",
                                 }));
}

TEST_F(EmulatedDisplayTest, TextInAnInvertedTitleBarWithTabMarks)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendTextInRect(o, "AB", {0, 0, 128, 11}, 6, false, true, false); });
    for (int i = 0; i < 3; ++i)
        Draw([&](Bytes& o) { return AppendBitmap(o, i == 1 ? 1 : 0, 113 + 5 * i, 3); });
    // "AB" is 11 pixels wide: centred from x 58 (B from 64), the capitals
    // from y 2, dark on the lit bar.
    EXPECT_EQ(Shown(56, 0, 15, 12), (Picture{
                                        "###############",
                                        "###############",
                                        "###...##....###",
                                        "##.###.#.###.##",
                                        "##.###.#.###.##",
                                        "##.....#....###",
                                        "##.###.#.###.##",
                                        "##.###.#.###.##",
                                        "##.###.#....###",
                                        "###############",
                                        "###############",
                                        "...............",
                                    }));
    // The shown sub-page's mark is a dark block, the others dark frames.
    EXPECT_EQ(Shown(112, 2, 16, 7), (Picture{
                                        "################",
                                        "#....#....#....#",
                                        "#.##.#....#.##.#",
                                        "#.##.#....#.##.#",
                                        "#.##.#....#.##.#",
                                        "#....#....#....#",
                                        "################",
                                    }));
}

TEST_F(EmulatedDisplayTest, TextInRectangleAlignsAndClips)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendFont(o, 4); });
    // Right and bottom, cleared first, in a lit box.
    Draw([](Bytes& o) { return AppendRectangle(o, {0, 0, 12, 9}, true, false); });
    Draw([](Bytes& o) { return AppendTextInRect(o, "T", {2, 1, 9, 8}, kTextAlignRight | kTextAlignBottom, true, false, false); });
    // Left and top, clipped to a rectangle narrower than the text.
    Draw([](Bytes& o) { return AppendTextInRect(o, "TTT", {14, 0, 6, 7}, kTextAlignLeft | kTextAlignTop, false, false, true); });
    EXPECT_EQ(Shown(0, 0, 21, 10), (Picture{
                                       "############.........",
                                       "##.........#...###.#.",
                                       "##.........#....#....",
                                       "##.....###.#....#....",
                                       "##......#..#....#....",
                                       "##......#..#....#....",
                                       "##......#..#.........",
                                       "##......#..#.........",
                                       "##.........#.........",
                                       ".....................",
                                   }));
}

TEST_F(EmulatedDisplayTest, TextWithACursorAndASetPositionMark)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendFont(o, 4); });
    Draw([](Bytes& o) { return AppendTextWithMark(o, "II", 1, 1, 1, kMarkCursor); });
    Draw([](Bytes& o) { return AppendTextWithMark(o, "I", 1, 8, 0, kMarkSetPosition); });
    EXPECT_EQ(Shown(0, 0, 9, 14), (Picture{
                                      "....####.",
                                      ".####....",
                                      "..#.##.#.",
                                      "..#.##.#.",
                                      "..#.##.#.",
                                      ".####....",
                                      ".........",
                                      ".........",
                                      ".###.....",
                                      "..#......",
                                      "..#......",
                                      "..#......",
                                      ".###.....",
                                      ".###.....",
                                  }));
}

TEST_F(EmulatedDisplayTest, OverlayLayerCoversItsWindowWhileShown)
{
    using namespace ScreenCommands;
    // The page: the whole screen lit.
    Draw([](Bytes& o) { return AppendRectangle(o, {0, 0, 128, 64}, true, false); });
    // A popup on layer 1, drawn before it is shown: nothing changes yet.
    Draw([](Bytes& o) { return AppendDrawLayer(o, 1); });
    Draw([](Bytes& o) { return AppendLayerWindow(o, {4, 6, 120, 54}); });
    Draw([](Bytes& o) { return AppendClear(o); });
    Draw([](Bytes& o) { return AppendRectangle(o, {4, 6, 120, 54}, false, false); });
    EXPECT_EQ(LitCount(), 128 * 64);
    Draw([](Bytes& o) { return AppendShowLayer(o, 1); });
    EXPECT_TRUE(display.IsShown(1));
    EXPECT_EQ(display.GetDrawLayer(), 1);
    // Outside the window the page, inside it the popup (opaque: its dark
    // pixels hide the lit page), with its frame.
    EXPECT_EQ(Shown(2, 4, 6, 5), (Picture{
                                     "######",
                                     "######",
                                     "######",
                                     "###...",
                                     "###...",
                                 }));
    EXPECT_EQ(LitCount(), 128 * 64 - 120 * 54 + (2 * 120 + 2 * 52));
    // Hidden again, the page shows as it was drawn.
    Draw([](Bytes& o) { return AppendHideLayer(o, 1); });
    EXPECT_EQ(LitCount(), 128 * 64);
    // Drawing on layer 1 while it is hidden leaves the screen alone.
    Draw([](Bytes& o) { return AppendColour(o, kColourDark); });
    Draw([](Bytes& o) { return AppendPixel(o, 0, 0); });
    EXPECT_EQ(LitCount(), 128 * 64);
    Draw([](Bytes& o) { return AppendDrawLayer(o, 0); });
    Draw([](Bytes& o) { return AppendPixel(o, 0, 0); });
    EXPECT_EQ(LitCount(), 128 * 64 - 1);
}

TEST_F(EmulatedDisplayTest, ClipRectangleColourDarkAndContrast)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendClipRect(o, {2, 0, 3, 2}); });
    Draw([](Bytes& o) { return AppendLine(o, 0, 0, 7, 0, 0); });
    Draw([](Bytes& o) { return AppendColour(o, kColourFlip); });
    Draw([](Bytes& o) { return AppendRectangle(o, {0, 0, 8, 2}, true, false); });
    EXPECT_EQ(Shown(0, 0, 8, 3), (Picture{
                                     "........",
                                     "..###...",
                                     "........",
                                 }));
    Draw([](Bytes& o) { return AppendContrast(o, 40); });
    Draw([](Bytes& o) { return AppendScreenDark(o, true); });
    EXPECT_EQ(display.GetContrast(), 40);
    EXPECT_EQ(LitCount(), 0);
    Draw([](Bytes& o) { return AppendScreenDark(o, false); });
    EXPECT_EQ(LitCount(), 3);
}

// The envelope command draws its shape: a straight attack (curve 0 is
// nearly straight, so a short attack reads the same), a decay to the sustain
// height, the sustain with the dotted release mark, the release to the
// bottom; the rectangle is darkened first.
TEST_F(EmulatedDisplayTest, TheEnvelopeCommandDrawsItsShape)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendRectangle(o, {0, 0, 20, 8}, true, false); });
    // Attack 3, decay 3, sustain 4, release 3; curves 0; sustain height 3
    // above the bottom row of a 16 x 7 box at (1, 1).
    const int values[8] = {3, 3, 4, 3, 0, 0, 0, 3};
    Draw([&](Bytes& o) { return AppendEnvelope(o, {1, 1, 16, 7}, values, 0); });
    EXPECT_EQ(Shown(0, 0, 18, 8), (Picture{
                                      "##################",
                                      "#...##.....#.....#",
                                      "#...###..........#",
                                      "#..##.##...#.....#",
                                      "#..#...######....#",
                                      "#.##.......###...#",
                                      "#.#..........##..#",
                                      "###........#..#..#",
                                  }));
    // The trigger bit adds a dotted line at the left edge; steep curves bend
    // the segments.
    const int bent[8] = {10, 10, 20, 10, 10, 10, 10, 10};
    Draw([&](Bytes& o) { return AppendEnvelope(o, {40, 10, 60, 30}, bent, 1); });
    const Picture trigger = Shown(40, 10, 1, 30);
    for (int row = 0; row < 30; row += 2)
        EXPECT_EQ(trigger[static_cast<std::size_t>(row)], "#") << row;
    // A steep attack is near the top after three of its ten columns.
    const Picture attack = Shown(43, 10, 1, 20);
    const auto firstLit = std::find(attack.begin(), attack.end(), "#") - attack.begin();
    EXPECT_LE(firstLit, 4) << "curve 10 rises fastest at the start";
}

// Font 5 draws note symbols for the length codes and "off" as text; the step
// font draws the lanes graphic's marks.
TEST_F(EmulatedDisplayTest, NoteSymbolsAndStepMarksDrawInTheirFonts)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendFont(o, 5); });
    Draw([](Bytes& o) { return AppendText(o, 0, 0, "KH"); });
    EXPECT_EQ(Shown(0, 0, 17, 8), (Picture{
                                      "..#........#.....",
                                      "..#........#.....",
                                      "..#........#.....",
                                      "..#........#.....",
                                      "..#........#.....",
                                      "###......###.....",
                                      "###......###...#.",
                                      ".................",
                                  }));
    Draw([](Bytes& o) { return AppendFont(o, 6); });
    Draw([](Bytes& o) { return AppendText(o, 0, 20, "OPX"); });
    EXPECT_EQ(Shown(0, 20, 17, 5), (Picture{
                                       "............#...#",
                                       ".###...###..#####",
                                       ".###...#.#..#####",
                                       ".###...###..#####",
                                       "............#...#",
                                   }));
}

// Pictures: the waveform and shape pictures and the icons have their sizes
// and draw opaque at their place; an index without a picture draws nothing.
TEST_F(EmulatedDisplayTest, PicturesAndIconsDrawAtTheirPlace)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendBitmap(o, 2 + 3, 70, 34); });  // the square waveform
    // Its centre line is dotted; the square's top runs along row 2 for the
    // first half.
    EXPECT_EQ(Shown(70, 34 + 2, 8, 1), (Picture{"########"}));
    EXPECT_EQ(Shown(70 + 40, 34 + 14, 6, 1), (Picture{"#.#.#."}));
    Draw([](Bytes& o) { return AppendBitmap(o, 90, 78, 13); });
    EXPECT_EQ(Shown(78, 13, 5, 1), (Picture{"#####"}));
    EXPECT_EQ(Shown(78 + 24, 13 + 24, 1, 1), (Picture{"#"})) << "the centre of the cross";
    Draw([](Bytes& o) { return AppendBitmap(o, 92, 100, 35); });
    EXPECT_EQ(Shown(100, 35, 5, 5), (Picture{"#####", "#...#", "#.#.#", "#...#", "#####"}));
    Draw([](Bytes& o) { return AppendBitmap(o, 91, 10, 10); });
    EXPECT_EQ(Shown(9, 9, 5, 5), (Picture{".....", ".###.", ".###.", ".###.", "....."}));
    const int lit = LitCount();
    Draw([](Bytes& o) { return AppendBitmap(o, 80, 0, 0); });
    EXPECT_EQ(LitCount(), lit);
}

TEST_F(EmulatedDisplayTest, MalformedCommandsAreSkippedAndCounted)
{
    using namespace ScreenCommands;
    Draw([](Bytes& o) { return AppendRectangle(o, {0, 0, 10, 10}, true, false); });
    const EmulatedDisplay::Pixels before = display.Compose();
    const std::vector<Bytes> malformed = {
        {},                                          // no opcode
        {13},                                        // unused opcode
        {0x7F, 1, 2},                                // unknown opcode
        {11, 0, 0, 5, 5},                            // rectangle without flags
        {11, 0, 0, 5, 64, 0x40},                     // below the screen
        {11, 5, 0, 2, 5, 0x40},                      // corners reversed
        {11, 0, 0, 5, 5, 0x10},                      // unknown flag
        {2, 2},                                      // no layer 2
        {0, 3},                                      // no colour 3
        {9, 0, 0, 5, 5, 3},                          // no such pattern
        {6, 1},                                      // clear takes nothing
        {14, 0, 0, 0x80},                            // not a 7-bit byte
        {16, 0, 0, 0, 2, 'A'},                       // no such mark
    };
    for (const Bytes& payload : malformed)
        display.Handle(payload.data(), payload.size());
    Bytes tooLong = {14, 0, 0};
    tooLong.insert(tooLong.end(), kMaxScreenText + 1, 'A');
    display.Handle(tooLong.data(), tooLong.size());
    EXPECT_EQ(display.GetMalformedCount(), malformed.size() + 1);
    EXPECT_EQ(display.Compose(), before);
    EXPECT_EQ(display.GetDrawLayer(), 0);
    EXPECT_EQ(display.GetColour(), kColourLit);
    EXPECT_EQ(display.GetCommandCount(), 1u);
    const std::vector<std::string> log = display.TakeLog();
    ASSERT_EQ(log.size(), malformed.size() + 2);
    EXPECT_EQ(log[0], "rectangle 0 0 9 9 0x40");
    EXPECT_EQ(log[1], "skipped: no opcode: ");
    EXPECT_EQ(log[2], "skipped: unknown opcode 13: 0D");
    EXPECT_EQ(log[5], "skipped: rectangle: box off the screen: 0B 00 00 05 40 40");
    EXPECT_TRUE(display.TakeLog().empty());
}

TEST_F(EmulatedDisplayTest, LogNamesEveryCommandWithItsArguments)
{
    using namespace ScreenCommands;
    Bytes bytes;
    AppendDrawLayer(bytes, 1);
    AppendLayerWindow(bytes, {4, 6, 120, 54});
    AppendTextInRect(bytes, "Say \"hi\"", {5, 15, 118, 13}, 6, true, false, false);
    AppendBitmap(bytes, 80, 0, 0);
    AppendFont(bytes, 9);
    Send(bytes);
    EXPECT_EQ(display.TakeLog(), (std::vector<std::string>{
                                     "draw layer 1",
                                     "layer window 4 6 123 59",
                                     "text in rectangle 5 15 122 27 0x26 \"Say \\\"hi\\\"\"",
                                     "bitmap 80 0 0 (no such bitmap)",
                                     "font 9 (no such font: text draws in font 0)",
                                 }));
}

} // namespace
} // namespace Quorvane::TovikPi
