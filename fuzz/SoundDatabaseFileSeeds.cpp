// Seeds of the sound-database file fuzzer: the database files the library
// itself writes, empty and after an import of a few stored sounds.
//
// usage: SoundDatabaseFileSeeds <folder>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Database/ImportResult.h"
#include "Database/SoundLibrary.h"
#include "System/FileSystem.h"
#include "fuzz/StoredSoundSamples.h"

namespace {

namespace fs = std::filesystem;

// A library on a fresh root, the sounds imported, closed; its database copied.
void WriteDatabase(const fs::path& root, const std::vector<std::string>& sounds, const fs::path& seed)
{
    using namespace Quorvane;
    fs::remove_all(root);
    fs::create_directories(root / "Internal");
    FileSystem::GetInstance()->SetRootPath(root.string());
    SoundLibrary* library = SoundLibrary::GetInstance();
    if (library->OpenDatabase()) {
        for (const std::string& sound : sounds) {
            SoundLibraryBase::ImportResult result;
            library->ImportFromBuffer(sound, false, false, result);
        }
    }
    SoundLibrary::DeleteInstance();
    fs::copy_file(root / "Internal" / "Database" / "quorvane.db", seed, fs::copy_options::overwrite_existing);
    fs::remove_all(root);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: SoundDatabaseFileSeeds <folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    const std::vector<std::string> sounds = Quorvane::Fuzzing::StoredSoundSamples();
    WriteDatabase(folder / "root", {}, folder / "empty.db");
    WriteDatabase(folder / "root", {sounds[0], sounds[1], sounds[2]}, folder / "sounds.db");
    return 0;
}
