/*
 * Checks the screen command encoders byte by byte. An encoder appends one framed command to a
 * buffer, or appends nothing and returns false; Encoded() checks and strips the frame, and Op()
 * builds the payload to compare with. The main test runs a table of such pairs and passes the
 * expected payloads to the decoder as well, so that both ends agree on the format. The remaining
 * tests cover the way from UTF-8 text to one-byte glyph codes, including broken input, the length
 * limit and the fonts that must draw the resulting codes.
 */
#include "platform/Microcontroller/ScreenCommands.h"

#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/ScreenCommandDecoder.h"
#include "platform/Microcontroller/ScreenFont.h"
#include "platform/Microcontroller/ScreenGlyphs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Quorvane::TovikPi {
namespace {

using namespace McuProtocol;
using Bytes = std::vector<std::uint8_t>;

// The payload (opcode, arguments) of the one screen command `encode`
// appends; empty when it appends nothing.
Bytes Encoded(const std::function<bool(Bytes&)>& encode)
{
    Bytes out;
    const bool appended = encode(out);
    // An encoder that refuses its arguments must leave the buffer untouched; a half-written
    // command would spoil the framing of the next one. The empty result matches the empty
    // `expected` of a table row.
    if (!appended) {
        EXPECT_TRUE(out.empty());
        return {};
    }
    // The smallest command is a bare opcode: command byte, length 1, opcode. The length counts the
    // bytes after itself, so it is the whole size less 2.
    EXPECT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], kScreenCommand);
    EXPECT_EQ(out[1], out.size() - 2);
    // The loop starts at 1 because just the length and the payload are bound to seven bits; the
    // command byte is compared by value above.
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_LE(out[i], 0x7F) << "byte " << i;
    return Bytes(out.begin() + 2, out.end());
}

// Builds the payload an encoder should produce: the opcode, the arguments narrowed to one byte
// each, then the text. The text is copied without any mapping, so callers pass glyph codes, which
// for printable ASCII are the characters themselves.
Bytes Op(ScreenOpcode opcode, std::initializer_list<int> arguments, const std::string& glyphs = {})
{
    Bytes payload = {static_cast<std::uint8_t>(opcode)};
    for (int a : arguments)
        payload.push_back(static_cast<std::uint8_t>(a));
    payload.insert(payload.end(), glyphs.begin(), glyphs.end());
    return payload;
}

// One row of the table: the call to make and the payload it should give. The name is what
// identifies the row in a failure message.
struct Case {
    const char* name;
    std::function<bool(Bytes&)> encode;
    Bytes expected;  // empty: nothing sent
};

