// Fuzz target: the settings file and its backup as the system preferences
// read them at start. Byte 0 says which of the two files exist (bit 0 the
// file, bit 1 the backup), bytes 1 and 2 the size of the file's part (little
// endian); the rest is the backup. After the read: the file read, or the
// backup read and was copied over the file, or neither read and the message
// is untouched; a write then keeps the file that read as the backup and
// the next read takes the new file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "Engine/Preferences/PreferencesFile.h"
#include "Engine/SystemPreferences.pb.h"
#include "fuzz/FuzzScratchFolder.h"

namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Quorvane;
    if (size < 3)
        return 0;
    const bool haveFile = (data[0] & 1) != 0;
    const bool haveBackup = (data[0] & 2) != 0;
    const std::size_t fileSize = std::min<std::size_t>(size - 3, data[1] | (std::size_t{data[2]} << 8));
    const std::string_view file(reinterpret_cast<const char*>(data) + 3, fileSize);
    const std::string_view backup(reinterpret_cast<const char*>(data) + 3 + fileSize, size - 3 - fileSize);

    const std::filesystem::path folder = Fuzzing::ScratchFolder();
    const PreferencesFile preferences(folder / "Quorvane.preferences", "SystemPreferences");
    std::error_code error;
    std::filesystem::remove(preferences.GetPath(), error);
    std::filesystem::remove(preferences.GetBackupPath(), error);
    if (haveFile)
        std::ofstream(preferences.GetPath(), std::ios::binary) << file;
    if (haveBackup)
        std::ofstream(preferences.GetBackupPath(), std::ios::binary) << backup;

    ZarnProtocolMessage::SystemPreferences message;
    message.set_server_name("untouched");
    const PreferencesFile::ReadResult result = preferences.Read(message);
    switch (result) {
    case PreferencesFile::ReadResult::kMain:
        Check(haveFile);
        break;
    case PreferencesFile::ReadResult::kBackup:
        Check(haveBackup && ReadAll(preferences.GetPath()) == backup);
        break;
    case PreferencesFile::ReadResult::kNone:
        Check(message.server_name() == "untouched");
        break;
    }

    // The backup rule: a write keeps the file that reads as the backup.
    const std::string before = ReadAll(preferences.GetPath());
    message.set_server_name("written");
    Check(preferences.Write(message));
    if (result != PreferencesFile::ReadResult::kNone)
        Check(ReadAll(preferences.GetBackupPath()) == before);
    ZarnProtocolMessage::SystemPreferences again;
    Check(preferences.Read(again) == PreferencesFile::ReadResult::kMain && again.server_name() == "written");
    return 0;
}
