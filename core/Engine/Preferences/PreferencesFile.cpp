/*
 * Reads and writes one protobuf message as a file with a backup beside it. Both directions rest on
 * ParseOne, which checks the stored file's type and parses it before anything is handed on. Write
 * uses it to decide whether the current file deserves to become the backup, and Read uses it first
 * on the file and then on the backup.
 */
#include "Engine/Preferences/PreferencesFile.h"

#include <cstdio>
#include <string>
#include <system_error>

#include <google/protobuf/message.h>

#include "Storage/ArenaMessageReader.h"
#include "Storage/StoredFile.h"
#include "System/AtomicFileWriter.h"

namespace Quorvane {

// The storage type is kept as a view, so the text behind it must outlive this object; a string
// literal does.
PreferencesFile::PreferencesFile(std::filesystem::path path, std::string_view storageType)
    : mPath(std::move(path)), mStorageType(storageType)
{
}

std::filesystem::path PreferencesFile::GetBackupPath() const
{
    std::filesystem::path backup = mPath;
    // Appends to the file name itself, without a path separator: "prefs" becomes "prefs.bak" in
    // the same folder.
    backup += ".bak";
    return backup;
}

bool PreferencesFile::ReadOne(const std::filesystem::path& path, google::protobuf::Message& message) const
{
    return ParseOne(path, message, [&](const google::protobuf::Message& parsed) { message.CopyFrom(parsed); });
}

bool PreferencesFile::ParseOne(const std::filesystem::path& path, const google::protobuf::Message& prototype,
                               const Apply& apply) const
{
    // Parsed on an arena whose first block lies in the reader's frame;
    // `apply` sees the message only once the whole file has parsed.
    return StoredFile::Read(path, StoredFile::Expected{mStorageType, 0},
                            [&](std::string_view bytes) {
                                return ArenaMessageReader::Read(prototype, bytes,
                                                                [&](const google::protobuf::Message& parsed) {
                                                                    // An empty function is allowed and turns the call
                                                                    // into a pure test of whether the file reads.
                                                                    if (apply)
                                                                        apply(parsed);
                                                                    return true;
                                                                });
                            },
                            nullptr);
}

bool PreferencesFile::Write(const google::protobuf::Message& message) const
{
    std::error_code error;
    // The error is not examined here, because a missing folder shows up as a failed write further
    // down.
    std::filesystem::create_directories(mPath.parent_path(), error);

    // Keep the last good copy as the backup. A current file that does not
    // read is not copied, so a damaged file never replaces a good backup.
    std::string current;
    // The message serves only as the prototype for its type and keeps its contents. The bytes are
    // then read again unparsed, so the backup is an exact copy of the file.
    if (std::filesystem::exists(mPath, error) && ParseOne(mPath, message, {}) &&
        StoredFile::ReadFileBytes(mPath, current)) {
        // A failed backup is logged but does not stop the new settings from being written.
        if (!AtomicFileWriter::Write(GetBackupPath(), current))
            std::fprintf(stderr, "ERROR: PreferencesFile: cannot write the backup %s\n", GetBackupPath().c_str());
    }

    std::string bytes;
    if (!StoredFile::Serialize(bytes, mStorageType, 0, message, nullptr)) {
        std::fprintf(stderr, "ERROR: PreferencesFile: cannot serialise %s\n", mPath.c_str());
        return false;
    }
    if (!AtomicFileWriter::Write(mPath, bytes)) {
        std::fprintf(stderr, "ERROR: PreferencesFile: cannot write %s\n", mPath.c_str());
        return false;
    }
    return true;
}

PreferencesFile::ReadResult PreferencesFile::Read(google::protobuf::Message& message) const
{
    return Read(message, [&](const google::protobuf::Message& parsed) { message.CopyFrom(parsed); });
}

PreferencesFile::ReadResult PreferencesFile::Read(const google::protobuf::Message& prototype, const Apply& apply) const
{
    // At most one of the two files reaches `apply`, since a file that fails to parse never gets
    // that far.
    if (ParseOne(mPath, prototype, apply))
        return ReadResult::kMain;
    if (!ParseOne(GetBackupPath(), prototype, apply))
        return ReadResult::kNone;
    std::string backup;
    // The backup's values are already applied at this point, so a failed restore is only logged
    // and the result stays kBackup.
    if (!StoredFile::ReadFileBytes(GetBackupPath(), backup) || !AtomicFileWriter::Write(mPath, backup))
        std::fprintf(stderr, "ERROR: PreferencesFile: cannot restore %s from its backup\n", mPath.c_str());
    return ReadResult::kBackup;
}

} // namespace Quorvane
