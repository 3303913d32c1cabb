/*
 * Turns the full text of an install info file into a version, a time in seconds and a map from
 * file name to digest text. Parse tests each line for the keywords first and treats what is left
 * as a file line, stopping at the first one that does not fit. Syntax and content are judged
 * separately: Parse sets wellFormed, and IsComplete then checks that the needed values are there.
 */
#include "System/InstallInfoListing.h"

#include "System/InstallInfo.h"

#include <algorithm>
#include <limits>

namespace Quorvane {

namespace {

constexpr std::size_t kVersionValueStart = 8;
constexpr std::size_t kTimeValueStart = 9;
constexpr std::size_t kShownLineLength = 60;

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string From(std::string_view line, std::size_t start)
{
    return start < line.size() ? std::string(line.substr(start)) : std::string();
}

std::int32_t Clamp32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A line as a defect text names it: quoted, control bytes as '?', cut.
std::string Shown(std::string_view line)
{
    std::string text(line.substr(0, kShownLineLength));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return "\"" + text + (line.size() > kShownLineLength ? "...\"" : "\"");
}

} // namespace

std::vector<std::string> InstallInfoListing::SplitFileLine(std::string_view line)
{
    std::vector<std::string> pieces;
    if (line.empty())
        return pieces;
    std::string piece;
    bool quoted = false;
    for (const char c : line) {
        // The quote only toggles the state and is still appended below, so "a b" in quotes stays
        // one piece with its quotes.
        if (c == '"')
            quoted = !quoted;
        if (!quoted && IsSeparator(c)) {
            pieces.push_back(std::move(piece));
            piece.clear();
            continue;
        }
        piece += c;
    }
    // The last piece has no separator after it. A line ending in a space therefore yields an extra
    // empty piece, which makes Parse reject "name digest " with three pieces.
    pieces.push_back(std::move(piece));
    return pieces;
}

std::int32_t InstallInfoListing::LeadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Capping at 2^40 on each digit keeps the next multiplication by ten within 64 bits
        // however long the number is, and still lies far above the 32-bit limit applied at the
        // end.
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 40);
    }
    return Clamp32(negative ? -value : value);
}

InstallInfoListing InstallInfoListing::Parse(std::string_view text)
{
    InstallInfoListing listing;
    int number = 0;
    for (const std::string_view line : InstallInfo::SplitLines(text)) {
        ++number;
        if (line.find("VERSION") != std::string_view::npos) {
            listing.version = From(line, kVersionValueStart);
        } else if (line.find("TIME_EST") != std::string_view::npos) {
            listing.timeText = From(line, kTimeValueStart);
            std::int64_t seconds = LeadingInteger(listing.timeText);
            // "TIME_EST 2 Minutes" gives 2 * 60 = 120. The product is formed in 64 bits and
            // clamped again, because a 32-bit reading times 60 can leave the 32-bit range.
            if (line.find("Minute") != std::string_view::npos)
                seconds *= 60;
            listing.timeEstimateSeconds = Clamp32(seconds);
        } else {
            std::vector<std::string> pieces = SplitFileLine(line);
            // An empty line gives no pieces and so ends the parse as a defect too. Only the
            // digest's length is checked, not its characters.
            if (pieces.size() != 2 || pieces[1].size() != kDigestTextLength) {
                listing.wellFormed = false;
                listing.defect = std::string(InstallInfo::kFileName) + " line " + std::to_string(number) +
                                 " is not a file line: " + Shown(line);
                return listing;
            }
            listing.files[std::move(pieces[0])] = std::move(pieces[1]);
        }
    }
    return listing;
}

bool InstallInfoListing::IsComplete() const
{
    return wellFormed && !version.empty() && !timeText.empty() && timeEstimateSeconds != 0 && !files.empty();
}

std::string DigestText(const unsigned char digest[16])
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(InstallInfoListing::kDigestTextLength, '0');
    for (std::size_t i = 0; i < 16; ++i) {
        // The high half of the byte comes first: 0x5a becomes "5a".
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return text;
}

} // namespace Quorvane
