/*
 * Renders a bound value as SQL text by switching on the variant's active alternative.
 */
#include "Database/BoundValue.h"

#include "Database/SqlText.h"

#include <charconv>

namespace Quorvane {

namespace {

std::string BlobText(const BoundValue::Blob& blob)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "X'";
    // Two digits per byte plus X and two quotes: bytes 0x0A 0xFF give X'0AFF', 7 characters.
    text.reserve(blob.size() * 2 + 3);
    for (unsigned char byte : blob) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    text += '\'';
    return text;
}

std::string DoubleText(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string BoundValue::GetDisplayText() const
{
    // The case numbers follow the order of types in Storage, so reordering them there would make
    // std::get throw here.
    switch (mValue.index()) {
    case 1:
        return std::to_string(std::get<std::int64_t>(mValue));
    case 2:
        return DoubleText(std::get<double>(mValue));
    case 3:
        return QuoteSqlString(std::get<std::string>(mValue));
    case 4:
        return BlobText(std::get<Blob>(mValue));
    default:
        return "NULL";
    }
}

} // namespace Quorvane
