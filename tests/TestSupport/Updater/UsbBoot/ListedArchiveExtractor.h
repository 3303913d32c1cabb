#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Products/Common/Applications/Source/UsbBoot/ArchiveExtractor.h"

namespace Quorvane::TestSupport {

// An archive as a list of entries, for tests of the worker without JUCE's
// zip reader: each entry (a name ending with "/" is a folder) is written in
// order into the root, until the entry asked to fail. The archive's bytes
// are ignored; what was extracted is recorded.
class ListedArchiveExtractor final : public Common::ArchiveExtractor {
public:
    using Entry = std::pair<std::string, std::string>;

    explicit ListedArchiveExtractor(std::vector<Entry> entries, int failingEntry = -1);

    bool ExtractAll(std::string_view bytes, const std::filesystem::path& root, std::string& failedEntry) override;

    const std::vector<Entry>& GetEntries() const { return mEntries; }
    int GetExtractCount() const { return mExtracts; }

private:
    std::vector<Entry> mEntries;
    int mFailingEntry;
    int mExtracts = 0;
};

} // namespace Quorvane::TestSupport