// The rows show two ways of treating bad values. Choices and positions that make no sense, such as
// colour 3, layer 2 or a pixel at x 128, send nothing. Amounts are brought into range instead, so
// contrast 200 goes out as 127 and -4 as 0. Rectangles, windows and lines are clipped to the 128
// by 64 screen, but an ellipse that is partly outside is dropped whole.
TEST(ScreenCommandsTest, EveryOpcodeEncodesAndClipsToTheScreen)
{
    using namespace ScreenCommands;
    // Values on both sides of the seven-bit range: 200 is sent as 127 and -5 as 0. The separate
    // last argument of the envelope call, 300, is held to 127 too.
    const int envelope[8] = {10, 20, 200, -5, 1, 2, 3, 64};
    // Rectangles go in as x, y, width, height and come out as inclusive corners: {4, 6, 120, 54}
    // ends at 4 + 120 - 1 = 123 and 6 + 54 - 1 = 59. An empty window is still sent, with its
    // corners reversed (1, 1, 0, 0), whereas an empty rectangle sends nothing. A dotted line
    // clipped on the left keeps its parity: 7 plus 11 skipped columns is even and goes out as 2,
    // since 0 means a plain line. A mark at 4 in "NAME", whose last index is 3, becomes 127.
    const Case cases[] = {
        {"colour", [](Bytes& o) { return AppendColour(o, 1); }, Op(ScreenOpcode::kColour, {1})},
        {"flip colour", [](Bytes& o) { return AppendColour(o, 2); }, Op(ScreenOpcode::kColour, {2})},
        {"no such colour", [](Bytes& o) { return AppendColour(o, 3); }, {}},
        {"font", [](Bytes& o) { return AppendFont(o, 4); }, Op(ScreenOpcode::kFont, {4})},
        {"font out of range", [](Bytes& o) { return AppendFont(o, 128); }, {}},
        {"draw layer", [](Bytes& o) { return AppendDrawLayer(o, 1); }, Op(ScreenOpcode::kDrawLayer, {1})},
        {"no layer 2", [](Bytes& o) { return AppendDrawLayer(o, 2); }, {}},
        {"show layer", [](Bytes& o) { return AppendShowLayer(o, 1); }, Op(ScreenOpcode::kShowLayer, {1})},
        {"hide layer", [](Bytes& o) { return AppendHideLayer(o, 1); }, Op(ScreenOpcode::kHideLayer, {1})},
        {"hide no layer", [](Bytes& o) { return AppendHideLayer(o, -1); }, {}},
        {"window corners", [](Bytes& o) { return AppendLayerWindow(o, {4, 6, 120, 54}); }, Op(ScreenOpcode::kLayerWindow, {4, 6, 123, 59})},
        {"whole-screen window", [](Bytes& o) { return AppendLayerWindow(o, {0, 0, 128, 64}); },
         Op(ScreenOpcode::kLayerWindow, {0, 0, 127, 63})},
        {"window clipped", [](Bytes& o) { return AppendLayerWindow(o, {-10, 50, 300, 300}); },
         Op(ScreenOpcode::kLayerWindow, {0, 50, 127, 63})},
        {"window off the screen is empty", [](Bytes& o) { return AppendLayerWindow(o, {130, 0, 10, 10}); },
         Op(ScreenOpcode::kLayerWindow, {1, 1, 0, 0})},
        {"clear", [](Bytes& o) { return AppendClear(o); }, Op(ScreenOpcode::kClear, {})},
        {"pixel", [](Bytes& o) { return AppendPixel(o, 127, 63); }, Op(ScreenOpcode::kPixel, {127, 63})},
        {"pixel off the screen", [](Bytes& o) { return AppendPixel(o, 128, 0); }, {}},
        {"invert pixel", [](Bytes& o) { return AppendInvertPixel(o, 3, 4); }, Op(ScreenOpcode::kInvertPixel, {3, 4})},
        {"line", [](Bytes& o) { return AppendLine(o, 0, 21, 127, 21, 0); }, Op(ScreenOpcode::kLine, {0, 21, 127, 21, 0})},
        {"line clipped", [](Bytes& o) { return AppendLine(o, -10, 5, 200, 5, 0); }, Op(ScreenOpcode::kLine, {0, 5, 127, 5, 0})},
        {"line clipped at both axes", [](Bytes& o) { return AppendLine(o, -10, -10, 10, 10, 0); },
         Op(ScreenOpcode::kLine, {0, 0, 10, 10, 0})},
        {"dotted line keeps its phase (even)", [](Bytes& o) { return AppendLine(o, -10, 5, 20, 5, 1); },
         Op(ScreenOpcode::kLine, {0, 5, 20, 5, 1})},
        {"dotted line keeps its phase (odd)", [](Bytes& o) { return AppendLine(o, -11, 5, 20, 5, 7); },
         Op(ScreenOpcode::kLine, {0, 5, 20, 5, 2})},
        {"line off the screen", [](Bytes& o) { return AppendLine(o, -10, 70, 200, 70, 0); }, {}},
        {"huge line", [](Bytes& o) { return AppendLine(o, -2000000000, 10, 2000000000, 10, 0); },
         Op(ScreenOpcode::kLine, {0, 10, 127, 10, 0})},
        {"ellipse", [](Bytes& o) { return AppendEllipse(o, {10, 10, 20, 10}, true); },
         Op(ScreenOpcode::kEllipse, {10, 10, 29, 19, 0x40})},
        {"ellipse partly off the screen", [](Bytes& o) { return AppendEllipse(o, {120, 10, 20, 10}, false); }, {}},
        {"framed rectangle", [](Bytes& o) { return AppendRectangle(o, {10, 20, 30, 10}, false, false); },
         Op(ScreenOpcode::kRectangle, {10, 20, 39, 29, 0x00})},
        {"filled rectangle", [](Bytes& o) { return AppendRectangle(o, {0, 0, 128, 11}, true, false); },
         Op(ScreenOpcode::kRectangle, {0, 0, 127, 10, 0x40})},
        {"inverted rectangle", [](Bytes& o) { return AppendRectangle(o, {70, 34, 57, 29}, true, true); },
         Op(ScreenOpcode::kRectangle, {70, 34, 126, 62, 0x60})},
        {"framed rectangle leaves out the edges off the screen", [](Bytes& o) { return AppendRectangle(o, {-5, -1, 200, 10}, false, true); },
         Op(ScreenOpcode::kRectangle, {0, 0, 127, 8, 0x20 | 0x01 | 0x02 | 0x04})},
        {"filled rectangle clipped", [](Bytes& o) { return AppendRectangle(o, {100, 50, 100, 100}, true, false); },
         Op(ScreenOpcode::kRectangle, {100, 50, 127, 63, 0x40})},
        {"empty rectangle", [](Bytes& o) { return AppendRectangle(o, {10, 10, 0, 5}, true, false); }, {}},
        {"rectangle off the screen", [](Bytes& o) { return AppendRectangle(o, {0, 64, 10, 10}, true, false); }, {}},
        {"tab mark", [](Bytes& o) { return AppendBitmap(o, 1, 123, 3); }, Op(ScreenOpcode::kBitmap, {1, 123, 3})},
        {"bitmap off the screen", [](Bytes& o) { return AppendBitmap(o, 2, -1, 3); }, {}},
        {"text", [](Bytes& o) { return AppendText(o, 1, 57, "NETWORK"); }, Op(ScreenOpcode::kText, {1, 57}, "NETWORK")},
        {"text below the screen", [](Bytes& o) { return AppendText(o, 0, 64, "A"); }, {}},
        {"no text", [](Bytes& o) { return AppendText(o, 0, 0, ""); }, {}},
        {"title bar", [](Bytes& o) { return AppendTextInRect(o, "A: Filter", {0, 0, 128, 11}, 6, false, true, false); },
         Op(ScreenOpcode::kTextInRect, {0, 0, 127, 10, 0x16}, "A: Filter")},
        {"text in rectangle with every flag", [](Bytes& o) { return AppendTextInRect(o, "Loading", {5, 15, 118, 13}, 1, true, true, true); },
         Op(ScreenOpcode::kTextInRect, {5, 15, 122, 27, 0x71}, "Loading")},
        {"text in rectangle without text", [](Bytes& o) { return AppendTextInRect(o, "", {5, 15, 118, 13}, 0, true, false, false); },
         Op(ScreenOpcode::kTextInRect, {5, 15, 122, 27, 0x20})},
        {"alignment beyond its bits", [](Bytes& o) { return AppendTextInRect(o, "x", {0, 0, 10, 10}, 0xF2, false, false, false); },
         Op(ScreenOpcode::kTextInRect, {0, 0, 9, 9, 0x02}, "x")},
        {"text with cursor", [](Bytes& o) { return AppendTextWithMark(o, "NAME", 4, 30, 2, 1); },
         Op(ScreenOpcode::kTextWithMark, {4, 30, 2, 1}, "NAME")},
        {"mark outside the text", [](Bytes& o) { return AppendTextWithMark(o, "NAME", 4, 30, 4, 0); },
         Op(ScreenOpcode::kTextWithMark, {4, 30, 127, 0}, "NAME")},
        {"envelope", [&](Bytes& o) { return AppendEnvelope(o, {2, 36, 124, 27}, envelope, 300); },
         Op(ScreenOpcode::kEnvelope, {2, 36, 125, 62, 10, 20, 127, 0, 1, 2, 3, 64, 127})},
        {"contrast", [](Bytes& o) { return AppendContrast(o, 200); }, Op(ScreenOpcode::kContrast, {127})},
        {"contrast below 0", [](Bytes& o) { return AppendContrast(o, -4); }, Op(ScreenOpcode::kContrast, {0})},
        {"screen dark", [](Bytes& o) { return AppendScreenDark(o, true); }, Op(ScreenOpcode::kScreenDark, {1})},
        {"clip rectangle", [](Bytes& o) { return AppendClipRect(o, {0, 11, 125, 53}); }, Op(ScreenOpcode::kClipRect, {0, 11, 124, 63})},
    };
    for (const Case& c : cases) {
        // The rows share the same checks, so without the trace a failure would not tell which row
        // it came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encoded(c.encode), c.expected);
        // The display's controller reads what the encoders send.
        std::string error;
        // Rows that send nothing have no payload to decode. For the others it is enough that the
        // decoder accepts the bytes; the decoded values are not compared here.
        if (!c.expected.empty()) {
            EXPECT_TRUE(DecodeScreenCommand(c.expected.data(), c.expected.size(), error).has_value()) << error;
        }
    }
}

