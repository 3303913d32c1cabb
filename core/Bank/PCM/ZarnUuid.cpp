/*
 * Packs owner, bank number, kind and position into a 16-byte identifier, reads them back, and
 * builds the folder names that go with a bank. Numbers are stored low byte first, and the
 * constructor, the getters and WithPosition must agree on the same offsets.
 */
#include "Bank/PCM/ZarnUuid.h"

#include "Storage/Uuid.h"
#include "System/FileSystem.h"

namespace Quorvane {

namespace {

// Fills from the right, so short values are zero-padded and digits beyond the width are dropped: 5
// at width 4 gives "0005".
std::string UpperHex(unsigned value, int width)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty folder adds no slash, which would turn a relative name into an absolute path.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

ZarnUuid::ZarnUuid(std::uint8_t owner, std::uint16_t bankNumber, std::uint8_t kind, std::uint32_t position)
    : mBytes{'Z', 'a', 'r', 'n'}
{
    mBytes[4] = owner;
    mBytes[9] = kind;
    mBytes[10] = static_cast<std::uint8_t>(bankNumber & 0xFF);
    mBytes[11] = static_cast<std::uint8_t>(bankNumber >> 8);
    for (std::size_t i = 0; i < 4; ++i)
        mBytes[12 + i] = static_cast<std::uint8_t>(position >> (8 * i));
}

bool ZarnUuid::TryParse(std::string_view text, ZarnUuid& out)
{
    // Only the hyphenated form that names files and folders.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    // Parsed into a local first, so that out is untouched on failure.
    Uuid uuid;
    if (!Uuid::TryParse(text, uuid))
        return false;
    out.mBytes = uuid.GetBytes();
    return true;
}

std::uint16_t ZarnUuid::GetBankNumber() const
{
    return static_cast<std::uint16_t>(mBytes[10] | (mBytes[11] << 8));
}

std::uint32_t ZarnUuid::GetPosition() const
{
    std::uint32_t position = 0;
    for (std::size_t i = 0; i < 4; ++i)
        position |= static_cast<std::uint32_t>(mBytes[12 + i]) << (8 * i);
    return position;
}

ZarnUuid ZarnUuid::WithPosition(std::uint32_t position) const
{
    ZarnUuid result = *this;
    for (std::size_t i = 0; i < 4; ++i)
        result.mBytes[12 + i] = static_cast<std::uint8_t>(position >> (8 * i));
    return result;
}

bool ZarnUuid::IsMaker() const
{
    return mBytes[0] == 'Z' && mBytes[1] == 'a' && mBytes[2] == 'r' && mBytes[3] == 'n' && mBytes[6] == 0 &&
           mBytes[7] == 0;
}

std::string ZarnUuid::ToString() const
{
    return Uuid(mBytes).ToString();
}

std::string GetSampleCollectionsFolder()
{
    return JoinPath(JoinPath(FileSystem::GetInstance()->GetInternalPath(), "Collections"), "Sample");
}

std::string GetSampleBankFolderName(std::uint8_t owner, std::uint16_t bankNumber)
{
    return UpperHex(owner, 2) + "-" + UpperHex(bankNumber, 4);
}

std::string GetSampleBankFolderPath(std::uint8_t owner, std::uint16_t bankNumber)
{
    return JoinPath(GetSampleCollectionsFolder(), GetSampleBankFolderName(owner, bankNumber));
}

bool IsSampleBankIndexFileName(std::string_view name)
{
    // The size test comes first because substr throws beyond the end. Characters 19 to 22 are
    // bytes 8 and 9, zero and kind 1; the last eight are the position, kPositionBank. Upper-case
    // "FFFFFFFF" does not match.
    return name.size() == 36 && name.substr(19, 5) == "0001-" && name.substr(28) == "ffffffff";
}

} // namespace Quorvane
