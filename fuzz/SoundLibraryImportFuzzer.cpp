// Fuzz target: a file or a folder dropped into the sound library, as the
// import reads it. Byte 0: bits 0-1 the way in (0 a buffer sent by a
// client, 1 one file, 2 a folder of files, 3 a folder of files in
// subfolders), bit 2 a dry run, bit 3 new identities, bits 4-7 the file
// kind (its extension) of the first file; the rest is the files (see
// fuzz/FuzzFrames.h), each a stored sound or anything else. The library
// lives on a scratch data root and starts afresh every few hundred inputs.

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
#include "System/FileSystem.h"
#include "fuzz/FuzzFrames.h"
#include "fuzz/FuzzScratchFolder.h"

namespace {

using namespace Quorvane;
namespace fs = std::filesystem;

constexpr int kInputsPerLibrary = 300;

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
    std::vector<std::string> files = Fuzzing::SplitPieces(data + 1, size - 1, 6);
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
        fs::path folder = drop;
        if (way == 3)
            folder /= "Sub" + std::to_string(i % 2);
        fs::create_directories(folder, error);
        const fs::path file = folder / ("Sound" + std::to_string(i) + std::string(Extension(kind + i)));
        std::ofstream(file, std::ios::binary) << files[i];
    }
    ImportOptions options;
    options.makeUnique = makeUnique;
    options.dryRun = dryRun;
    if (way == 1) {
        options.path = drop / ("Sound0" + std::string(Extension(kind)));
        library.ImportFile(options, result);
    } else {
        options.path = drop;
        library.ImportFolder(options, result);
    }
    fs::remove_all(drop, error);
    return 0;
}
