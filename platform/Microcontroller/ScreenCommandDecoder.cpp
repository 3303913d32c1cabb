/*
 * Turns the payload of one screen message into a checked ScreenCommand, and a ScreenCommand back
 * into a readable line. ShapeOf tells the decoder how many fixed argument bytes an opcode takes
 * and whether glyphs follow. DecodeScreenCommand checks the bytes and the count against that,
 * fills the command, and lets CheckRanges judge the values last. ToText asks the same ShapeOf, so
 * the printed form follows the decoded one. No state is kept between calls.
 */
#include "platform/Microcontroller/ScreenCommandDecoder.h"

#include <cstdio>

namespace Quorvane::TovikPi {

using namespace McuProtocol;

namespace {

constexpr int kLastX = kScreenWidth - 1;
constexpr int kLastY = kScreenHeight - 1;

// A default Shape stands for an opcode the display does not know, which is what ShapeOf returns
// when no case matches.
struct Shape {
    int fixed = -1;      // argument bytes before the glyphs; -1: no such command
    bool text = false;   // glyphs follow
};

// The opcode may be a plain cast of a received byte, so it need not match an enumerator. A new
// opcode needs a case here and in CheckRanges, or it is refused as unknown.
Shape ShapeOf(ScreenOpcode opcode)
{
    switch (opcode) {
    case ScreenOpcode::kColour:
    case ScreenOpcode::kFont:
    case ScreenOpcode::kDrawLayer:
    case ScreenOpcode::kShowLayer:
    case ScreenOpcode::kHideLayer:
    case ScreenOpcode::kContrast:
    case ScreenOpcode::kScreenDark:
        return {1, false};
    case ScreenOpcode::kClear:
        return {0, false};
    case ScreenOpcode::kPixel:
    case ScreenOpcode::kInvertPixel:
        return {2, false};
    case ScreenOpcode::kBitmap:
        return {3, false};
    case ScreenOpcode::kLayerWindow:
    case ScreenOpcode::kClipRect:
        return {4, false};
    case ScreenOpcode::kLine:
    case ScreenOpcode::kEllipse:
    case ScreenOpcode::kRectangle:
        return {5, false};
    case ScreenOpcode::kEnvelope:
        return {13, false};
    case ScreenOpcode::kText:
        return {2, true};
    case ScreenOpcode::kTextWithMark:
        return {4, true};
    case ScreenOpcode::kTextInRect:
        return {5, true};
    }
    return {};
}

// Only the upper bound is tested: decoded arguments are bytes of 0 to 127 and cannot be negative.
bool IsX(int value)
{
    return value <= kLastX;
}

bool IsY(int value)
{
    return value <= kLastY;
}

// Corners inside the screen, the second not before the first.
bool IsBox(const ScreenCommand& c)
{
    return IsX(c[0]) && IsY(c[1]) && IsX(c[2]) && IsY(c[3]) && c[2] >= c[0] && c[3] >= c[1];
}

// A window or clip: a box, or empty (second corner before the first).
bool IsArea(const ScreenCommand& c)
{
    // The order tests alone accept an empty area, wherever its corners lie. The corners 1 1 0 0
    // fail IsBox because 0 < 1, then pass here for the same reason.
    return IsBox(c) || c[2] < c[0] || c[3] < c[1];
}

// Why the command's values are out of range; null when they are not.
const char* CheckRanges(const ScreenCommand& c)
{
    switch (c.opcode) {
    case ScreenOpcode::kColour:
        return c[0] <= kColourFlip ? nullptr : "no such colour";
    case ScreenOpcode::kDrawLayer:
    case ScreenOpcode::kShowLayer:
    case ScreenOpcode::kHideLayer:
        return c[0] < kScreenLayers ? nullptr : "no such layer";
    case ScreenOpcode::kScreenDark:
        return c[0] <= 1 ? nullptr : "dark is 0 or 1";
    case ScreenOpcode::kLayerWindow:
    case ScreenOpcode::kClipRect:
        return IsArea(c) ? nullptr : "corner off the screen";
    case ScreenOpcode::kPixel:
    case ScreenOpcode::kInvertPixel:
    case ScreenOpcode::kText:
    case ScreenOpcode::kTextWithMark:
        // The glyph index in c[2] is not checked, because an index outside the text is a valid way
        // to mark nothing.
        if (c.opcode == ScreenOpcode::kTextWithMark && c[3] > kMarkCursor)
            return "no such mark";
        return IsX(c[0]) && IsY(c[1]) ? nullptr : "point off the screen";
    case ScreenOpcode::kBitmap:
        // c[0] is the bitmap's index, so the point starts at c[1]. The index is not checked
        // against the pictures that exist.
        return IsX(c[1]) && IsY(c[2]) ? nullptr : "point off the screen";
    case ScreenOpcode::kLine:
        if (c[4] > kLineDottedLate)
            return "no such line pattern";
        // Unlike a box, a line may run in any direction, so the order of its ends is not tested.
        return IsX(c[0]) && IsY(c[1]) && IsX(c[2]) && IsY(c[3]) ? nullptr : "point off the screen";
    case ScreenOpcode::kEllipse:
        if ((c[4] & ~kRectFilled) != 0)
            return "unknown flags";
        return IsBox(c) ? nullptr : "box off the screen";
    case ScreenOpcode::kRectangle:
        // Bit 0x10 is refused; the other six bits of the 7-bit argument pass.
        if ((c[4] & 0x10) != 0)
            return "unknown flags";
        return IsBox(c) ? nullptr : "box off the screen";
    case ScreenOpcode::kTextInRect:
    case ScreenOpcode::kEnvelope:
        // The arguments after the corners pass as they are, having already been held to 0..127 by
        // the decoder.
        return IsBox(c) ? nullptr : "box off the screen";
    case ScreenOpcode::kFont:
    case ScreenOpcode::kClear:
    case ScreenOpcode::kContrast:
        return nullptr;
    }
    return "unknown opcode";
}

void AppendGlyphs(std::string& out, const std::string& glyphs)
{
    // Quotes and backslashes get a backslash in front, so the closing quote stays unambiguous.
    // Codes outside printable ASCII become \x and two hex digits, so code 5 prints as \x05.
    out += " \"";
    for (char glyph : glyphs) {
        // Where char is signed, a code above 0x7F would be negative, fail the range tests wrongly
        // and print with extra digits.
        const unsigned char code = static_cast<unsigned char>(glyph);
        if (code == '"' || code == '\\') {
            out += '\\';
            out += glyph;
        } else if (code < 0x20 || code > 0x7E) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
            out += escaped;
        } else {
            out += glyph;
        }
    }
    out += '"';
}

} // namespace

