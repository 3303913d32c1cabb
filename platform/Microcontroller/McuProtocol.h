#pragma once

// The wiring of the instrument's three micro-controllers and every message
// format between them and the program that is ours to define. The STM32 boot
// loader's own protocol is ST's (see Stm32BootLoaderClient.h).
//
// ---------------------------------------------------------------------------
// Controllers
//
//   McuId::kPanel0     "Panel 0"     panel micro-controller 0, SPI "/dev/spidev0.0"
//   McuId::kPanel1     "Panel 1"     panel micro-controller 1, SPI "/dev/spidev0.1"
//   McuId::kKeyScanner "KeyScanner"  key-scanner micro-controller, UART "/dev/ttyAMA0"
//
// All three are STM32 parts whose USART1 boot loader is wired to the one
// UART "/dev/ttyAMA0". A controller held in reset leaves the line alone, so
// the program talks to exactly one boot loader at a time by holding the
// other two in reset. In normal running only the key scanner uses the UART.
//
// ---------------------------------------------------------------------------
// GPIO lines (BCM numbers, through "/sys/class/gpio")
//
//   controller   reset (low = held in reset)   BOOT0 (high = start the ROM boot loader)
//   Panel 0      22                            23
//   Panel 1      24                            25
//   KeyScanner   26                            27
//
// A controller starts its firmware when reset is released with BOOT0 low, and
// its ROM boot loader when BOOT0 is high. A reset pulse holds the line low
// for kResetPulseMs; the firmware answers within kStartupMs.
//
// ---------------------------------------------------------------------------
// UART line settings
//
//   key-scanner link: 115200 baud, 8 data bits, no parity, 1 stop bit
//   boot loaders:     115200 baud, 8 data bits, even parity, 1 stop bit
//
// ---------------------------------------------------------------------------
// Panel link (SPI mode 0, 1 MHz, full duplex)
//
// The host clocks frames of kSpiFrameBytes bytes. What it sends is the byte
// stream of its queued messages, padded with idle bytes 0x00; what it
// receives at the same time is the controller's byte stream, padded the
// same way. A message may span frames. Every message is
//
//     type (0x80..0xFF), length n (0..127), n payload bytes (each 0..0x7F)
//
// so a receiver outside a message skips bytes below 0x80 (idle filler), and
// a byte of 0x80 or more inside a payload ends the broken message and starts
// the next one. 14-bit numbers are sent as two bytes, high 7 bits first.
//
// Host to panel controller:
//   0x81 version query          (no payload)
//   0x82 LED level              channel(14), level 0..127, fade 0..127
//   0x83 LED blink              channel(14), level 1, level 2, time 1(14), time 2(14)
//   0x84 LED trim               channel(14), trim 0..127
//   0x85 input state request    (no payload): the controller reports every analog input
//   0x89 screen command         opcode, arguments (ScreenOpcode, below)
//
// Panel controller to host:
//   0x91 version reply          major, minor, patch, start-up mode
//   0x92 switch                 code(14), pressed 0|1
//   0x93 rotary encoder         code(14), steps + 64 (signed, -64..63), speed 0..127
//   0x94 analog                 code(14), value(14)
//   0x95 two-axis control       code(14), flag, x(14), y(14), raw x(14), raw y(14)
//
// The start-up mode in the version reply is what the controller read from
// the panel at power-on: 0 normal; other values select the service modes.
//
// ---------------------------------------------------------------------------
// LEDs
//
// An LED has one channel (single colour) or three (red, green, blue) of the
// controller it is wired to (PanelCommands::LedDescriptor). A colour
// component c (0.0 .. 1.0) becomes the level byte of its channel:
//
//     level = 0                                    when c < 1/12700
//             clamp(int(maxBrightness * c), 1, 127) otherwise
//
// with the LED's maximum brightness byte; a single-colour LED takes the
// largest of the three components. A fade time f ms becomes the fade byte
// f / 4 below 512 ms, else 127 (the controller ramps to the new level in
// 4 * fade ms). A blink sends, per channel, the two levels of its two colours
// and the two times in ms (14 bits each): the controller shows level 1 for
// time 1, then level 2 for time 2, and repeats until the next level or blink
// command of that channel. The trim byte scales every later level of its
// channel by trim / 127 in the controller (127: full).
//
// ---------------------------------------------------------------------------
// Screen commands (0x89)
//
// The 128 x 64 one-bit screen is wired to Panel 0 (kDisplayMcu). Each drawing
// operation is one message: 0x89, length, opcode, arguments. Coordinates are
// pixels, origin top left, one byte each (x 0..127, y 0..63); a rectangle is
// sent as its two corners x0, y0, x1, y1, both inside it. Text is sent as
// glyph codes, one byte each, at most kMaxScreenText of them (ScreenGlyphs
// maps the UTF-8 text of the host to them, so no text byte exceeds 0x7F):
//   0x20..0x7E  the printable ASCII characters (U+00A0, the no-break space,
//               is sent as 0x20)
//   0x01        the multiplication sign U+00D7
//   0x02        the degree sign U+00B0
//   0x7F        the placeholder: every other character (control characters,
//               DEL, any other character beyond ASCII, broken UTF-8)
// Every font of the display draws these codes.
//
// Fonts (ScreenFont):
//   (fonts 0 to 4 proportional: each glyph its lit columns and one dark one)
//   0 regular 5 x 8 (6 apart), 1 narrow 3 x 8 (4 apart), 2 bold 6 x 8 (7
//   apart), 3 large 6 x 16 (7 apart), 4 small capitals 3 x 5 (4 apart);
//   5 note symbols 8 x 8 (9 apart): A..Y (no J) are note lengths, the codes
//     of the note-length and tempo-resolution fields:
//       A double breve, X its triplet; B breve, V dotted, W triplet;
//       D whole, C dotted, F triplet; G half, E dotted, I triplet;
//       K quarter, H dotted, M triplet; N eighth, L dotted, P triplet;
//       Q sixteenth, O dotted, R triplet; S thirty-second, U dotted,
//       T triplet; Y dotted sixty-fourth.
//     Other codes are drawn as font 0 draws them ("off").
//   6 step marks 5 x 5 (6 apart), the marks of the lanes graphic: 79 a step
//     (80 not playing), 77 / 78 the first marked step, 85 / 86 the second,
//     81 / 82 the third, 83 / 84 the fourth (playing / not), 87 a step two
//     marks share (88 playing). Other codes are drawn as font 4 draws them.
//
// Bitmaps (ScreenBitmaps): 0 and 1 the tab marks of a title bar (another
// sub-page, the shown one); 2 + w the picture of LFO waveform w (0..18),
// 57 x 29; 21 + s the picture of shape s (0..55), 68 x 23; the icons 90 the
// graph box of the vector envelope and joystick pages (49 x 49, centre at
// 24, 24), 91 the small marker (3 x 3), 92 the large marker (5 x 5).
//
// The controller keeps two layers of 128 x 64 pixels: layer 0 (the page) and
// layer 1 (popups and overlays). Drawing goes to the draw layer. Each layer
// has a window, the part of it that shows while the layer is shown, and a
// clip rectangle that drawing on it stays inside (both the whole screen at
// start). What shows is layer 0's window, with layer 1's window over it,
// opaque, while layer 1 is shown; hiding layer 1 shows layer 0 again as last
// drawn. At start layer 0 is shown and is the draw layer, layer 1 hidden,
// colour 1, font 0, contrast 127, not dark, both layers dark.
//
//  op  command            arguments
//   0  colour             colour: 0 dark, 1 lit, 2 flip (drawing inverts the pixels it covers)
//   1  font               font 0..127 (the controller's fonts 0..6, above; an unknown one
//                         draws as font 0)
//   2  draw layer         layer 0 | 1
//   3  show layer         layer 0 | 1
//   4  hide layer         layer 0 | 1
//   5  layer window       x0, y0, x1, y1 of the draw layer's window (x1 < x0 or y1 < y0: empty)
//   6  clear              (none): every pixel of the draw layer dark
//   7  pixel              x, y
//   8  invert pixel       x, y
//   9  line               x0, y0, x1, y1, pattern: 0 solid, 1 dotted (pixels 0, 2, 4, ... from
//                         x0, y0), 2 dotted (pixels 1, 3, 5, ...: a dotted line's visible part)
//  10  ellipse            x0, y0, x1, y1 (its bounding box), flags: 0x40 filled
//  11  rectangle          x0, y0, x1, y1, flags:
//                           0x40 filled (else framed, one pixel wide)
//                           0x20 invert (the pixels flip instead of taking the colour)
//                           0x01 / 0x02 / 0x04 / 0x08: a framed rectangle's left / top /
//                           right / bottom edge is left out (it lay off the screen)
//  12  bitmap             index, x, y (top left); pictures of the controller (ScreenBitmaps)
//  13  (unused)
//  14  text               x, y (top left of the first glyph cell), glyphs
//  15  text in rectangle  x0, y0, x1, y1, style, glyphs (may be none):
//                           style bits 0-1 horizontal: 0 left, 1 right, 2 centre
//                           style bits 2-3 vertical:   0 top, 4 centre, 8 bottom
//                           0x10 inverted: the rectangle lit, the glyphs dark
//                           0x20 clear: the rectangle dark before the glyphs are drawn
//                           0x40 clip: glyphs stay inside the rectangle
//                         Left puts the first glyph one pixel in from the left edge,
//                         right the last glyph's right edge one pixel in from the right
//                         edge, centre halves what is left; top puts the glyph cells one
//                         pixel below the top edge, bottom the capitals' last row one
//                         pixel above the bottom edge, centre halves the height beside
//                         the capitals (rounding down)
//  16  text with mark     x, y, index, mark, glyphs: glyph `index` marked (none when the
//                         text has no such glyph); mark 1 (a cursor) inverts its cell,
//                         mark 0 (the set position) underlines it
//  17  (unused)
//  18  envelope           x0, y0, x1, y1, a, b, c, d, e, f, g, h, extra: the shape of an
//                         envelope in the rectangle: a, b, c, d the attack, decay,
//                         sustain and release widths in pixels, e, f, g the attack,
//                         decay and release curves (0..10: the envelope's curve
//                         numbers, 0 nearly straight), h the sustain height in pixels
//                         above the bottom row, extra bit 0 the note-on trigger. The
//                         rectangle is darkened, then the shape drawn in the colour from
//                         the bottom left corner up to the top edge (attack), down to
//                         the sustain height (decay), along it (sustain) and down to the
//                         bottom (release), with a dotted line at the release start
//                         (when c > 0) and, with the trigger bit, at the left edge
//  19  contrast           level 0..127
//  20  screen dark        0 shown, 1 dark (the layers keep what they hold)
//  21..24 (unused)
//  25  clip rectangle     x0, y0, x1, y1: drawing on the draw layer stays inside it
//
// Colour applies to pixels, lines, ellipses, rectangles and bitmaps (a
// bitmap's set bits take the colour, its clear bits the opposite: bitmaps are
// opaque) and to text (glyph pixels; colour 2 draws text as colour 1 does).
// The host's encoders (ScreenCommands) clip every drawing to the screen, so no
// byte exceeds 0x7F, and send nothing for a drawing that would not show. A
// command with an unused opcode, the wrong number of argument bytes, a byte
// above 0x7F or a value out of range is skipped and counted by the
// controller.
//
// ---------------------------------------------------------------------------
// Key-scanner link (UART, MIDI-like: a status byte of 0x80 or more, then a
// fixed number of data bytes below 0x80; no running status)
//
// Host to key scanner:
//   0xC0 v      program change (value & 0x7F)
//   0xD0 0x00   damper pedal detection request
//   0xF1        version query
//
// Key scanner to host:
//   0x80 n v    key released (MIDI note off, channel 1)
//   0x90 n v    key pressed  (MIDI note on, channel 1; velocity 0 = released)
//   0xA0 hi lo  damper pedal position, 14 bits (0 up .. 16383 fully down)
//   0xA1 c p    damper pedal detection: connected 0|1, polarity 0 negative | 1 positive
//   0xD0 v      channel aftertouch 0..127
//   0xF1 major minor patch is61Key hasAftertouch   version reply
//
// ---------------------------------------------------------------------------
// Firmware files
//
//   <firmware folder> + prefix + "_Panel1Firmware.bin", "_Panel0Firmware.bin",
//   "_KeyScannerFirmware.bin" (folder "/usr/Zarn/firmware/", prefix
//   "Tessaloom"), flashed in that order, each written from the start of flash
//   (0x08000000) in blocks of 256 bytes and read back for verification.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::TovikPi {

