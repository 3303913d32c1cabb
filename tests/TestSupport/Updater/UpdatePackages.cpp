/*
 * Builds update packages for the tests in memory: entries with made-up but repeatable contents, an
 * install.info that lists their digests, and the zip archive of them all. StandardEntries makes
 * the entries, MakePackage archives whatever list it gets, so a test can alter entries in between.
 */
#include "TestSupport/Updater/UpdatePackages.h"

#include "System/InstallInfoListing.h"
#include "System/Md5.h"

namespace Quorvane::TestSupport {

juce::MemoryBlock MakePackage(const std::vector<PackageEntry>& entries)
{
    juce::ZipFile::Builder builder;
    // juce::Time counts months from 0, so this is 20 February 2019. A fixed time keeps the clock
    // out of the archive.
    const juce::Time time(2019, 1, 20, 12, 0, 0, 0, false);
    for (const PackageEntry& entry : entries)
        builder.addEntry(new juce::MemoryInputStream(entry.bytes.data(), entry.bytes.size(), true),
                         entry.compressed ? 9 : 0, juce::String::fromUTF8(entry.name.c_str()), time);
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

std::string Md5Text(const std::string& bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    unsigned char digest[Md5::kDigestSize];
    md5.Final(digest);
    return DigestText(digest);
}

std::string PseudoRandomBytes(std::size_t count, std::uint32_t seed)
{
    std::string bytes(count, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
        // Wraps modulo 2^32. Seed 1 gives 1015568748, whose top eight bits, 60, are the first
        // byte.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::vector<PackageEntry> StandardEntries(std::size_t rootfsBytes, const std::string& timeText)
{
    std::vector<PackageEntry> entries = {
        {"2.1.0/rootfs.tgz", PseudoRandomBytes(rootfsBytes, 1)},
        {"2.1.0/Tessaloom_KeyScannerFirmware.bin", PseudoRandomBytes(17132, 2)},
        {"2.1.0/Tessaloom_Panel0Firmware.bin", PseudoRandomBytes(51640, 3), true},
    };
    std::string info = "VERSION 2.1.0\nTIME_EST " + timeText + "\n";
    for (const PackageEntry& entry : entries)
        info += entry.name.substr(entry.name.rfind('/') + 1) + " " + Md5Text(entry.bytes) + "\n";
    // Inserted after the loop, so install.info does not list itself.
    entries.insert(entries.begin(), PackageEntry{"2.1.0/install.info", info, true});
    return entries;
}

// With the default sizes: 667705 + 17132 + 51640 = 736477.
std::uint64_t ListedTotal(const std::vector<PackageEntry>& entries)
{
    std::uint64_t total = 0;
    for (const PackageEntry& entry : entries) {
        if (entry.name.find("install.info") == std::string::npos)
            total += entry.bytes.size();
    }
    return total;
}

} // namespace Quorvane::TestSupport
