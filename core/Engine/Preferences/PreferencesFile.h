#pragma once

#include <filesystem>
#include <functional>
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
    using Apply = std::function<void(const google::protobuf::Message& parsed)>;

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
    // Parses into a message of the prototype's type created on an arena whose
    // first block (8 KiB) lies in the reading function's frame, and hands it
    // to `apply` (on the calling thread, while the arena lives) once it
    // parsed completely. The message must not be kept after `apply` returns.
    ReadResult Read(const google::protobuf::Message& prototype, const Apply& apply) const;

private:
    bool ReadOne(const std::filesystem::path& path, google::protobuf::Message& message) const;
    bool ParseOne(const std::filesystem::path& path, const google::protobuf::Message& prototype,
                  const Apply& apply) const;

    std::filesystem::path mPath;
    std::string_view mStorageType;
};

} // namespace Quorvane
