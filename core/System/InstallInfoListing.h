#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane {

// The whole of an update package's "install.info" as the package is written:
// the version line and the time line found by substring (as InstallInfo
// finds them), and every other line a file line, "name digest".
//
// A file line is cut into pieces at every space, tab, carriage return or
// line feed; two neighbouring separators give an empty piece between them,
// an empty line gives no piece. A double quote opens a stretch up to the
// next one in which separators do not cut (the quotes stay in the piece). A
// file line is well formed when it gives exactly two pieces and the second
// is 32 characters long: the name and its MD5 digest in lowercase
// hexadecimal. The last of repeated keyword lines counts, and the last
// digest of a name listed twice.
struct InstallInfoListing {
    static constexpr std::size_t kDigestTextLength = 32;

    std::string version;
    // The time line's value from its tenth character on, and its reading
    // in seconds (the leading integer, times 60 when the line says
    // "Minute").
    std::string timeText;
    std::int32_t timeEstimateSeconds = 0;
    // Name to digest text, ordered by name (byte order).
    std::map<std::string, std::string> files;

    // False at the first file line that is not well formed; the listing
    // holds what came before it, and `defect` says which line it was.
    bool wellFormed = true;
    std::string defect;

    static InstallInfoListing Parse(std::string_view text);

    // The pieces of one file line.
    static std::vector<std::string> SplitFileLine(std::string_view line);
    // The integer at the start of `text` after white space (an optional
    // sign, then decimal digits; 0 when none), held to 32 bits.
    static std::int32_t LeadingInteger(std::string_view text);
    // What a package needs beyond well-formed lines: a version, a time text,
    // an estimate other than 0 and at least one file.
    bool IsComplete() const;
};

// The 32 lowercase hexadecimal digits of a 16-byte digest.
std::string DigestText(const unsigned char digest[16]);

} // namespace Quorvane