TEST(ScreenCommandsTest, TextIsCutToItsLimitAndMappedToGlyphs)
{
    // Longer than the limit, so the encoder has to cut the text itself and still send a command
    // instead of refusing it.
    const std::string longText(50, 'W');
    EXPECT_EQ(Encoded([&](Bytes& o) { return ScreenCommands::AppendText(o, 0, 0, longText); }),
              Op(ScreenOpcode::kText, {0, 0}, std::string(kMaxScreenText, 'W')));
    // Characters beyond ASCII without a glyph show as the placeholder, one
    // per character; a broken UTF-8 byte counts as one.
    const char p = static_cast<char>(ScreenGlyphs::kPlaceholder);
    // Two bytes (C3 A9), three bytes (E2 82 AC) and the lone FF each turn into a single
    // placeholder, so the layout is counted in characters and not in bytes.
    EXPECT_EQ(ScreenGlyphs::MapText("Caf\xC3\xA9 \xE2\x82\xAC \xFF!", 36), std::string("Caf") + p + ' ' + p + ' ' + p + '!');
    // A sequence cut off at the end of the text is not one character: its two bytes are counted as
    // broken ones and give two placeholders.
    EXPECT_EQ(ScreenGlyphs::MapText("\xE2\x82", 36), std::string(2, p));
    EXPECT_EQ(ScreenGlyphs::MapText("\xC0\xAF", 36), std::string(2, p));  // overlong
    EXPECT_EQ(ScreenGlyphs::MapText("abcdef", 3), "abc");
    // Each C3 is followed by another lead byte or by 'x', never by a continuation byte, so each
    // counts as broken by itself. The limit of 36 applies to the glyphs produced, and the 'x'
    // after forty of them is not reached.
    const std::string accents = std::string(40, '\xC3') + "x";
    EXPECT_EQ(ScreenGlyphs::MapText(accents, 36), std::string(36, p));
}

