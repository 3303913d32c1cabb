#pragma once

// Length-prefixed message framing: every message is preceded by its size as
// a four-byte little-endian integer. Readers bound every length by the bytes
// actually left, so a corrupt length never causes a large allocation or a
// read past the end.

#include <cstdint>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
class MessageLite;
} // namespace google::protobuf

namespace Quorvane {

// Appends framed messages to a byte string.
class CodedStreamOutput {
public:
    explicit CodedStreamOutput(std::string& out) : mOut(out) {}

    void WriteLittleEndian32(uint32_t value);
    void WriteRaw(std::string_view bytes) { mOut.append(bytes); }
    // Writes the size, then the message. False when the message is too large
    // for a four-byte size or cannot be serialised.
    bool WriteMessage(const google::protobuf::MessageLite& message);
    // Writes the size, then already serialised bytes.
    bool WriteFrame(std::string_view bytes);

private:
    std::string& mOut;
};

// Reads framed messages from a byte range it does not own.
class CodedStreamInput {
public:
    explicit CodedStreamInput(std::string_view bytes) : mBytes(bytes) {}

    bool ReadLittleEndian32(uint32_t& value);
    // Takes exactly count bytes; false (and nothing consumed) when fewer are left.
    bool ReadRaw(size_t count, std::string_view& bytes);
    // Takes one framed message's bytes without parsing them.
    bool ReadFrame(std::string_view& bytes);
    // Skips one framed message.
    bool SkipFrame();

    size_t Position() const { return mPosition; }
    size_t BytesLeft() const { return mBytes.size() - mPosition; }

private:
    std::string_view mBytes;
    size_t mPosition = 0;
};

} // namespace Quorvane
