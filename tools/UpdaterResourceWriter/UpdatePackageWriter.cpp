/*
 * Builds an update package as a zip from a spec, generating the file contents instead of reading
 * them. One name list drives both the lines of install.info and the archive entries, which keeps
 * their order the same. Contents are generated once for the digests and again for the archive; the
 * two agree because generation depends only on the spec and the file name.
 */
#include "UpdaterResourceWriter/UpdatePackageWriter.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <juce_core/juce_core.h>

#include <cctype>

namespace Quorvane::UpdaterResources {

namespace {

// Entries carry one fixed time, so the package's bytes depend only on its
// spec.
juce::Time EntryTime()
{
    // JUCE counts months from 0, so this is 20 February; the final false reads the fields as UTC.
    return juce::Time(2019, 1, 20, 12, 0, 0, 0, false);
}

// Bytes that do not compress and are the same on every run.
std::vector<std::uint8_t> PseudoRandomBytes(std::uint64_t count, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : bytes) {
        // Unsigned arithmetic wraps at 32 bits, as the generator needs. The top byte is taken
        // because the low bits of such a generator repeat after short cycles.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::string Md5Text(const std::vector<std::uint8_t>& bytes, bool upperCase)
{
    Poco::MD5Engine md5;
    md5.update(bytes.data(), static_cast<unsigned>(bytes.size()));
    std::string text = Poco::DigestEngine::digestToHex(md5.digest());
    if (upperCase) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

const std::vector<std::string>& UpdatePackageFileNames()
{
    static const std::vector<std::string> names = {
        "rootfs.tgz",
        "Tessaloom_KeyScannerFirmware.bin",
        "Tessaloom_Panel0Firmware.bin",
        "Tessaloom_Panel1Firmware.bin",
    };
    return names;
}

std::vector<std::uint8_t> UpdatePackageEntryBytes(const UpdatePackageSpec& spec, const std::string& fileName)
{
    if (fileName == "rootfs.tgz")
        return PseudoRandomBytes(spec.rootFileSystemBytes, 0x726f6f74u);
    if (fileName == "Tessaloom_KeyScannerFirmware.bin")
        return PseudoRandomBytes(17132, 0x6b657973u);
    if (fileName == "Tessaloom_Panel0Firmware.bin")
        return PseudoRandomBytes(51640, 0x70616e30u);
    if (fileName == "Tessaloom_Panel1Firmware.bin")
        return PseudoRandomBytes(12100, 0x70616e31u);
    // An unknown name yields no bytes, so a name added to the list also needs a branch here.
    return {};
}

std::string UpdatePackageInstallInfo(const UpdatePackageSpec& spec)
{
    std::string text = "VERSION " + spec.version + "\n" + "TIME_EST " + spec.timeEstimate + "\n";
    for (const std::string& name : UpdatePackageFileNames()) {
        std::string digest = Md5Text(UpdatePackageEntryBytes(spec, name), spec.upperCaseDigests);
        // Changing just the first digit keeps the length and guarantees a mismatch: "0a..."
        // becomes "1a...", "7a..." becomes "0a...".
        if (name == spec.wrongDigestFor)
            digest = digest[0] == '0' ? "1" + digest.substr(1) : "0" + digest.substr(1);
        text += name + " " + digest + "\n";
    }
    return text;
}

bool WriteUpdatePackage(const UpdatePackageSpec& spec, const std::string& path, std::string& error)
{
    juce::ZipFile::Builder builder;
    const std::string folder = spec.version + "/";
    const std::string info = UpdatePackageInstallInfo(spec);
    builder.addEntry(new juce::MemoryInputStream(info.data(), info.size(), true), 9,
                     juce::String(folder + "install.info"), EntryTime());
    for (const std::string& name : UpdatePackageFileNames()) {
        // install.info is already built, so the skipped file stays listed there.
        if (name == spec.omittedEntry)
            continue;
        const std::vector<std::uint8_t> bytes = UpdatePackageEntryBytes(spec, name);
        // The builder reads its streams only in writeToStream, after `bytes` is gone, so the
        // stream must keep its own copy (true). Level 0 stores the data uncompressed.
        builder.addEntry(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), 0,
                         juce::String(folder + name), EntryTime());
    }
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !builder.writeToStream(out, nullptr)) {
        error = "cannot write " + path;
        return false;
    }
    out.flush();
    return true;
}

} // namespace Quorvane::UpdaterResources
