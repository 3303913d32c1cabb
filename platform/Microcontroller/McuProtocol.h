#pragma once

// The wiring of the instrument's three micro-controllers and every message
// format between them and the program that is ours to define. The STM32 boot
// loader's own protocol is ST's (see Stm32BootLoaderClient.h); the screen
// commands' opcodes are fixed by the panel framework and only framed here.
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
//   0x89 screen command         opcode, arguments (7-bit bytes; see PanelScreenOpcode)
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