std::string ScreenCommand::ToText() const
{
    std::string text = GetScreenOpcodeName(static_cast<int>(opcode));
    for (std::size_t i = 0; i < argumentCount; ++i) {
        text += ' ';
        // The fifth argument of these commands is a set of bits, so it prints in hex: 17 appears
        // as 0x11.
        const bool flags = (opcode == ScreenOpcode::kRectangle || opcode == ScreenOpcode::kEllipse || opcode == ScreenOpcode::kTextInRect) &&
                           i == 4;
        if (flags) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", arguments[i]);
            text += hex;
        } else {
            text += std::to_string(arguments[i]);
        }
    }
    // A text command without glyphs still prints an empty pair of quotes.
    if (ShapeOf(opcode).text)
        AppendGlyphs(text, glyphs);
    return text;
}

// The checks run from the coarsest to the finest, and each relies on those before it. On failure
// `error` is set and nothing is returned; on success `error` is left untouched.
std::optional<ScreenCommand> DecodeScreenCommand(const std::uint8_t* payload, std::size_t size, std::string& error)
{
    if (size == 0) {
        error = "no opcode";
        return std::nullopt;
    }
    // Testing all bytes first, the opcode included, is what lets the range checks look at upper
    // bounds alone.
    for (std::size_t i = 0; i < size; ++i) {
        if (payload[i] > 0x7F) {
            error = "byte above 0x7F";
            return std::nullopt;
        }
    }
    ScreenCommand command;
    command.opcode = static_cast<ScreenOpcode>(payload[0]);
    const Shape shape = ShapeOf(command.opcode);
    // This must come before the conversion to size_t below, where -1 would turn into a huge count.
    if (shape.fixed < 0) {
        error = "unknown opcode " + std::to_string(payload[0]);
        return std::nullopt;
    }
    const std::size_t arguments = size - 1;
    const std::size_t fixed = static_cast<std::size_t>(shape.fixed);
    // The first test shields the unsigned subtraction in the last one from wrapping. A kText
    // payload of 10 bytes has 9 argument bytes: 2 are fixed and 7 are glyphs. Zero glyphs are
    // accepted.
    if (arguments < fixed || (!shape.text && arguments != fixed) || (shape.text && arguments - fixed > kMaxScreenText)) {
        error = std::string(GetScreenOpcodeName(payload[0])) + ": " + std::to_string(arguments) + " argument bytes";
        return std::nullopt;
    }
    // The count covers the fixed arguments without the glyphs. The longest command, kEnvelope with
    // 13, exactly fills the array.
    command.argumentCount = fixed;
    for (std::size_t i = 0; i < fixed; ++i)
        command.arguments[i] = payload[1 + i];
    if (shape.text)
        command.glyphs.assign(reinterpret_cast<const char*>(payload + 1 + fixed), arguments - fixed);
    if (const char* problem = CheckRanges(command)) {
        error = std::string(GetScreenOpcodeName(payload[0])) + ": " + problem;
        return std::nullopt;
    }
    return command;
}

} // namespace Quorvane::TovikPi
