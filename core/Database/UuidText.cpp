/*
 * Converts between the 16 bytes of a UUID and base-64 text, three bytes to four characters, using
 * a constant alphabet and a reverse table built from it at compile time. One encoder serves whole
 * UUIDs and prefixes. The decoder reads five full groups in a loop and then takes the last byte
 * from two more characters.
 */
#include "Database/UuidText.h"

#include <algorithm>
#include <array>

namespace Quorvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kTextLength = 24;
// Decoded values run from 0 to 63, so this marker cannot be mistaken for one.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// Indexed by every possible byte value, so that no text can read outside it.
constexpr std::array<std::uint8_t, 256> MakeDecodingTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto& value : table)
        value = kNotInAlphabet;
    for (std::size_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    table[static_cast<unsigned char>('=')] = 0;
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecodingTable = MakeDecodingTable();

std::uint8_t DecodeCharacter(char c)
{
    // Where char is signed, a byte from 0x80 up would be a negative index without the cast.
    return kDecodingTable[static_cast<unsigned char>(c)];
}

} // namespace

void EncodeBase64Bytes(const std::uint8_t* bytes, std::string& text, std::size_t count)
{
    text.clear();
    std::size_t i = 0;
    // A count of 16 gives five groups and leaves one byte over; a count of 12 gives four groups,
    // 16 characters, and leaves nothing.
    for (; i + 2 < count; i += 3) {
        const std::uint8_t a = bytes[i];
        const std::uint8_t b = bytes[i + 1];
        const std::uint8_t c = bytes[i + 2];
        text += kAlphabet[a >> 2];
        text += kAlphabet[((a & 0x03) << 4) | (b >> 4)];
        text += kAlphabet[((b & 0x0F) << 2) | (c >> 6)];
        text += kAlphabet[c & 0x3F];
    }
    // The last byte fills one character and the top two bits of the next: 0xFF gives indexes 63
    // and 48, so the text ends in "/w==".
    if (count == Uuid::kSize) {
        const std::uint8_t last = bytes[Uuid::kSize - 1];
        text += kAlphabet[last >> 2];
        text += kAlphabet[(last & 0x03) << 4];
        text += "==";
    }
}

std::string UuidToBase64Text(const Uuid& uuid)
{
    std::string text;
    EncodeBase64Bytes(uuid.GetBytes().data(), text, Uuid::kSize);
    return text;
}

std::string UuidPrefixToBase64Text(const Uuid& uuid, std::size_t count)
{
    std::string text;
    EncodeBase64Bytes(uuid.GetBytes().data(), text, std::min(count, Uuid::kSize));
    return text;
}

bool DecodeBase64UuidText(std::string_view text, Uuid::Bytes& bytes)
{
    if (text.size() != kTextLength) {
        bytes.fill(0);
        return text.empty();
    }
    for (std::size_t group = 0; group < 5; ++group) {
        std::uint8_t v[4];
        for (std::size_t k = 0; k < 4; ++k) {
            v[k] = DecodeCharacter(text[group * 4 + k]);
            if (v[k] == kNotInAlphabet)
                return false;
        }
        // For example "TWFu" has the values 19, 22, 5 and 46, which join to the bytes 77, 97 and
        // 110.
        bytes[group * 3] = static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4));
        bytes[group * 3 + 1] = static_cast<std::uint8_t>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
        bytes[group * 3 + 2] = static_cast<std::uint8_t>(((v[2] & 0x03) << 6) | v[3]);
    }
    const std::uint8_t high = DecodeCharacter(text[20]);
    const std::uint8_t low = DecodeCharacter(text[21]);
    if (high == kNotInAlphabet || low == kNotInAlphabet)
        return false;
    // The lower four bits of the last character are dropped, so texts ending "AA==" and "AP=="
    // give the same final byte.
    bytes[Uuid::kSize - 1] = static_cast<std::uint8_t>((high << 2) | (low >> 4));
    return true;
}

Uuid Base64TextToUuid(std::string_view text)
{
    if (text.empty())
        return Uuid();
    Uuid::Bytes bytes{};
    if (!DecodeBase64UuidText(text, bytes))
        return Uuid();
    return Uuid(bytes);
}

} // namespace Quorvane
