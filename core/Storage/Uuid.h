#pragma once

#include <filesystem>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Quorvane {

// A UUID as its 16 bytes in network byte order (the order of its text form:
// the first 32-bit group first, each group most significant byte first).
// The default value is the null UUID (all bytes zero).
class Uuid {
public:
    static constexpr std::size_t kSize = 16;
    using Bytes = std::array<std::uint8_t, kSize>;

    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes& bytes) : mBytes(bytes) {}

    // The UUID of 16 network-order bytes; the null UUID for any other length.
    static Uuid FromBuffer(std::string_view bytes);

    // Reads a UUID text: 32 hexadecimal digits (either case), or 36
    // characters with '-' at positions 8, 13, 18 and 23. Characters after
    // the UUID are ignored. False (and `out` unchanged) when it does not
    // parse.
    static bool TryParse(std::string_view text, Uuid& out);
    // The parsed UUID, or the null UUID when the text does not parse.
    static Uuid Parse(std::string_view text);

    const Bytes& GetBytes() const { return mBytes; }
    // The 16 bytes as a string (the form stored and sent in messages).
    std::string ToBuffer() const;
    // The 36-character lower-case form with hyphens, such as
    // "5a61726e-0001-0000-0000-000000000000".
    std::string ToString() const;

    bool IsNull() const;

    friend bool operator==(const Uuid& a, const Uuid& b) { return a.mBytes == b.mBytes; }
    friend bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }
    friend bool operator<(const Uuid& a, const Uuid& b) { return a.mBytes < b.mBytes; }

private:
    Bytes mBytes{};
};

// ----- Helpers for message fields and the sound library's file names. -----

// True and the UUID when `bytes` holds exactly 16 bytes; else the null UUID
// and false.
bool UuidFromBuffer(std::string_view bytes, Uuid& uuid);
void UuidToBuffer(const Uuid& uuid, std::string& bytes);
// The 16-byte form and true; for the null UUID an empty string and false.
bool UuidToBufferIfNotNull(const Uuid& uuid, std::string& bytes);
// The maker's own content: bytes 0 to 3 are "Zarn", bytes 6 and 7 are 0.
bool IsMakerUuid(const Uuid& uuid);
// The path's file name read as a UUID text (see Uuid::TryParse), else the
// null UUID.
Uuid UuidFromFileName(const std::filesystem::path& path);
// From a collection folder name "NN-MMMM" (hexadecimal): byte 4 = NN, byte
// 9 = 1, bytes 10 (low) and 11 (high) = MMMM, bytes 12 to 15 = 0xFF; the other
// bytes keep what the caller put there. False, and nothing changed, for a
// name shorter than three characters, a part that is not hexadecimal, or a
// buffer that is not 16 bytes long.
bool CollectionUuidFromFolderName(const std::filesystem::path& path, std::string& bytes);
// root / bucket / UUID text; the bucket is the sum of the 16 bytes modulo
// 256 as two upper-case hexadecimal digits.
std::filesystem::path GetDataFilePathForUuid(const std::filesystem::path& root, const Uuid& uuid);
// root / kind folder of byte 9 / "NN-MMMM". Empty for a buffer that is not
// 16 bytes long.
std::filesystem::path GetCollectionFolderPath(const std::filesystem::path& root, const std::string& bytes);
// GetCollectionFolderPath / UUID text of the bytes.
std::filesystem::path GetCollectionFilePathForUuid(const std::filesystem::path& root, const std::string& bytes);

} // namespace Quorvane
