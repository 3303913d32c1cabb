/*
 * Encodes and decodes the byte formats spoken with the controllers, and converts firmware versions
 * to and from text. Both stream parsers rest on one rule: a byte of 0x80 or more starts a message,
 * and lower bytes are data. That lets them pick up the stream again after lost bytes, and it is
 * why the encoders keep payload and number bytes to 7 bits. The parsers keep partial messages
 * between calls, so each stream needs its own parser.
 */
#include "platform/Microcontroller/McuProtocol.h"

#include <algorithm>
#include <charconv>

namespace Quorvane::TovikPi {

const char* GetMcuName(McuId id)
{
    switch (id) {
    case McuId::kPanel0:
        return "Panel 0";
    case McuId::kPanel1:
        return "Panel 1";
    case McuId::kKeyScanner:
        return "KeyScanner";
    }
    return "Unknown";
}

namespace McuProtocol {

const char* GetScreenOpcodeName(int opcode)
{
    switch (static_cast<ScreenOpcode>(opcode)) {
    case ScreenOpcode::kColour:
        return "colour";
    case ScreenOpcode::kFont:
        return "font";
    case ScreenOpcode::kDrawLayer:
        return "draw layer";
    case ScreenOpcode::kShowLayer:
        return "show layer";
    case ScreenOpcode::kHideLayer:
        return "hide layer";
    case ScreenOpcode::kLayerWindow:
        return "layer window";
    case ScreenOpcode::kClear:
        return "clear";
    case ScreenOpcode::kPixel:
        return "pixel";
    case ScreenOpcode::kInvertPixel:
        return "invert pixel";
    case ScreenOpcode::kLine:
        return "line";
    case ScreenOpcode::kEllipse:
        return "ellipse";
    case ScreenOpcode::kRectangle:
        return "rectangle";
    case ScreenOpcode::kBitmap:
        return "bitmap";
    case ScreenOpcode::kText:
        return "text";
    case ScreenOpcode::kTextInRect:
        return "text in rectangle";
    case ScreenOpcode::kTextWithMark:
        return "text with mark";
    case ScreenOpcode::kEnvelope:
        return "envelope";
    case ScreenOpcode::kContrast:
        return "contrast";
    case ScreenOpcode::kScreenDark:
        return "screen dark";
    case ScreenOpcode::kClipRect:
        return "clip rectangle";
    }
    // Reached for the gaps in the numbering, such as 13, 17 and 21 to 24.
    return "unused";
}

bool AppendPanelMessage(std::vector<std::uint8_t>& out, std::uint8_t type, const std::vector<std::uint8_t>& payload)
{
    return AppendPanelMessage(out, type, payload.data(), payload.size());
}

// The payload must not lie inside `out`, because growing the vector may move its storage.
bool AppendPanelMessage(std::vector<std::uint8_t>& out, std::uint8_t type, const std::uint8_t* payload, std::size_t size)
{
    // A type below 0x80 would be skipped as filler, and a length above 127 would look like a type
    // byte.
    if (type < 0x80 || size > kMaxPayload)
        return false;
    // Room for the message at once, growing as push_back would (a stream of
    // messages appended one by one stays linear).
    const std::size_t at = out.size();
    const std::size_t needed = at + 2 + size;
    // Reserving exactly `needed` each time could copy the whole stream for every message. With
    // size and capacity 100 and 5 payload bytes, 107 are needed and 200 reserved.
    if (needed > out.capacity())
        out.reserve(std::max(needed, 2 * out.capacity()));
    out.resize(needed);
    std::uint8_t* message = out.data() + at;
    message[0] = type;
    message[1] = static_cast<std::uint8_t>(size);
    for (std::size_t i = 0; i < size; ++i)
        message[2 + i] = payload[i] & 0x7F;
    return true;
}

// High 7 bits first: 300 becomes 2 and 44, as 2 * 128 + 44 = 300. Clamping keeps the first byte
// below 0x80.
void Append14(std::vector<std::uint8_t>& out, int value)
{
    if (value < 0)
        value = 0;
    if (value > 16383)
        value = 16383;
    out.push_back(static_cast<std::uint8_t>(value >> 7));
    out.push_back(static_cast<std::uint8_t>(value & 0x7F));
}

// The bytes 0x92 3 1 5 1 give type 0x92 with payload 1, 5, 1, whose Value14(0) is 133. A message
// may be split over several calls at any byte.
void PanelStreamParser::Feed(const std::uint8_t* bytes, std::size_t count, std::vector<PanelMessage>& out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte >= 0x80) {
            // The type byte came before the current message was complete; the partial message is
            // dropped and the byte opens the next one.
            if (mInMessage)
                ++mBroken;
            mInMessage = true;
            mHaveLength = false;
            mCurrent.type = byte;
            mCurrent.payload.clear();
            continue;
        }
        if (!mInMessage)
            continue;  // idle filler
        if (!mHaveLength) {
            mHaveLength = true;
            mLength = byte;
        } else {
            mCurrent.payload.push_back(byte);
        }
        // Tested after the length byte as well, so a message of length 0 completes without waiting
        // for a payload byte.
        if (mHaveLength && mCurrent.payload.size() == mLength) {
            out.push_back(mCurrent);
            mInMessage = false;
            mHaveLength = false;
        }
    }
}

