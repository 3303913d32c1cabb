/*
 * Takes an update package from a source of bytes, reads it in place as a zip and checks its files
 * against the digests listed in its install.info. OpenPackage wraps the bytes; ReadInstallInfo
 * then finds the listing, sums the sizes of the listed files and hashes them one after another
 * with HashUpdateFile. Both report through the same ProgressUpdater, whose cancel flag can end the
 * run between chunks. A result of 0 means the package was refused, while a cancelled run may still
 * return the sum, so the flag has to be looked at as well.
 */
#include "Products/Common/Applications/Source/UpdatePackage.h"

#include "API/Client/ProgressUpdater.h"
#include "Products/Common/Applications/Source/NamedResources.h"
#include "System/InstallInfo.h"
#include "System/InstallInfoListing.h"
#include "System/Md5.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace Quorvane::Common {

namespace {

constexpr const char* kUpdateFolder = "/Updater/CurrentUpdater";
// install.info is a few lines; a longer one is not a package's.
constexpr std::int64_t kMaxInstallInfoSize = 1 << 20;

} // namespace

std::string UpdatePackageResourceName(const std::string& productName, const std::string& version)
{
    std::string name = productName + "_" + version + "_zip";
    // Only dots after the product name change: "A.B" with "1.2.3" gives "A.B_1_2_3_zip".
    std::replace(name.begin() + static_cast<std::ptrdiff_t>(productName.size()), name.end(), '.', '_');
    return name;
}

const void* EmbeddedUpdatePackage::GetData(std::size_t& size)
{
    int count = 0;
    const char* data = GetNamedResource(mResourceName.c_str(), count);
    size = data == nullptr ? 0 : static_cast<std::size_t>(count);
    return data;
}

// The stream does not copy the source's data and the archive does not own the stream, so the data
// must outlive the package. With no data, both pointers stay null.
OpenUpdatePackage OpenPackage(UpdatePackageSource& source)
{
    OpenUpdatePackage package;
    std::size_t size = 0;
    const void* data = source.GetData(size);
    if (data == nullptr || size == 0)
        return package;
    package.bytes = std::make_unique<juce::MemoryInputStream>(data, size, false);
    package.archive = std::make_unique<juce::ZipFile>(package.bytes.get(), false);
    return package;
}

// Matches on the end of the stored name, so folders in front of it do not matter; the first match
// in archive order wins, and -1 means none.
int FindPackageEntry(const juce::ZipFile& archive, const std::string& name)
{
    const juce::String suffix = juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
    for (int i = 0; i < archive.getNumEntries(); ++i) {
        if (archive.getEntry(i)->filename.endsWith(suffix))
            return i;
    }
    return -1;
}

// Drops the stored folders: "a/b/app.bin" becomes "/Updater/CurrentUpdater/app.bin". A name
// without a slash is kept whole.
std::string UpdateEntryDestination(const juce::String& storedName)
{
    return std::string(kUpdateFolder) + "/" + storedName.fromLastOccurrenceOf("/", false, false).toStdString();
}

// Spreads about two seconds over the whole chunks: 10 chunks pause 200 ms each, 200 pause 10 ms,
// and 201 give 9, which counts as no pause.
int HashPauseMs(std::uint64_t total)
{
    const std::uint64_t chunks = total / kUpdateChunkSize;
    if (chunks == 0)
        return 0;
    const std::uint64_t pause = 2000 / chunks;
    return pause < 10 ? 0 : static_cast<int>(pause);
}

// False means a short read. A cancel still returns true, with a digest of only the part read, so
// callers must check the flag before comparing it.
bool HashUpdateFile(juce::InputStream& stream, std::int64_t size, unsigned char digest[16], int pauseMs,
                    ProgressUpdater& progress)
{
    Md5 md5;
    std::vector<char> buffer(kUpdateChunkSize);
    std::int64_t remaining = size;
    while (remaining > 0 && !progress.IsCancelRequested()) {
        const int n = static_cast<int>(std::min<std::int64_t>(remaining, kUpdateChunkSize));
        if (stream.read(buffer.data(), n) != n)
            return false;
        md5.Update(buffer.data(), static_cast<std::size_t>(n));
        remaining -= n;
        progress.AddDone(static_cast<std::uint64_t>(n));
        if (pauseMs != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    md5.Final(digest);
    return true;
}

std::uint64_t ReadInstallInfo(juce::ZipFile& archive, std::string& version, std::int32_t& timeEstimateSeconds,
                              ProgressUpdater& progress, bool pause)
{
    const int infoIndex = FindPackageEntry(archive, InstallInfo::kFileName);
    if (infoIndex < 0)
        return 0;
    const juce::ZipFile::ZipEntry* infoEntry = archive.getEntry(infoIndex);
    if (infoEntry->uncompressedSize > kMaxInstallInfoSize)
        return 0;
    std::unique_ptr<juce::InputStream> infoStream(archive.createStreamForEntry(infoIndex));
    if (infoStream == nullptr)
        return 0;
    std::string text;
    while (infoStream->getTotalLength() - infoStream->getPosition() > 0) {
        char buffer[4096];
        const int n = infoStream->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const InstallInfoListing listing = InstallInfoListing::Parse(text);
    if (!listing.IsComplete())
        return 0;

    // This first pass proves that each listed file is present before progress or the outputs are
    // touched.
    std::uint64_t total = 0;
    for (const auto& entry : listing.files) {
        if (progress.IsCancelRequested())
            break;
        const int index = FindPackageEntry(archive, entry.first);
        if (index < 0)
            return 0;
        total += static_cast<std::uint64_t>(std::max<juce::int64>(archive.getEntry(index)->uncompressedSize, 0));
    }
    if (progress.IsCancelRequested())
        return total;
    if (total == 0)
        return 0;
    version = listing.version;
    timeEstimateSeconds = listing.timeEstimateSeconds;
    // The cancel flag is left as it is: a cancel made since the run began
    // must stop it.
    progress.totalBytes = total;
    progress.doneBytes = 0;

    const int pauseMs = pause ? HashPauseMs(total) : 0;
    for (const auto& [name, listed] : listing.files) {
        if (progress.IsCancelRequested())
            break;
        // Needs no check for -1, as the first pass found the same name.
        const int index = FindPackageEntry(archive, name);
        std::unique_ptr<juce::InputStream> stream(archive.createStreamForEntry(index));
        if (stream == nullptr)
            return 0;
        unsigned char digest[Md5::kDigestSize];
        if (!HashUpdateFile(*stream, archive.getEntry(index)->uncompressedSize, digest, pauseMs, progress))
            return 0;
        // Must come before the comparison: a cancelled file's partial digest would otherwise pass
        // for a mismatch and return 0.
        if (progress.IsCancelRequested())
            break;
        if (DigestText(digest) != listed)
            return 0;
    }
    return total;
}

} // namespace Quorvane::Common
