/*
 * Writes and reads frames made of a four-byte size and that many bytes. The output side appends to
 * the caller's string, and WriteMessage serialises straight into it. The input side advances a
 * position over a borrowed view and copies no payload.
 */
#include "Storage/CodedStream.h"

#include <google/protobuf/message_lite.h>
#include <limits>

namespace Quorvane {

void CodedStreamOutput::WriteLittleEndian32(uint32_t value)
{
    const char bytes[4] = {
        static_cast<char>(value & 0xff),
        static_cast<char>((value >> 8) & 0xff),
        static_cast<char>((value >> 16) & 0xff),
        static_cast<char>((value >> 24) & 0xff),
    };
    mOut.append(bytes, sizeof bytes);
}

bool CodedStreamOutput::WriteMessage(const google::protobuf::MessageLite& message)
{
    // Also caches the nested sizes that SerializeWithCachedSizesToArray relies on, so the message
    // must not change between the two calls.
    const size_t size = message.ByteSizeLong();
    if (size > std::numeric_limits<uint32_t>::max())
        return false;
    WriteLittleEndian32(static_cast<uint32_t>(size));
    const size_t start = mOut.size();
    mOut.resize(start + size);
    if (!message.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(mOut.data() + start))) {
        // Removes the four size bytes as well, leaving the output as it was before the call.
        mOut.resize(start - 4);
        return false;
    }
    return true;
}

bool CodedStreamOutput::WriteFrame(std::string_view bytes)
{
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        return false;
    WriteLittleEndian32(static_cast<uint32_t>(bytes.size()));
    mOut.append(bytes);
    return true;
}

bool CodedStreamInput::ReadLittleEndian32(uint32_t& value)
{
    if (BytesLeft() < 4)
        return false;
    // Unsigned bytes keep values from 0x80 up from being sign-extended. The bytes 02 01 00 00 give
    // 258.
    const auto* p = reinterpret_cast<const unsigned char*>(mBytes.data() + mPosition);
    value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
    mPosition += 4;
    return true;
}

bool CodedStreamInput::ReadRaw(size_t count, std::string_view& bytes)
{
    if (count > BytesLeft())
        return false;
    // The view points into the input's bytes and is valid only as long as they are.
    bytes = mBytes.substr(mPosition, count);
    mPosition += count;
    return true;
}

bool CodedStreamInput::ReadFrame(std::string_view& bytes)
{
    const size_t start = mPosition;
    uint32_t size = 0;
    if (!ReadLittleEndian32(size) || !ReadRaw(size, bytes)) {
        // Gives back the size bytes too: a size of 10 with 6 bytes left consumes nothing.
        mPosition = start;
        return false;
    }
    return true;
}

bool CodedStreamInput::SkipFrame()
{
    std::string_view ignored;
    return ReadFrame(ignored);
}

} // namespace Quorvane
