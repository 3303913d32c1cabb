// Seeds of the preferences-file fuzzer, written by the preferences file
// itself: a file alone, a file with its backup, a damaged file with a good
// backup, a backup alone, and nothing.
//
// usage: PreferencesFileSeeds <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Engine/Preferences/PreferencesFile.h"
#include "Engine/SystemPreferences.pb.h"

namespace {

// A file that cannot be opened comes back as an empty string, with no error raised.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lays out one input as the fuzzer takes it apart: the selector (bit 0 file, bit 1 backup), the
// file's size, the file, then the backup, which needs no size because it is the remainder.
void Put(const std::filesystem::path& path, int which, const std::string& file, const std::string& backup)
{
    std::string input;
    input.push_back(static_cast<char>(which));
    // Low byte first: a 300-byte file gives 0x2C, 0x01. Two bytes hold sizes up to 65535.
    input.push_back(static_cast<char>(file.size() & 0xFF));
    input.push_back(static_cast<char>((file.size() >> 8) & 0xFF));
    std::ofstream(path, std::ios::binary) << input << file << backup;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Quorvane;
    if (argc != 2) {
        std::fprintf(stderr, "usage: PreferencesFileSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::filesystem::path scratch = folder / "scratch";
    std::filesystem::create_directories(scratch);
    const PreferencesFile file(scratch / "Quorvane.preferences", "SystemPreferences");
    ZarnProtocolMessage::SystemPreferences preferences;
    preferences.set_server_name("First");
    file.Write(preferences);
    // The second write makes the first file the backup, so the pair differs: "Second" in the file,
    // "First" in the backup.
    preferences.set_server_name("Second");
    file.Write(preferences);
    const std::string current = ReadAll(file.GetPath());
    const std::string backup = ReadAll(file.GetBackupPath());
    // Both files are in memory by now; removing the folder leaves only seeds beside it.
    std::filesystem::remove_all(scratch);

    Put(folder / "file", 1, current, "");
    Put(folder / "both", 3, current, backup);
    // Put takes the size from the halved string, so the backup still starts where the fuzzer looks
    // for it.
    Put(folder / "damaged", 3, current.substr(0, current.size() / 2), backup);
    Put(folder / "backup", 2, "", backup);
    Put(folder / "none", 0, "", "");
    return 0;
}