// The direction matters because a status can differ by sender: 0xD0 is aftertouch from the scanner
// but a pedal request to it, and 0xF1 has five data bytes one way and none the other.
int KeyScannerStreamParser::DataLength(Direction direction, std::uint8_t status)
{
    if (direction == Direction::kFromKeyScanner) {
        switch (status) {
        case kKeyOff:
        case kKeyOn:
        case kDamperPosition:
        case kDamperDetect:
            return 2;
        case kAftertouch:
            return 1;
        case kKeyScannerVersion:
            return 5;
        default:
            return -1;
        }
    }
    switch (status) {
    case kProgramChange:
    case kDamperDetectRequest:
        return 1;
    case kKeyScannerVersion:
        return 0;
    default:
        return -1;
    }
}

// mNeeded is the number of data bytes still due, or -1 outside a message. The caller's `message`
// is written only when true is returned.
bool KeyScannerStreamParser::Feed(std::uint8_t byte, std::vector<std::uint8_t>& message)
{
    if (byte >= 0x80) {
        // The abandoned status byte counts too: 0x90 60 followed by 0x80 adds 2. This has to
        // happen before mPending is cleared.
        if (mNeeded > 0)
            mSkipped += mPending.size();
        mPending.clear();
        mNeeded = DataLength(mDirection, byte);
        // With mNeeded at -1, the data bytes after an unknown status are skipped and counted one
        // by one.
        if (mNeeded < 0) {
            ++mSkipped;
            return false;
        }
        mPending.push_back(byte);
    } else if (mNeeded > 0) {
        mPending.push_back(byte);
        --mNeeded;
    } else {
        ++mSkipped;
        return false;
    }
    // Also true straight after a status without data, such as 0xF1 sent to the scanner.
    if (mNeeded == 0) {
        message = mPending;
        mPending.clear();
        mNeeded = -1;
        return true;
    }
    return false;
}

} // namespace McuProtocol

std::string FirmwareVersion::ToString() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<FirmwareVersion> FirmwareVersion::Parse(const std::string& text)
{
    unsigned parts[3] = {};
    const char* position = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        // Parsed as unsigned, so signs and leading spaces fail; 256 parses but is refused before
        // the narrowing below could turn it into 0.
        const auto [next, error] = std::from_chars(position, end, parts[i]);
        if (error != std::errc() || parts[i] > 255)
            return std::nullopt;
        position = next;
        // A dot must follow the first two numbers: "2.1" fails here.
        if (i < 2) {
            if (position == end || *position != '.')
                return std::nullopt;
            ++position;
        }
    }
    if (position != end)
        return std::nullopt;
    return FirmwareVersion{static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]), static_cast<std::uint8_t>(parts[2])};
}

} // namespace Quorvane::TovikPi
