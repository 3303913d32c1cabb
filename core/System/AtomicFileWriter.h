#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace Quorvane {

// Replaces a file so that a crash or power loss leaves either the old or the
// new content, never a mixture: the bytes go to a uniquely named temporary
// file in the target's own folder (created exclusively, never following a
// link), are flushed to the device, and the temporary file is renamed over
// the target; the folder is then flushed too. Returns false on any failure
// (the target is then untouched and the temporary file removed).
//
// The streamed form, whose files are written piece by piece, flushed once
// as a set and renamed into place only when a database transaction has
// committed, is StagedFileSet.
class AtomicFileWriter {
public:
    // Replacing a regular file keeps its permission bits (0777 part; the
    // set-id and sticky bits are not carried over). A new file, or one that
    // replaces anything else (a link is replaced, not followed), gets 0666
    // less the process umask.
    static bool Write(const std::filesystem::path& target, std::string_view bytes);

    // The new file gets exactly `mode` (permission bits, e.g. the old file's
    // 0755 of a script).
    static bool Write(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

    // The pieces the writers share. WriteAll writes every byte to an open
    // descriptor (retrying after signals); false on an error.
    static bool WriteAll(int descriptor, std::string_view bytes);
    // Flushes a folder's entries (renames, new files) to the device; an
    // empty path is the current folder. Errors are ignored: the folder may
    // not allow it, and the files in it were flushed already.
    static void SyncFolder(const std::filesystem::path& folder);
    // The permission bits a file replacing `target` keeps: a regular file's
    // 0777 part; nothing (the umasked default) for anything else.
    static bool GetReplacedMode(const std::filesystem::path& target, mode_t& mode);
};

} // namespace Quorvane