enum class McuId : int {
    kPanel0 = 0,
    kPanel1 = 1,
    kKeyScanner = 2,
};
constexpr int kMcuCount = 3;

// "Panel 0", "Panel 1", "KeyScanner".
const char* GetMcuName(McuId id);

namespace McuProtocol {

// Devices (system paths; mapped through SystemPaths).
constexpr const char* kPanelSpiDevice[2] = {"/dev/spidev0.0", "/dev/spidev0.1"};
constexpr const char* kUartDevice = "/dev/ttyAMA0";
constexpr const char* kGpioFolder = "/sys/class/gpio";
constexpr unsigned kUartBaud = 115200;
constexpr std::uint32_t kSpiSpeedHz = 1000000;
constexpr std::size_t kSpiFrameBytes = 32;

// GPIO line numbers by McuId.
constexpr int kResetLine[kMcuCount] = {22, 24, 26};
constexpr int kBootLine[kMcuCount] = {23, 25, 27};

constexpr int kResetPulseMs = 10;
constexpr int kStartupMs = 100;

// Panel link message types.
constexpr std::uint8_t kVersionQuery = 0x81;
constexpr std::uint8_t kLedLevel = 0x82;
constexpr std::uint8_t kLedBlink = 0x83;
constexpr std::uint8_t kLedTrim = 0x84;
constexpr std::uint8_t kInputStateRequest = 0x85;
constexpr std::uint8_t kScreenCommand = 0x89;
constexpr std::uint8_t kVersionReply = 0x91;
constexpr std::uint8_t kSwitchEvent = 0x92;
constexpr std::uint8_t kRotaryEvent = 0x93;
constexpr std::uint8_t kAnalogEvent = 0x94;
constexpr std::uint8_t kTwoAxisEvent = 0x95;
constexpr std::size_t kMaxPayload = 127;

// The controller that owns the screen, and its size.
constexpr int kDisplayMcu = 0;
constexpr int kScreenWidth = 128;
constexpr int kScreenHeight = 64;
constexpr int kScreenLayers = 2;
// Glyphs of one text command.
constexpr std::size_t kMaxScreenText = 36;

// Screen command opcodes (first payload byte of 0x89; arguments above).
enum class ScreenOpcode : std::uint8_t {
    kColour = 0,
    kFont = 1,
    kDrawLayer = 2,
    kShowLayer = 3,
    kHideLayer = 4,
    kLayerWindow = 5,
    kClear = 6,
    kPixel = 7,
    kInvertPixel = 8,
    kLine = 9,
    kEllipse = 10,
    kRectangle = 11,
    kBitmap = 12,
    kText = 14,
    kTextInRect = 15,
    kTextWithMark = 16,
    kEnvelope = 18,
    kContrast = 19,
    kScreenDark = 20,
    kClipRect = 25,
};

// Screen colours.
constexpr int kColourDark = 0;
constexpr int kColourLit = 1;
constexpr int kColourFlip = 2;

// Rectangle flags (kRectangle, kEllipse).
constexpr std::uint8_t kRectFilled = 0x40;
constexpr std::uint8_t kRectInvert = 0x20;
constexpr std::uint8_t kRectNoLeftEdge = 0x01;
constexpr std::uint8_t kRectNoTopEdge = 0x02;
constexpr std::uint8_t kRectNoRightEdge = 0x04;
constexpr std::uint8_t kRectNoBottomEdge = 0x08;

// Text-in-rectangle style (kTextInRect).
constexpr std::uint8_t kTextAlignLeft = 0;
constexpr std::uint8_t kTextAlignRight = 1;
constexpr std::uint8_t kTextAlignCentre = 2;
constexpr std::uint8_t kTextAlignHorizontalMask = 0x03;
constexpr std::uint8_t kTextAlignTop = 0;
constexpr std::uint8_t kTextAlignMiddle = 4;
constexpr std::uint8_t kTextAlignBottom = 8;
constexpr std::uint8_t kTextAlignVerticalMask = 0x0C;
constexpr std::uint8_t kTextInverted = 0x10;
constexpr std::uint8_t kTextClear = 0x20;
constexpr std::uint8_t kTextClip = 0x40;

// Line patterns (kLine) and marks (kTextWithMark).
constexpr int kLineSolid = 0;
constexpr int kLineDotted = 1;
constexpr int kLineDottedLate = 2;
constexpr int kMarkSetPosition = 0;
constexpr int kMarkCursor = 1;

// "colour", "text in rectangle", ...; "unused" for opcodes without a command.
const char* GetScreenOpcodeName(int opcode);

// Key-scanner link status bytes (see above).
constexpr std::uint8_t kKeyOff = 0x80;
constexpr std::uint8_t kKeyOn = 0x90;
constexpr std::uint8_t kDamperPosition = 0xA0;
constexpr std::uint8_t kDamperDetect = 0xA1;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kAftertouch = 0xD0;
constexpr std::uint8_t kDamperDetectRequest = 0xD0;
constexpr std::uint8_t kKeyScannerVersion = 0xF1;

// One message of the panel link.
struct PanelMessage {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;

