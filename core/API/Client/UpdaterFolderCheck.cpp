// The check of an unpacked update folder against its "install.info".

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "API/Client/ProgressUpdater.h"
#include "API/Client/RemoteFileSystem.h"
#include "Poco/File.h"
#include "Poco/Path.h"

namespace Quorvane {

namespace {

// The lines of the text, ended by a line feed or a carriage return (a CR LF
// pair ends one line).
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
            open = true;
        }
    }
    // Adds a last line that has no line end, but no empty line after a final one: "a\r\nb" gives
    // "a" and "b", and "a\n" gives just "a". Blank lines in between are kept as empty strings.
    if (open)
        lines.push_back(line);
    return lines;
}

std::string Trimmed(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    // The cast is needed because std::isspace is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// A file line split at single spaces, empty pieces dropped, pieces trimmed.
std::vector<std::string> PiecesOf(const std::string& line)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        const std::string piece =
            Trimmed(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
        // Consecutive spaces produce empty pieces, dropped here, so "a  b" gives "a" and "b". A
        // tab does not separate: "a\tb" remains one piece.
        if (!piece.empty())
            pieces.push_back(piece);
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    return pieces;
}

// The integer from the text's start: white space skipped, an optional sign,
// then decimal digits (0 when there are none).
std::int32_t LeadingInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Pins the value one above INT32_MAX, so that any number of digits fits the 64-bit sum and
        // the negative limit is still reachable: "99999999999" ends as 2147483647 and
        // "-99999999999" as -2147483648.
        if (value > INT32_MAX)
            value = static_cast<std::int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::string HexOf(const unsigned char digest[16])
{
    std::string text;
    // Two digits and the terminating null that snprintf writes.
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

} // namespace

// Works in three stages: read the list, add up the file sizes, then hash each file. The result is
// the total size in bytes, with 0 kept for failure.
std::uint64_t ValidateUpdaterFiles(const std::string& folder, std::string& version, std::int32_t& timeEstimate,
                                   ProgressUpdater& progress)
{
    const Poco::Path root(folder);
    std::ifstream in(Poco::Path(root, "install.info").toString(), std::ios::binary);
    if (!in)
        return 0;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::string versionText;
    std::string timeText;
    std::int32_t estimate = 0;
    std::map<std::string, std::string> digests;
    for (const std::string& line : LinesOf(text)) {
        if (line.find("VERSION") != std::string::npos) {
            // The value is cut at a fixed place, past the seven letters and one separator, so
            // "VERSION 1.2.0" gives "1.2.0". TIME_EST is a letter longer and is cut at 9:
            // "TIME_EST 90" gives 90.
            versionText = line.size() > 8 ? line.substr(8) : std::string();
        } else if (line.find("TIME_EST") != std::string::npos) {
            timeText = line.size() > 9 ? line.substr(9) : std::string();
            estimate = LeadingInteger(timeText);
        } else {
            const std::vector<std::string> pieces = PiecesOf(line);
            // Every other line must be a name and a digest of 32 characters. A blank line, or a
            // name containing a space, therefore fails the whole check.
            if (pieces.size() != 2 || pieces[1].size() != 32)
                return 0;
            // A name listed twice keeps its last digest and is counted and hashed once.
            digests[pieces[0]] = pieces[1];
        }
    }
    // An estimate without leading digits reads as 0 and is refused here too.
    if (versionText.empty() || timeText.empty() || estimate == 0 || digests.empty())
        return 0;

    std::uint64_t total = 0;
    for (const auto& [name, digest] : digests) {
        if (progress.IsCancelRequested())
            break;
        try {
            const Poco::File file(Poco::Path(root, name));
            if (!file.exists() || !file.isFile())
                return 0;
            total += static_cast<std::uint64_t>(file.getSize());
        } catch (const std::exception&) {
            return 0;
        }
    }
    if (total == 0)
        return 0;
    // Set only once the list and the sizes have passed, so earlier failures leave the caller's
    // values alone. A failure while hashing comes later and returns 0 with both already changed.
    version = versionText;
    timeEstimate = estimate;
    progress.cancelRequested.store(false, std::memory_order_release);
    progress.totalBytes.store(total, std::memory_order_relaxed);
    progress.doneBytes.store(0, std::memory_order_relaxed);

    // About two seconds over the whole check, however fast the digests; no
    // pause for a folder of less than one chunk.
    const std::uint64_t chunks = total / RemoteFileSystem::kChunkSize;
    // For 50 chunks the pause is 40 ms and for 200 it is 10 ms; 201 chunks give 9, which the next
    // test turns into no pause at all.
    int pause = chunks == 0 ? 0 : static_cast<int>(2000 / chunks);
    if (pause < 10)
        pause = 0;
    for (const auto& [name, digest] : digests) {
        if (progress.IsCancelRequested())
            break;
        unsigned char computed[16];
        if (!RemoteFileSystem::HashLocalFile(Poco::Path(root, name).toString(), computed, &progress, pause))
            return 0;
        // Asked again before comparing, so that a cancel during the hashing ends the loop and is
        // not taken for a wrong digest.
        if (progress.IsCancelRequested())
            break;
        // The comparison is exact and HexOf writes lower case, so the listed digests must be in
        // lower case as well.
        if (HexOf(computed) != digest)
            return 0;
    }
    return total;
}

} // namespace Quorvane
