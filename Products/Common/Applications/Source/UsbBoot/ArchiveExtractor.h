#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Quorvane::Common {

// Writes the entries of a zip archive into a folder: the restore of the boot
// partition. The program's form reads the archive with JUCE's zip reader.
class ArchiveExtractor {
public:
    virtual ~ArchiveExtractor() = default;

    // Extracts every entry of the archive `bytes` in the archive's order into
    // `root`, folder entries included, overwriting files there, and never
    // writes outside `root`. Stops at the first entry that fails and returns
    // false with its name in `failedEntry` (empty when the archive itself
    // cannot be read).
    virtual bool ExtractAll(std::string_view bytes, const std::filesystem::path& root, std::string& failedEntry) = 0;
};

} // namespace Quorvane::Common
