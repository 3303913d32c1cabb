/*
 * Writes a fixed list of entries to disk as if unpacked from an archive, stopping at the first
 * that fails.
 */
#include "TestSupport/Updater/UsbBoot/ListedArchiveExtractor.h"

#include <fstream>

namespace Quorvane::TestSupport {

ListedArchiveExtractor::ListedArchiveExtractor(std::vector<Entry> entries, int failingEntry)
    : mEntries(std::move(entries))
    , mFailingEntry(failingEntry)
{
}

bool ListedArchiveExtractor::ExtractAll(std::string_view, const std::filesystem::path& root, std::string& failedEntry)
{
    ++mExtracts;
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        const auto& [name, bytes] = mEntries[i];
        const std::filesystem::path target = root / name;
        std::error_code error;
        // The default index of -1 matches no entry, so nothing is made to fail.
        bool written = static_cast<int>(i) != mFailingEntry;
        if (written && !name.empty() && name.back() == '/') {
            std::filesystem::create_directories(target, error);
            written = !error;
        } else if (written) {
            // Parent folders aren't created here, so a folder's entry has to come before its
            // files. Entries written before a failure stay on disk.
            std::ofstream file(target, std::ios::binary | std::ios::trunc);
            written = static_cast<bool>(file << bytes);
        }
        if (!written) {
            failedEntry = name;
            return false;
        }
    }
    return true;
}

} // namespace Quorvane::TestSupport
