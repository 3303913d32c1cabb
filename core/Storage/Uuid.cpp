#include "Storage/Uuid.h"

#include <algorithm>

namespace Quorvane {

namespace {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Uuid Uuid::FromBuffer(std::string_view bytes)
{
    Uuid uuid;
    if (bytes.size() == kSize)
        std::copy(bytes.begin(), bytes.end(), uuid.mBytes.begin());
    return uuid;
}

bool Uuid::TryParse(std::string_view text, Uuid& out)
{
    if (text.size() < 32)
        return false;
    const bool hyphens = text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
    if (hyphens && text.size() < 36)
        return false;

    Bytes bytes{};
    std::size_t position = 0;
    for (std::size_t i = 0; i < kSize; ++i) {
        if (hyphens && (position == 8 || position == 13 || position == 18 || position == 23))
            ++position;
        const int high = HexDigitValue(text[position]);
        const int low = HexDigitValue(text[position + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
        position += 2;
    }
    out.mBytes = bytes;
    return true;
}

Uuid Uuid::Parse(std::string_view text)
{
    Uuid uuid;
    TryParse(text, uuid);
    return uuid;
}

std::string Uuid::ToBuffer() const
{
    return std::string(reinterpret_cast<const char*>(mBytes.data()), kSize);
}

std::string Uuid::ToString() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < kSize; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kDigits[mBytes[i] >> 4]);
        text.push_back(kDigits[mBytes[i] & 0x0F]);
    }
    return text;
}

bool Uuid::IsNull() const
{
    return std::all_of(mBytes.begin(), mBytes.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace Quorvane
