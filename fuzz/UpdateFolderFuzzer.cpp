// libFuzzer target: an update folder that a peer staged, as the instrument
// checks it before an install, and the same bytes as an update package
// checked by the updater.
//
// The input's pieces (fuzz/FuzzFrames.h): the text of install.info, then
// pairs of a file name and its bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "API/Client/ProgressUpdater.h"
#include "Products/Common/Applications/Source/UpdatePackage.h"
#include "System/UpdateFolderCheck.h"
#include "fuzz/FuzzFrames.h"
#include "fuzz/FuzzScratchFolder.h"

namespace {

constexpr std::size_t kMaxFiles = 4;

class Sink : public Quorvane::ProgressUpdater {
public:
    void SetProgress(float) override {}
};

// A name that stays in the scratch folder.
std::string FileName(const std::string& piece, std::size_t index)
{
    std::string name;
    for (const char c : piece.substr(0, 40)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        name += plain ? c : '_';
    }
    if (name.empty() || name == "." || name == ".." || name == "install.info")
        name = "file" + std::to_string(index);
    return name;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> pieces = Quorvane::Fuzzing::SplitPieces(data, size, 1 + 2 * kMaxFiles);
    if (pieces.empty())
        return 0;
    const std::filesystem::path folder = Quorvane::Fuzzing::ScratchFolder() / "CurrentUpdater";
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder);

    juce::ZipFile::Builder builder;
    builder.addEntry(new juce::MemoryInputStream(pieces[0].data(), pieces[0].size(), true), 0, "1.0/install.info",
                     juce::Time());
    WriteFile(folder / "install.info", pieces[0]);
    for (std::size_t i = 1; i + 1 < pieces.size(); i += 2) {
        const std::string name = FileName(pieces[i], i);
        WriteFile(folder / name, pieces[i + 1]);
        builder.addEntry(new juce::MemoryInputStream(pieces[i + 1].data(), pieces[i + 1].size(), true),
                         (i / 2) % 2 == 0 ? 0 : 9, juce::String("1.0/") + name, juce::Time());
    }

    std::string defect;
    Quorvane::CheckUpdateFolder(folder.string(), defect);

    juce::MemoryOutputStream zip;
    builder.writeToStream(zip, nullptr);
    juce::MemoryInputStream bytes(zip.getData(), zip.getDataSize(), false);
    juce::ZipFile archive(&bytes, false);
    std::string version;
    std::int32_t seconds = 0;
    Sink sink;
    Quorvane::Common::ReadInstallInfo(archive, version, seconds, sink, false);
    return 0;
}
