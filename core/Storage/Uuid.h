#pragma once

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

} // namespace Quorvane
