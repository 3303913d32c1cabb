/*
 * Stores a MIDI message behind one pointer that targets either the object's own 4-byte array or an
 * owned heap buffer; which of the two it is decides whether there is anything to free. Copying and
 * moving go through Assign and TakeFrom, which need an empty message, so the assignment operators
 * call ReleaseData first. The classifiers, the validator and the transforms read through that
 * pointer. The text and loopback factories build a payload and leave the F0 and F7 framing to
 * CreateSysEx.
 */
#include "MIDI/MidiMessage.h"

#include "MIDI/MidiNoteFolding.h"
#include "MIDI/MidiTestPayload.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace Quorvane {

namespace {

constexpr std::uint8_t kSysExGroup = 0x22;
constexpr std::uint8_t kCommandLoopback = 0x06;
constexpr std::uint8_t kCommandText = 0x08;

std::int64_t ClampModelId(std::int64_t modelId)
{
    return std::clamp<std::int64_t>(modelId, 0, MidiMessage::kMaxModelId);
}

} // namespace

MidiMessage::MidiMessage() noexcept
    : mData(mInline), mSize(0), mInline{}
{
}

MidiMessage::MidiMessage(std::uint8_t status) noexcept
    : mData(mInline), mSize(1), mInline{status, 0, 0, 0}
{
}

MidiMessage::MidiMessage(std::uint8_t status, std::uint8_t data1) noexcept
    : mData(mInline), mSize(2), mInline{status, data1, 0, 0}
{
}

MidiMessage::MidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
    : mData(mInline), mSize(3), mInline{status, data1, data2, 0}
{
}

MidiMessage::MidiMessage(const std::uint8_t* bytes, std::uint32_t size)
    : mData(mInline), mSize(0), mInline{}
{
    Assign(bytes, size);
}

