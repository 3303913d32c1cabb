#pragma once

#include <filesystem>
#include <string_view>

namespace google::protobuf {
class Message;
} // namespace google::protobuf

namespace Quorvane {

// A settings file kept with a backup copy (the same name with ".bak"
// appended), as stored files of one storage type, version 0, without
// metadata.
//
// Writing first replaces the backup with the current file (when there is a
// readable one), then replaces the file itself; each replacement is atomic
// (temporary file in the same folder, flushed, renamed), so after a power
// loss at any point the file or its backup holds a complete, readable copy.
//
// Reading tries the file, then the backup; when only the backup reads, it is
// copied back over the file. Not thread-safe for one path: one writer at a
// time.
class PreferencesFile {
public:
    enum class ReadResult {
        kMain,     // the file read
        kBackup,   // the file did not read; the backup did and was restored
        kNone,     // neither read; `message` is unchanged
    };

    PreferencesFile(std::filesystem::path path, std::string_view storageType);

    const std::filesystem::path& GetPath() const { return mPath; }
    std::filesystem::path GetBackupPath() const;

    // False when the file could not be replaced (the old file then stays).
    bool Write(const google::protobuf::Message& message) const;
    // Parses into `message` completely before reporting success; a file that
    // does not parse leaves `message` as it was.
    ReadResult Read(google::protobuf::Message& message) const;

private:
    bool ReadOne(const std::filesystem::path& path, google::protobuf::Message& message) const;

    std::filesystem::path mPath;
    std::string_view mStorageType;
};

} // namespace Quorvane
