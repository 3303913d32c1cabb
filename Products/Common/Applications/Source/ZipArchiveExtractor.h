#pragma once

#include "Products/Common/Applications/Source/UsbBoot/ArchiveExtractor.h"

namespace Quorvane::Common {

// The restore of the boot partition with JUCE's zip reader: each entry in
// the archive's order is written below the root (a folder entry makes the
// folder), overwriting what is there. An entry that would lead outside the
// root, or through a link inside it, is refused by the reader and fails the
// restore; so does an entry whose file comes out shorter or longer than
// the archive says (a full or failing volume).
class ZipArchiveExtractor final : public ArchiveExtractor {
public:
    bool ExtractAll(std::string_view bytes, const std::filesystem::path& root, std::string& failedEntry) override;
};

} // namespace Quorvane::Common
