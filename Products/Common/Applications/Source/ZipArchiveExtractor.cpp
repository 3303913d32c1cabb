/*
 * Unpacks a zip archive held in memory below a folder, checking each file's size after writing it.
 * It stops at the first entry that fails and names it; entries already written stay.
 */
#include "Products/Common/Applications/Source/ZipArchiveExtractor.h"

#include <juce_core/juce_core.h>

namespace Quorvane::Common {

bool ZipArchiveExtractor::ExtractAll(std::string_view bytes, const std::filesystem::path& root,
                                     std::string& failedEntry)
{
    failedEntry.clear();
    // The stream reads the caller's bytes without copying them, so they must stay valid until the
    // return.
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    juce::ZipFile archive(stream);
    // With no entries the result is false and failedEntry stays empty.
    if (archive.getNumEntries() == 0)
        return false;
    const juce::File folder(juce::String::fromUTF8(root.c_str()));
    for (int i = 0; i < archive.getNumEntries(); ++i) {
        const juce::ZipFile::ZipEntry* entry = archive.getEntry(i);
        const juce::Result result =
            archive.uncompressEntry(i, folder, juce::ZipFile::OverwriteFiles::yes, juce::ZipFile::FollowSymlinks::no);
        bool written = result.wasOk();
        const juce::String& name = entry->filename;
        // Folders and links have no file size to compare.
        if (written && name.isNotEmpty() && !name.endsWithChar('/') && !entry->isSymbolicLink) {
            const juce::File file = folder.getChildFile(name);
            written = file.existsAsFile() && file.getSize() == entry->uncompressedSize;
        }
        if (!written) {
            failedEntry = name.toStdString();
            return false;
        }
    }
    return true;
}

} // namespace Quorvane::Common