MidiMessage::MidiMessage(std::span<const std::uint8_t> bytes)
    : mData(mInline), mSize(0), mInline{}
{
    // A span too long for the 32-bit size leaves the message empty instead of being cut to a
    // wrapped length.
    if (bytes.size() <= std::numeric_limits<std::uint32_t>::max())
        Assign(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

MidiMessage::MidiMessage(const MidiMessage& other)
    : mData(mInline), mSize(0), mInline{}
{
    Assign(other.mData, other.mSize);
}

MidiMessage::MidiMessage(MidiMessage&& other) noexcept
    : mData(mInline), mSize(0), mInline{}
{
    TakeFrom(other);
}

MidiMessage& MidiMessage::operator=(const MidiMessage& other)
{
    if (this != &other) {
        // Up to 4 bytes cannot allocate, so the old contents may go first. A longer message is
        // copied before anything is released, so if the allocation throws, this message is
        // unchanged.
        if (other.mSize <= kInlineCapacity) {
            ReleaseData();
            Assign(other.mData, other.mSize);
        } else {
            MidiMessage copy(other);
            ReleaseData();
            TakeFrom(copy);
        }
    }
    return *this;
}

MidiMessage& MidiMessage::operator=(MidiMessage&& other) noexcept
{
    if (this != &other) {
        ReleaseData();
        TakeFrom(other);
    }
    return *this;
}

MidiMessage::~MidiMessage()
{
    ReleaseData();
}

void MidiMessage::Assign(const std::uint8_t* bytes, std::uint32_t size)
{
    // Called only on an empty message.
    if (size == 0 || bytes == nullptr)
        return;
    // The size is set only at the end, and a failed allocation leaves the pointer on the inline
    // array, so the message stays validly empty.
    if (size > kInlineCapacity) {
        mData = new std::uint8_t[size];
        std::memcpy(mData, bytes, size);
    } else {
        // A channel message (most of what is copied on the sub-rate pass):
        // its few bytes here, not through a call to memcpy. The bytes past
        // `size` stay as the empty message has them, zero.
        static_assert(kInlineCapacity == 4);
        mInline[0] = bytes[0];
        if (size > 1)
            mInline[1] = bytes[1];
        if (size > 2)
            mInline[2] = bytes[2];
        if (size > 3)
            mInline[3] = bytes[3];
    }
    mSize = size;
}

void MidiMessage::TakeFrom(MidiMessage& other) noexcept
{
    // Called only on an empty message.
    if (other.IsInline()) {
        std::memcpy(mInline, other.mInline, kInlineCapacity);
        // The pointer must name this object's own array; copying the other's pointer would leave
        // it aimed into a different object.
        mData = mInline;
    } else {
        mData = other.mData;
        // Pointing the source back at its inline array hands over ownership, so its destructor
        // will not free the buffer taken here.
        other.mData = other.mInline;
    }
    mSize = other.mSize;
    other.mSize = 0;
}

void MidiMessage::ReleaseData()
{
    if (!IsInline())
        delete[] mData;
    mData = mInline;
    mSize = 0;
    // Assign writes only the bytes it is given and relies on the rest being zero already.
    std::memset(mInline, 0, kInlineCapacity);
}

bool MidiMessage::IsNoteOn() const
{
    return mSize >= 3 && GetCommand() == kNoteOn && mData[2] != 0;
}

bool MidiMessage::IsNoteOff() const
{
    if (mSize < 3)
        return false;
    return GetCommand() == kNoteOff || (GetCommand() == kNoteOn && mData[2] == 0);
}

MidiMessage MidiMessage::Transposed(int semitones) const
{
    if (mSize < 3 || !IsChannelMessage())
        return *this;
    // The size check above lets the code below read both data bytes. It also sends two-byte
    // messages, such as program change, back as plain copies.
    const std::uint8_t channel = mData[0] & 0x0F;
    // The sum can leave the note range on either side: note 120 moved by 12 gives 132, and note 2
    // moved by -5 gives -3. It is folded while still an int, before the cast to a byte could wrap
    // it.
    const auto moved = [&] { return static_cast<std::uint8_t>(FoldIntoMidiNoteRange((mData[1] & 0x7F) + semitones)); };
    // Caps instead of masking: a velocity of 200 becomes 127, where a 7-bit mask would turn it
    // into 72.
    const auto capped = [](std::uint8_t value) { return static_cast<std::uint8_t>(std::min<int>(value, 127)); };
    if (IsNoteOn())
        return MidiMessage(mData[0], moved(), capped(mData[2]));
    if (IsNoteOff()) {
        // A note-on with velocity 0 carries no release velocity, so 64 stands in for it. For
        // example, 93 3C 00 moved by 2 becomes 83 3E 40.
        const std::uint8_t velocity = GetCommand() == kNoteOn ? 64 : capped(mData[2]);
        return MidiMessage(static_cast<std::uint8_t>(kNoteOff | channel), moved(), velocity);
    }
    if (GetCommand() == kPolyPressure)
        return MidiMessage(mData[0], moved(), static_cast<std::uint8_t>(mData[2] & 0x7F));
    return *this;
}

MidiMessage MidiMessage::WithChannel(int channel) const
{
    if (!IsChannelMessage())
        return *this;
    MidiMessage copy(*this);
    // Only the low four bits of the argument count, so 16 wraps to channel 0. Status 95 with
    // channel 2 becomes 92.
    copy.mData[0] = static_cast<std::uint8_t>((mData[0] & 0xF0) | (channel & 0x0F));
    return copy;
}

int MidiMessage::GetMessageLength(std::uint8_t status)
{
    if (status < 0x80)
        return -1;
    if (status < kSystemExclusive) {
        const std::uint8_t command = status & 0xF0;
        // The channel nibble is masked off first, so C5 is looked up as C0 and gives 2, while 95
        // gives 3.
        return (command == kProgramChange || command == kChannelPressure) ? 2 : 3;
    }
    switch (status) {
    case kSystemExclusive:
        return 0;
    case 0xF1: // time-code quarter frame
    case 0xF3: // song select
        return 2;
    case 0xF2: // song position
        return 3;
    case 0xF6: // tune request
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 1;
    default: // 0xF4, 0xF5, 0xF7, 0xF9, 0xFD
        return -1;
    }
}

bool MidiMessage::IsWellFormed() const
{
    if (mSize == 0)
        return false;
    const int length = GetMessageLength(mData[0]);
    if (length < 0)
        return false;
    if (length == 0) {
        // The shortest accepted exclusive message is F0 F7; the range checked below is then empty
        // and passes.
        if (mSize < 2 || mData[mSize - 1] != kEndOfExclusive)
            return false;
        return std::all_of(mData + 1, mData + mSize - 1, [](std::uint8_t byte) { return byte < 0x80; });
    }
    // Both missing and surplus bytes fail, so two messages run together in one buffer are
    // rejected.
    if (mSize != static_cast<std::uint32_t>(length))
        return false;
    return std::all_of(mData + 1, mData + mSize, [](std::uint8_t byte) { return byte < 0x80; });
}

MidiMessage MidiMessage::CreateSysEx(std::span<const std::uint8_t> payload)
{
    // Leaves room for the two framing bytes, so the 32-bit addition below cannot wrap.
    if (payload.size() > std::numeric_limits<std::uint32_t>::max() - 2u)
        return MidiMessage();
    const auto size = static_cast<std::uint32_t>(payload.size()) + 2;
    MidiMessage message;
    // A payload of 2 bytes makes 4 in all and stays inline; 3 bytes make 5 and go to the heap. The
    // message owns the buffer from this line on.
    if (size > kInlineCapacity)
        message.mData = new std::uint8_t[size];
    message.mData[0] = kSystemExclusive;
    if (!payload.empty())
        std::memcpy(message.mData + 1, payload.data(), payload.size());
    message.mData[size - 1] = kEndOfExclusive;
    message.mSize = size;
    return message;
}

MidiMessage MidiMessage::CreateSysEx(const std::uint8_t* payload, std::uint32_t size)
{
    // A null payload counts as empty whatever size was passed, and the result is F0 F7.
    if (payload == nullptr)
        size = 0;
    return CreateSysEx(std::span<const std::uint8_t>(payload, size));
}

void MidiMessage::EncodeModelId(std::int64_t modelId, std::uint8_t out[3])
{
    // Clamping keeps the value within the three 7-bit groups: 1000 is encoded as 00 07 68, a
    // negative identifier as 00 00 00, and one above the maximum as 7F 7F 7F.
    const std::int64_t id = ClampModelId(modelId);
    out[0] = static_cast<std::uint8_t>((id >> 14) & 0x7F);
    out[1] = static_cast<std::uint8_t>((id >> 7) & 0x7F);
    out[2] = static_cast<std::uint8_t>(id & 0x7F);
}

MidiMessage MidiMessage::CreateTextSysEx(std::int64_t modelId, std::uint16_t key, std::string_view text)
{
    constexpr std::size_t kHeaderSize = 8;  // M, 22, three id bytes, 08, key low, key high
    // The 3 covers the closing zero plus the F0 and F7 that CreateSysEx adds.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - kHeaderSize - 3)
        return MidiMessage();
    std::vector<std::uint8_t> payload;
    payload.reserve(kHeaderSize + text.size() + 1);
    payload.push_back(kManufacturerId);
    payload.push_back(kSysExGroup);
    std::uint8_t id[3];
    EncodeModelId(modelId, id);
    payload.insert(payload.end(), id, id + 3);
    payload.push_back(kCommandText);
    payload.push_back(static_cast<std::uint8_t>(key & 0xFF));
    payload.push_back(static_cast<std::uint8_t>(key >> 8));
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0x00);
    // Masks the whole payload in one pass, header included. A text byte of F7 goes out as 77 and
    // cannot end the message, but the cut loses information: keys 0x0180 and 0x0100 both become 00
    // 01.
    for (std::uint8_t& byte : payload)
        byte &= 0x7F;
    return CreateSysEx(payload);
}

MidiMessage MidiMessage::CreateLoopbackMessage(std::int64_t modelId)
{
    const auto& test = GetMidiTestPayload();
    // 134 bytes: six of header and 128 of test data. The copy below takes its length from the test
    // payload, so that size and kLoopbackMessageSize must change together.
    std::uint8_t payload[kLoopbackMessageSize - 2];
    payload[0] = kManufacturerId;
    payload[1] = kSysExGroup;
    EncodeModelId(modelId, payload + 2);
    payload[5] = kCommandLoopback;
    std::memcpy(payload + 6, test.data(), test.size());
    return CreateSysEx(payload, sizeof(payload));
}

bool MidiMessage::IsLoopbackMessage(std::int64_t modelId) const
{
    // The exact size check comes first because the fixed indices below, up to 135, depend on it.
    if (mSize != kLoopbackMessageSize)
        return false;
    std::uint8_t id[3];
    // Uses the same clamping as the sender, so an out-of-range identifier matches a message built
    // for the nearest valid one.
    EncodeModelId(modelId, id);
    if (mData[0] != kSystemExclusive || mData[1] != kManufacturerId || mData[2] != kSysExGroup
        || mData[3] != id[0] || mData[4] != id[1] || mData[5] != id[2] || mData[6] != kCommandLoopback
        || mData[kLoopbackMessageSize - 1] != kEndOfExclusive)
        return false;
    const auto& test = GetMidiTestPayload();
    // The test data starts after F0 and the six header bytes, and its 128 bytes end just before
    // the F7 at index 135.
    return std::memcmp(mData + 7, test.data(), test.size()) == 0;
}

const MidiMessage& MidiMessage::GetTimingClockMessage()
{
    // Built on first use, with thread-safe initialisation, and shared by every caller through the
    // reference.
    static const MidiMessage clock(kTimingClock);
    return clock;
}

bool MidiMessage::operator==(const MidiMessage& other) const
{
    // Only the first mSize bytes count. An inline message that was moved from still holds its old
    // bytes, yet equals the empty message because its size is 0.
    return mSize == other.mSize && (mSize == 0 || std::memcmp(mData, other.mData, mSize) == 0);
}

} // namespace Quorvane
