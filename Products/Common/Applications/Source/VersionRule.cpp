/*
 * Compares dotted version numbers by cutting them into parts, reading each as a number and
 * comparing the triples from the left. So "1.10.0" meets "1.9", since {1, 10, 0} is above {1, 9,
 * 0}.
 */
#include "Products/Common/Applications/Source/VersionRule.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Quorvane::Common {

namespace {

std::vector<std::string_view> Split(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

std::int64_t ReadNumber(std::string_view part)
{
    std::int64_t value = 0;
    for (char c : part) {
        // Stopping above 1,000,000,000 keeps the next multiplication far inside 64 bits. "12b"
        // reads as 12 and an empty part as 0.
        if (c < '0' || c > '9' || value > 1'000'000'000)
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::array<std::int64_t, 3> Triple(const std::vector<std::string_view>& parts)
{
    std::array<std::int64_t, 3> triple{0, 0, 0};
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i)
        triple[i] = ReadNumber(parts[i]);
    return triple;
}

} // namespace

bool IsVersionAtLeast(std::string_view version, std::string_view minimum)
{
    const std::vector<std::string_view> parts = Split(version);
    // Empty parts count, so "1.2." passes as three while "1.2" is refused.
    if (parts.size() != 3)
        return false;
    return Triple(parts) >= Triple(Split(minimum));
}

} // namespace Quorvane::Common
