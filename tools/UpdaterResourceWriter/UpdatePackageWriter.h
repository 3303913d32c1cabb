#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::UpdaterResources {

// What goes into an update package: a zip whose entries lie below a folder
// named after the version, "install.info" first, then the root file system
// and the three firmware files. install.info names the version, the time
// estimate and each file with the MD5 of its bytes, one line each, every
// line ended by a line feed.
//
// The defaults make the package the updater carries. The variants let tests
// make defective packages with the same writer.
struct UpdatePackageSpec {
    std::string version = "2.1.0";
    // The time line's value, as it follows "TIME_EST ".
    std::string timeEstimate = "5 Seconds";
    // Bytes of the root file system stand-in: several whole transfer chunks
    // of 0x20000 bytes and a part of one.
    std::uint64_t rootFileSystemBytes = 5 * 0x20000 + 0x3039;
    // A listed file whose digest is written wrong (empty: none).
    std::string wrongDigestFor;
    // A listed file left out of the archive, still listed (empty: none).
    std::string omittedEntry;
    // Digests written in upper-case hexadecimal.
    bool upperCaseDigests = false;
};

// The file names of the package's entries after the version folder, in
// archive order.
const std::vector<std::string>& UpdatePackageFileNames();

// The bytes of the entry `fileName` (not install.info) of `spec`.
std::vector<std::uint8_t> UpdatePackageEntryBytes(const UpdatePackageSpec& spec, const std::string& fileName);

// The text of install.info for `spec`.
std::string UpdatePackageInstallInfo(const UpdatePackageSpec& spec);

// Writes the package to `path`; false with `error` when it cannot.
bool WriteUpdatePackage(const UpdatePackageSpec& spec, const std::string& path, std::string& error);

} // namespace Quorvane::UpdaterResources
