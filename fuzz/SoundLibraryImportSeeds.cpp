// Seeds of the sound-library import fuzzer: stored sounds sent as a buffer,
// dropped as one file, as a folder and as a folder with subfolders.
//
// usage: SoundLibraryImportSeeds <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Storage/SoundFileKinds.h"
#include "fuzz/FuzzFrames.h"
#include "fuzz/StoredSoundSamples.h"

namespace {

// The selector bits 4-7 of a file kind (its data type).
unsigned char KindBits(int dataType)
{
    return static_cast<unsigned char>((dataType & 0x0F) << 4);
}

void Put(const std::filesystem::path& path, unsigned char selector, const std::vector<std::string>& files)
{
    std::string input(1, static_cast<char>(selector));
    for (const std::string& file : files)
        Quorvane::Fuzzing::AppendPiece(input, file);
    std::ofstream(path, std::ios::binary) << input;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: SoundLibraryImportSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<std::string> sounds = Quorvane::Fuzzing::StoredSoundSamples();
    Put(folder / "buffer-program", 0, {sounds[0]});
    Put(folder / "buffer-list-dry", 4, {sounds[2]});
    Put(folder / "file-program", 1 | KindBits(4), {sounds[0]});
    Put(folder / "file-unique", 1 | 8 | KindBits(4), {sounds[0]});
    // Kinds 4 and 5 in turn: program, performance.
    Put(folder / "folder", 2 | KindBits(4), {sounds[0], sounds[1]});
    Put(folder / "folder-tree", 3 | KindBits(4), {sounds[0], sounds[1], sounds[0], sounds[1]});
    Put(folder / "metadata", 1 | KindBits(0), {sounds[3]});
    Put(folder / "garbage", 2 | KindBits(4), {"Zarn", std::string(40, '\x01')});
    return 0;
}
