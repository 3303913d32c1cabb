#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Quorvane {

// The 16-byte identifier of sample-bank content: a bank's index file (its
// sample collection), its folder and PCM files, and its multisamples.
//
// Bytes in storage order: 0-3 the vendor code "Zarn"; 4 the owner (0 the
// maker, 1 the amplifier brand, 2 User, 255 unknown); 5-8 zero; 9 the kind;
// 10-11 the bank number (little-endian); 12-15 the position (little-endian):
// kPositionBank for the index and the folder, a multisample's place in its
// bank's list, a PCM file's index, or kPositionPreloadFile.
//
// The text form is the usual UUID text of the 16 bytes in order, lower-case,
// grouped 8-4-4-4-12. A plain value: copy it freely, from any thread.
class ZarnUuid {
public:
    static constexpr std::size_t kSize = 16;
    using Bytes = std::array<std::uint8_t, kSize>;

    static constexpr std::uint8_t kKindBankIndex = 1;
    static constexpr std::uint8_t kKindMultiSample = 2;
    static constexpr std::uint8_t kKindBankFile = 4;
    static constexpr std::uint32_t kPositionBank = 0xFFFFFFFFu;
    static constexpr std::uint32_t kPositionPreloadFile = 0xFFFFFFFEu;

    // All bytes zero.
    constexpr ZarnUuid() = default;
    constexpr explicit ZarnUuid(const Bytes& bytes) : mBytes(bytes) {}
    ZarnUuid(std::uint8_t owner, std::uint16_t bankNumber, std::uint8_t kind, std::uint32_t position);

    // Reads a 36-character text with hyphens at 8, 13, 18 and 23 (either
    // case). False, and `out` unchanged, for anything else.
    static bool TryParse(std::string_view text, ZarnUuid& out);

    const Bytes& GetBytes() const { return mBytes; }
    std::uint8_t GetOwner() const { return mBytes[4]; }
    std::uint8_t GetKind() const { return mBytes[9]; }
    std::uint16_t GetBankNumber() const;
    std::uint32_t GetPosition() const;
    // The same identifier with another position (bytes 12-15).
    ZarnUuid WithPosition(std::uint32_t position) const;

    // The maker's own content: bytes 0-3 are the vendor code and bytes 6-7
    // are zero.
    bool IsMaker() const;

    std::string ToString() const;

    friend bool operator==(const ZarnUuid& a, const ZarnUuid& b) { return a.mBytes == b.mBytes; }
    friend bool operator!=(const ZarnUuid& a, const ZarnUuid& b) { return !(a == b); }
    friend bool operator<(const ZarnUuid& a, const ZarnUuid& b) { return a.mBytes < b.mBytes; }

private:
    Bytes mBytes{};
};

// The bank manager's key of a bank: owner x 65536 + bank number.
constexpr std::int32_t GetSampleBankKey(std::uint8_t owner, std::uint16_t bankNumber)
{
    return static_cast<std::int32_t>(owner) * 65536 + bankNumber;
}

// The folder that holds every bank folder: data root / "Internal" /
// "Collections" / "Sample".
std::string GetSampleCollectionsFolder();
// A bank folder's name: the owner as two and the bank number as four
// upper-case hexadecimal digits, joined by '-' (owner 0, bank 5: "00-0005").
std::string GetSampleBankFolderName(std::uint8_t owner, std::uint16_t bankNumber);
// GetSampleCollectionsFolder() / GetSampleBankFolderName(...).
std::string GetSampleBankFolderPath(std::uint8_t owner, std::uint16_t bankNumber);
// Whether a file name is the text form of a bank index identifier: 36
// characters, "0001-" at characters 19 to 23, ending in "ffffffff".
bool IsSampleBankIndexFileName(std::string_view name);

} // namespace Quorvane