// The glyph mapping: the three characters beyond ASCII that the pages draw
// have codes of their own, every other one the placeholder, control
// characters too; no text byte above 0x7F reaches the framing.
TEST(ScreenCommandsTest, CharactersBeyondAsciiMapToDocumentedGlyphsAndTheRestToThePlaceholder)
{
    // Hides the outer Case within this test. The glyphs are unsigned bytes because they are codes,
    // not text.
    struct Case {
        const char* text;
        std::vector<std::uint8_t> glyphs;
    };
    // The literals are split after some escapes because a hex escape takes in as many hex digits
    // as follow: "\x97" and "3" written together would be read as one number. The control
    // character 0x01 becomes the placeholder although the multiplication sign is sent as code
    // 0x01, as the command check below shows. Text must therefore be mapped just once; a second
    // pass would turn the sign into the placeholder.
    const Case cases[] = {
        {"2\xC3\x97" "3", {'2', ScreenGlyphs::kMultiplicationSign, '3'}},  // U+00D7
        {"40\xC2\xB0" "C", {'4', '0', ScreenGlyphs::kDegreeSign, 'C'}},     // U+00B0
        {"a\xC2\xA0" "b", {'a', ' ', 'b'}},                                  // U+00A0 is a space
        {"\xC3\xA9", {ScreenGlyphs::kPlaceholder}},                          // no glyph
        {"\xF0\x9F\x8E\xB9", {ScreenGlyphs::kPlaceholder}},                // four bytes, one character
        {"\x01\x02\x1F\x7F", {ScreenGlyphs::kPlaceholder, ScreenGlyphs::kPlaceholder, ScreenGlyphs::kPlaceholder,
                               ScreenGlyphs::kPlaceholder}},                 // control characters
        {" ~", {' ', '~'}},
    };
    for (const Case& c : cases) {
        const std::string mapped = ScreenGlyphs::MapText(c.text, 36);
        // Compared as unsigned bytes, so that the result does not depend on whether char is
        // signed.
        EXPECT_EQ(std::vector<std::uint8_t>(mapped.begin(), mapped.end()), c.glyphs) << c.text;
    }
    // Every code point maps below 0x80.
    for (char32_t c = 0; c < 0x3000; ++c)
        ASSERT_LT(ScreenGlyphs::MapCharacter(c), 0x80) << static_cast<std::uint32_t>(c);
    // And the command carries the glyph codes as they are.
    EXPECT_EQ(Encoded([&](Bytes& o) { return ScreenCommands::AppendText(o, 1, 2, "1\xC3\x97" "2"); }),
              Op(ScreenOpcode::kText, {1, 2}, std::string("1\x01" "2")));
    // Every font draws the mapped glyphs and the placeholder (none is the
    // framed box of a missing glyph).
    for (int number = 0; number < ScreenFont::kFontCount; ++number) {
        const ScreenFont* font = ScreenFont::Get(number);
        ASSERT_NE(font, nullptr);
        // HasGlyph is asked instead of looking at pixels, because a code without a glyph lights
        // pixels as well.
        for (std::uint8_t code : {ScreenGlyphs::kMultiplicationSign, ScreenGlyphs::kDegreeSign, ScreenGlyphs::kPlaceholder})
            EXPECT_TRUE(font->HasGlyph(code)) << "font " << number << " code " << int(code);
    }
}

} // namespace
} // namespace Quorvane::TovikPi
