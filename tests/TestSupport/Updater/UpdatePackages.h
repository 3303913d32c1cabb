#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/UpdatePackage.h"

namespace Quorvane::TestSupport {

// Update packages made by the tests: any entries, any install.info.
struct PackageEntry {
    std::string name;
    std::string bytes;
    // Deflated rather than stored.
    bool compressed = false;
};

// The zip archive of `entries`, in their order.
juce::MemoryBlock MakePackage(const std::vector<PackageEntry>& entries);

// The lowercase MD5 text of `bytes`.
std::string Md5Text(const std::string& bytes);

// Bytes that do not compress, the same for one seed.
std::string PseudoRandomBytes(std::size_t count, std::uint32_t seed);

// A package like the one the updater carries: below "2.1.0/",
// "install.info" first (the version, "TIME_EST <timeText>", then every other
// entry with its digest), then the root file system of `rootfsBytes` and two
// firmware files.
std::vector<PackageEntry> StandardEntries(std::size_t rootfsBytes = 5 * 0x20000 + 0x3039,
                                          const std::string& timeText = "5 Seconds");
// The sum of the listed entries' sizes of StandardEntries.
std::uint64_t ListedTotal(const std::vector<PackageEntry>& entries);

// A package held in memory.
class MemoryUpdatePackage : public Common::UpdatePackageSource {
public:
    explicit MemoryUpdatePackage(juce::MemoryBlock bytes) : mBytes(std::move(bytes)) {}
    explicit MemoryUpdatePackage(const std::vector<PackageEntry>& entries) : mBytes(MakePackage(entries)) {}
    const void* GetData(std::size_t& size) override
    {
        size = mBytes.getSize();
        return size == 0 ? nullptr : mBytes.getData();
    }

private:
    juce::MemoryBlock mBytes;
};

} // namespace Quorvane::TestSupport