    // Payload helpers; 0 past the end.
    int Byte(std::size_t index) const { return index < payload.size() ? payload[index] : 0; }
    int Value14(std::size_t index) const { return (Byte(index) << 7) | Byte(index + 1); }
};

// Appends a framed message. Payload bytes are cut to 7 bits, a payload
// beyond 127 bytes is refused (false, nothing appended).
bool AppendPanelMessage(std::vector<std::uint8_t>& out, std::uint8_t type, const std::vector<std::uint8_t>& payload);
bool AppendPanelMessage(std::vector<std::uint8_t>& out, std::uint8_t type, const std::uint8_t* payload, std::size_t size);
// Two 7-bit bytes of a 14-bit number (clamped to 0..16383).
void Append14(std::vector<std::uint8_t>& out, int value);

// Reassembles panel-link messages from a byte stream.
class PanelStreamParser {
public:
    // Feeds bytes; complete messages are appended to `out`.
    void Feed(const std::uint8_t* bytes, std::size_t count, std::vector<PanelMessage>& out);
    // Messages cut short by a new type byte.
    std::uint64_t GetBrokenMessageCount() const { return mBroken; }

private:
    bool mInMessage = false;
    bool mHaveLength = false;
    std::size_t mLength = 0;
    PanelMessage mCurrent;
    std::uint64_t mBroken = 0;
};

// Reassembles key-scanner messages (status byte plus the fixed number of data
// bytes of that status in the given direction).
class KeyScannerStreamParser {
public:
    enum class Direction { kFromKeyScanner, kToKeyScanner };
    explicit KeyScannerStreamParser(Direction direction)
        : mDirection(direction)
    {
    }

    // Feeds one byte; returns true when `message` holds a complete message
    // (status first). Unknown status bytes and stray data bytes are skipped.
    bool Feed(std::uint8_t byte, std::vector<std::uint8_t>& message);
    std::uint64_t GetSkippedByteCount() const { return mSkipped; }

    // Data bytes after `status`, or -1 when the status is not used in the
    // direction.
    static int DataLength(Direction direction, std::uint8_t status);

private:
    Direction mDirection;
    std::vector<std::uint8_t> mPending;
    int mNeeded = -1;
    std::uint64_t mSkipped = 0;
};

} // namespace McuProtocol

// Three firmware version bytes.
struct FirmwareVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t patch = 0;

    bool operator==(const FirmwareVersion&) const = default;
    // "2.1.0".
    std::string ToString() const;
    // "2.1.0" -> version; nothing for other text.
    static std::optional<FirmwareVersion> Parse(const std::string& text);
};

} // namespace Quorvane::TovikPi
