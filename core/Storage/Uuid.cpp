/*
 * Converts 16-byte identifiers between raw bytes, text and file-system paths. The class handles
 * bytes and text; the free functions below it add message-field helpers and derive library paths
 * from individual bytes. Data files are spread over folders by a byte sum, while collection files
 * are placed by the kind, collection and item bytes, which a folder name can partly fill back in.
 */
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
    // Hyphens count only if all four are in place; with just some of them the text is read as
    // plain digits and fails at the first hyphen. The length check above makes index 23 valid.
    const bool hyphens = text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
    if (hyphens && text.size() < 36)
        return false;

    // Decoded into a local array so that a bad digit halfway through leaves the caller's value
    // untouched.
    Bytes bytes{};
    std::size_t position = 0;
    for (std::size_t i = 0; i < kSize; ++i) {
        // position walks the text while i counts bytes. After four bytes position is 8, so the
        // hyphen there is stepped over and the next pair is read from 9 and 10.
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
    // The result can be ignored because a failed parse leaves uuid at its null default.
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

namespace Quorvane {

namespace {

std::string Hex(unsigned value, int width)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(width), '0');
    // Fills from the right, one hexadecimal digit per step, so short values keep their leading
    // zeros and digits beyond width are dropped: 0x1F with width 4 gives "001F".
    for (int i = width - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

bool ParseHex(std::string_view text, unsigned& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

const char* KindFolderName(unsigned char kind)
{
    switch (kind) {
    // Kinds 1 to 4 share one folder, so a folder name cannot tell them apart.
    case 1:
    case 2:
    case 3:
    case 4:
        return "Sample";
    case 5:
        return "Performance";
    case 6:
        return "Program";
    case 7:
        return "VoiceModel";
    case 8:
        return "Effect";
    default:
        return "Unknown";
    }
}

} // namespace

bool UuidFromBuffer(std::string_view bytes, Uuid& uuid)
{
    if (bytes.size() != 16) {
        uuid = Uuid();
        return false;
    }
    uuid = Uuid::FromBuffer(bytes);
    return true;
}

void UuidToBuffer(const Uuid& uuid, std::string& bytes)
{
    bytes = uuid.ToBuffer();
}

bool UuidToBufferIfNotNull(const Uuid& uuid, std::string& bytes)
{
    if (uuid.IsNull()) {
        bytes.clear();
        return false;
    }
    bytes = uuid.ToBuffer();
    return true;
}

bool IsMakerUuid(const Uuid& uuid)
{
    const Uuid::Bytes& b = uuid.GetBytes();
    return b[0] == 'Z' && b[1] == 'a' && b[2] == 'r' && b[3] == 'n' && b[6] == 0 && b[7] == 0;
}

Uuid UuidFromFileName(const std::filesystem::path& path)
{
    Uuid uuid;
    Uuid::TryParse(path.filename().string(), uuid);
    return uuid;
}

bool CollectionUuidFromFolderName(const std::filesystem::path& path, std::string& bytes)
{
    const std::string name = path.filename().string();
    // The length check also keeps substr(3, 4) below from throwing, since a start equal to the
    // length is allowed. A name of exactly three characters then yields an empty second part,
    // which ParseHex rejects.
    if (name.size() < 3 || bytes.size() != 16)
        return false;
    unsigned collection = 0;
    unsigned item = 0;
    // Both parts must parse before the first byte is written, which keeps the buffer unchanged on
    // failure. For "0A-0102" byte 4 becomes 0x0A, byte 10 becomes 0x02 and byte 11 becomes 0x01.
    if (!ParseHex(std::string_view(name).substr(0, 2), collection) ||
        !ParseHex(std::string_view(name).substr(3, 4), item))
        return false;
    bytes[4] = static_cast<char>(collection);
    bytes[9] = 1;
    bytes[10] = static_cast<char>(item & 0xFF);
    bytes[11] = static_cast<char>((item >> 8) & 0xFF);
    for (std::size_t i = 12; i < 16; ++i)
        bytes[i] = static_cast<char>(0xFF);
    return true;
}

std::filesystem::path GetDataFilePathForUuid(const std::filesystem::path& root, const Uuid& uuid)
{
    unsigned sum = 0;
    for (const unsigned char byte : uuid.GetBytes())
        sum += byte;
    // root / folder / name, joined as text and parsed once.
    std::string text = root.native();
    if (!text.empty() && text.back() != '/')
        text += '/';
    // For 5a61726e-0001-0000-0000-000000000000 the bytes add up to 90 + 97 + 114 + 110 + 1 = 412,
    // and 412 % 256 = 156, so the folder is "9C". Changing this formula would make files already
    // stored unreachable.
    text += Hex(sum % 256, 2);
    text += '/';
    text += uuid.ToString();
    return std::filesystem::path(std::move(text));
}

std::filesystem::path GetCollectionFolderPath(const std::filesystem::path& root, const std::string& bytes)
{
    if (bytes.size() != 16)
        return {};
    // Goes through unsigned char because a plain char of 0x80 or more may be negative and would
    // spoil the combined item number.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    return root / KindFolderName(byte(9)) / (Hex(byte(4), 2) + "-" + Hex(byte(10) | (byte(11) << 8), 4));
}

std::filesystem::path GetCollectionFilePathForUuid(const std::filesystem::path& root, const std::string& bytes)
{
    if (bytes.size() != 16)
        return {};
    return GetCollectionFolderPath(root, bytes) / Uuid::FromBuffer(bytes).ToString();
}

} // namespace Quorvane
