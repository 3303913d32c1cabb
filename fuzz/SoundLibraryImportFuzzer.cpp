// Fuzz target: a file or a folder dropped into the sound library, as the
// import reads it. Byte 0: bits 0-1 the way in (0 a buffer sent by a
// client, 1 one file, 2 a folder of files, 3 a folder of files in
// subfolders), bit 2 a dry run, bit 3 new identities, bits 4-7 the file
// kind (its extension) of the first file; the rest is the files (see
// fuzz/FuzzFrames.h), at most six, each a stored sound or anything else,
// and then, when present, a seventh piece that names them: its byte i names
// file i (see FileName), so that sample-bank indexes, maker collections and
// defaults files are dropped too; the empty files of such an input are left
// out (they only fill the six places). The library lives on a scratch data
// root, with the PCM files of the seeds' sample banks in its collection
// folder, and starts afresh every few hundred inputs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Database/ImportOptions.h"
#include "Database/ImportResult.h"
#include "Database/SoundLibrary.h"
#include "Storage/SoundFileKinds.h"
#include "Storage/Uuid.h"
#include "System/FileSystem.h"
#include "fuzz/FuzzFrames.h"
#include "fuzz/FuzzScratchFolder.h"
#include "fuzz/SeedSampleBanks.h"

namespace {

using namespace Quorvane;
namespace fs = std::filesystem;

constexpr int kInputsPerLibrary = 300;
constexpr std::size_t kMaxFiles = 6;

SoundLibrary& OpenLibrary()
{
    static int inputs = 0;
    if (inputs++ % kInputsPerLibrary == 0) {
        SoundLibrary::DeleteInstance();
        std::error_code error;
        fs::remove_all(Fuzzing::ScratchFolder() / "root", error);
        fs::create_directories(Fuzzing::ScratchFolder() / "root" / "Internal", error);
        fs::create_directories(Fuzzing::ScratchFolder() / "root" / "External", error);
        FileSystem::GetInstance()->SetRootPath((Fuzzing::ScratchFolder() / "root").string());
        for (const auto& [owner, number] : Fuzzing::SeedSampleBankKeys()) {
            std::string writeError;
            if (!QuorvaneTools::WriteBank((Fuzzing::ScratchFolder() / "root").string(),
                                          Fuzzing::SeedSampleBank(owner, number), QuorvaneTools::Damage::None,
                                          nullptr, &writeError))
                std::abort();
        }
        if (!SoundLibrary::GetInstance()->OpenDatabase())
            std::abort();
    }
    return *SoundLibrary::GetInstance();
}

std::string_view Extension(std::size_t kind)
{
    const auto kinds = GetSoundFileKinds();
    return kinds[kind % kinds.size()].extension;
}

// The maker's identifier of a sample-bank item as its file name.
std::string MakerName(std::uint8_t owner, std::uint8_t bank, std::uint8_t item, std::uint32_t position)
{
    Uuid::Bytes bytes{'Z', 'a', 'r', 'n', owner, 0, 0, 0, 0, item, bank, 0};
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(position >> (8 * i));
    return Uuid(bytes).ToString();
}

// File i's name. Without a name byte, and for bits 0-1 of it 0: "Sound<i>"
// with the extension of the kind `kind + i`. 1: a sample-bank index (the
// maker's identifier, item kind 1; bits 2-3 the owner, bits 4-7 the bank
// number). 2: a maker collection (position FFFFFFFF; bits 2-3 the kind,
// bits 4-7 the bank). 3: a defaults file, "<storage type name>.defaults"
// for the kind of bits 2-7 (".defaults" alone for the unknown kind).
std::string FileName(std::size_t i, std::size_t kind, const std::string* names)
{
    const int name = names != nullptr && i < names->size() ? static_cast<std::uint8_t>((*names)[i]) : 0;
    const auto high = static_cast<std::uint8_t>(name >> 4);
    switch (name & 3) {
    case 1: {
        static constexpr std::uint8_t kOwners[] = {0, 1, 2, 255};
        return MakerName(kOwners[(name >> 2) & 3], high, 1, 0xFFFFFFFFu);
    }
    case 2:
        return MakerName(static_cast<std::uint8_t>((name >> 2) & 3), high, 7, 0xFFFFFFFFu);
    case 3: {
        const auto kinds = GetSoundFileKinds();
        return std::string(kinds[static_cast<std::size_t>(name >> 2) % kinds.size()].storageTypeNames[0]) +
               ".defaults";
    }
    default:
        return "Sound" + std::to_string(i) + std::string(Extension(kind + i));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    SoundLibrary& library = OpenLibrary();
    const int way = data[0] & 3;
    const bool dryRun = (data[0] & 4) != 0;
    const bool makeUnique = (data[0] & 8) != 0;
    const std::size_t kind = data[0] >> 4;
    std::vector<std::string> files = Fuzzing::SplitPieces(data + 1, size - 1, kMaxFiles + 1);
    std::string names;
    const bool named = files.size() > kMaxFiles;
    if (named) {
        names = std::move(files.back());
        files.pop_back();
    }
    if (files.empty())
        files.emplace_back();

    SoundLibraryBase::ImportResult result;
    if (way == 0) {
        library.ImportFromBuffer(files.front(), makeUnique, dryRun, result);
        return 0;
    }
    const fs::path drop = Fuzzing::ScratchFolder() / "root" / "External" / "Drop";
    std::error_code error;
    fs::remove_all(drop, error);
    fs::create_directories(drop, error);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (named && files[i].empty())
            continue;
        fs::path folder = drop;
        if (way == 3)
            folder /= "Sub" + std::to_string(i % 2);
        fs::create_directories(folder, error);
        std::ofstream(folder / FileName(i, kind, named ? &names : nullptr), std::ios::binary) << files[i];
    }
    ImportOptions options;
    options.makeUnique = makeUnique;
    options.dryRun = dryRun;
    if (way == 1) {
        options.path = drop / FileName(0, kind, named ? &names : nullptr);
        library.ImportFile(options, result);
    } else {
        options.path = drop;
        library.ImportFolder(options, result);
    }
    fs::remove_all(drop, error);
    return 0;
}
