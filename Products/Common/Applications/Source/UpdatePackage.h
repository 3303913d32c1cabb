#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Quorvane {
class ProgressUpdater;
}

namespace Quorvane::Common {

// The update package: one zip archive whose "install.info" names the
// version it installs, an estimate of the installation time and every file
// of the update with its MD5 digest. The package is checked against its
// install.info before anything is sent, and every entry is written to the
// instrument's update folder under its name after the last "/".

// Entries are read, digested and written in chunks of this many bytes.
constexpr int kUpdateChunkSize = 0x20000;

// The name of the package among the embedded resources: the product name,
// "_", the version with "." as "_", then "_zip" ("tessaloom_2_1_0_zip").
std::string UpdatePackageResourceName(const std::string& productName, const std::string& version);

// Where the package's bytes come from. The program reads the embedded one;
// tests hand the update other packages.
class UpdatePackageSource {
public:
    virtual ~UpdatePackageSource() = default;
    // The package's bytes, which stay valid as long as the source; null
    // with size 0 when there is none.
    virtual const void* GetData(std::size_t& size) = 0;
};

// The package compiled into the program under its resource name.
class EmbeddedUpdatePackage : public UpdatePackageSource {
public:
    explicit EmbeddedUpdatePackage(std::string resourceName) : mResourceName(std::move(resourceName)) {}
    const void* GetData(std::size_t& size) override;

private:
    std::string mResourceName;
};

// An open package: the archive over a stream that reads the bytes in place.
struct OpenUpdatePackage {
    std::unique_ptr<juce::MemoryInputStream> bytes;
    std::unique_ptr<juce::ZipFile> archive;
    int CountEntries() const { return archive == nullptr ? 0 : archive->getNumEntries(); }
};
OpenUpdatePackage OpenPackage(UpdatePackageSource& source);

// The first entry, in archive order, whose stored name ends with `name`
// (case-sensitive); -1 when none does.
int FindPackageEntry(const juce::ZipFile& archive, const std::string& name);

// The destination of an entry on the instrument: the update folder, "/",
// and the stored name after its last "/".
std::string UpdateEntryDestination(const juce::String& storedName);

// The pause after each digested chunk: 2000 ms divided by the number of
// whole chunks of the total; 0 when that is under 10 ms or the total holds
// no whole chunk.
int HashPauseMs(std::uint64_t total);

// Checks the package against its install.info and digests every listed
// entry. The total uncompressed size of the listed entries, 0 when the
// package is not valid; also the total when `progress` asked to cancel (its
// caller looks at the flag). `version` and `timeEstimateSeconds` are written
// once the listed entries are found. The digests report through `progress`
// and pause after each chunk unless `pause` is false.
std::uint64_t ReadInstallInfo(juce::ZipFile& archive, std::string& version, std::int32_t& timeEstimateSeconds,
                              ProgressUpdater& progress, bool pause = true);

// The MD5 digest of `size` bytes of `stream`, read in chunks, each added to
// the sink's done count and followed by `pauseMs`. True with the digest;
// true also when the sink asked to cancel (the digest of what was read);
// false at a short read.
bool HashUpdateFile(juce::InputStream& stream, std::int64_t size, unsigned char digest[16], int pauseMs,
                    ProgressUpdater& progress);

} // namespace Quorvane::Common
