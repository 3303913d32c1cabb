#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Quorvane {

// One MIDI message: every byte of it, status byte first, and its size.
//
// Messages of up to 4 bytes (every channel, system-common and real-time
// message) are held inline: creating, copying and moving them never
// allocates, so they may travel through the lock-free queues of the audio
// side. Longer messages (system exclusive) keep their bytes on the heap;
// copying one allocates, so they must stay on the control side.
class MidiMessage {
public:
    static constexpr std::uint32_t kInlineCapacity = 4;

    // The maker's one-byte MIDI manufacturer identifier (the value of the
    // non-commercial range), carried by every system-exclusive message of the
    // instrument.
    static constexpr std::uint8_t kManufacturerId = 0x7D;
    // Largest model identifier a system-exclusive header can carry (21 bits).
    static constexpr std::int64_t kMaxModelId = (1 << 21) - 1;
    // Size of the loopback test message: F0 M 22 id id id 06, the 128 test
    // payload bytes, F7.
    static constexpr std::uint32_t kLoopbackMessageSize = 136;

    // Status bytes.
    static constexpr std::uint8_t kNoteOff = 0x80;
    static constexpr std::uint8_t kNoteOn = 0x90;
    static constexpr std::uint8_t kPolyPressure = 0xA0;
    static constexpr std::uint8_t kControlChange = 0xB0;
    static constexpr std::uint8_t kProgramChange = 0xC0;
    static constexpr std::uint8_t kChannelPressure = 0xD0;
    static constexpr std::uint8_t kPitchBend = 0xE0;
    static constexpr std::uint8_t kSystemExclusive = 0xF0;
    static constexpr std::uint8_t kEndOfExclusive = 0xF7;
    static constexpr std::uint8_t kTimingClock = 0xF8;
    static constexpr std::uint8_t kStart = 0xFA;
    static constexpr std::uint8_t kContinue = 0xFB;
    static constexpr std::uint8_t kStop = 0xFC;

    // The empty message (size 0).
    MidiMessage() noexcept;
    // A one-, two- or three-byte message.
    explicit MidiMessage(std::uint8_t status) noexcept;
    MidiMessage(std::uint8_t status, std::uint8_t data1) noexcept;
    MidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;
    // Copies `size` bytes (inline up to 4, else on the heap).
    MidiMessage(const std::uint8_t* bytes, std::uint32_t size);
    explicit MidiMessage(std::span<const std::uint8_t> bytes);

    MidiMessage(const MidiMessage& other);
    MidiMessage(MidiMessage&& other) noexcept;
    MidiMessage& operator=(const MidiMessage& other);
    MidiMessage& operator=(MidiMessage&& other) noexcept;
    ~MidiMessage();

    const std::uint8_t* GetData() const { return mData; }
    std::uint32_t GetSize() const { return mSize; }
    std::span<const std::uint8_t> GetBytes() const { return {mData, mSize}; }
    bool IsEmpty() const { return mSize == 0; }
    // True when the bytes are held inline (no heap storage).
    bool IsInline() const { return mData == mInline; }

    // The byte at `index`; 0 past the end.
    std::uint8_t GetByte(std::uint32_t index) const { return index < mSize ? mData[index] : 0; }
    // The first byte; 0 for the empty message.
    std::uint8_t GetStatus() const { return GetByte(0); }
    std::uint8_t GetData1() const { return GetByte(1); }
    std::uint8_t GetData2() const { return GetByte(2); }
    // The kind of a channel message (status & 0xF0); the status itself for
    // system messages.
    std::uint8_t GetCommand() const
    {
        const std::uint8_t status = GetStatus();
        return status < kSystemExclusive ? static_cast<std::uint8_t>(status & 0xF0) : status;
    }
    // The channel (0..15) of a channel message; -1 for system messages.
    int GetChannel() const { return IsChannelMessage() ? (GetStatus() & 0x0F) : -1; }

    bool IsChannelMessage() const
    {
        const std::uint8_t status = GetStatus();
        return status >= kNoteOff && status < kSystemExclusive;
    }
    bool IsSystemExclusive() const { return GetStatus() == kSystemExclusive; }
    // 0xF8..0xFF, one byte.
    bool IsRealTime() const { return GetStatus() >= kTimingClock; }
    bool IsTimingClock() const { return mSize == 1 && mData[0] == kTimingClock; }
    // A note-on with velocity above 0.
    bool IsNoteOn() const;
    // A note-off, or a note-on with velocity 0.
    bool IsNoteOff() const;

    // True when the message is one complete MIDI message: a status byte,
    // exactly the data bytes its status needs (each below 0x80), or F0, data
    // bytes and F7.
    bool IsWellFormed() const;

    // The message moved by `semitones`: a note-on keeps its status and
    // channel with its velocity capped at 127; a note-off (or a note-on with
    // velocity 0) becomes a note-off (0x80 on the channel) with velocity 64
    // for a note-on and the incoming velocity capped at 127 for a note-off;
    // polyphonic pressure moves its note and keeps its pressure (7 bits).
    // A moved note outside 0..127 is folded by whole octaves into 0..11 or
    // 116..127, keeping its pitch class. Other messages are copied.
    MidiMessage Transposed(int semitones) const;
    // A channel message with its channel nibble replaced by `channel`
    // (0..15); any other message is copied.
    MidiMessage WithChannel(int channel) const;

    // Frees heap storage; the message is empty afterwards.
    void ReleaseData();

    // 0xF0, `payload`, 0xF7 (on the heap unless it fits inline). The payload
    // is taken as it is. An impossibly large payload gives the empty message.
    static MidiMessage CreateSysEx(std::span<const std::uint8_t> payload);
    static MidiMessage CreateSysEx(const std::uint8_t* payload, std::uint32_t size);

    // The text reply of the instrument: F0, M, 0x22, the model identifier
    // clamped to 0 .. 2^21 - 1 as id >> 14, (id >> 7) & 0x7F, id & 0x7F, 0x08,
    // the key's low and high byte, the text's bytes, 0x00, F7. Every byte
    // between F0 and F7 is cut to 7 bits, so a key above 0x7F or text beyond
    // ASCII cannot end the message early or corrupt its framing.
    static MidiMessage CreateTextSysEx(std::int64_t modelId, std::uint16_t key, std::string_view text);

    // True when this is the loopback test message of `modelId`: exactly 136
    // bytes F0, M, 0x22, the identifier's three 7-bit bytes, 0x06, the 128
    // bytes of the MIDI test payload (0x00 .. 0x7F), F7.
    bool IsLoopbackMessage(std::int64_t modelId) const;
    // The loopback test message the factory test sends for `modelId`.
    static MidiMessage CreateLoopbackMessage(std::int64_t modelId);

    // The constant one-byte timing-clock message (F8).
    static const MidiMessage& GetTimingClockMessage();

    // Total size of a message that begins with `status`: 1 to 3 for channel,
    // system-common and real-time messages, 0 for system exclusive (variable)
    // and -1 for a byte that begins no message (a data byte, 0xF4, 0xF5, 0xF7,
    // 0xF9, 0xFD).
    static int GetMessageLength(std::uint8_t status);

    // The three identifier bytes of a system-exclusive header.
    static void EncodeModelId(std::int64_t modelId, std::uint8_t out[3]);

    bool operator==(const MidiMessage& other) const;

private:
    void Assign(const std::uint8_t* bytes, std::uint32_t size);
    void TakeFrom(MidiMessage& other) noexcept;

    std::uint8_t* mData;
    std::uint32_t mSize;
    std::uint8_t mInline[kInlineCapacity];
};

} // namespace Quorvane
