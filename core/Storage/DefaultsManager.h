#pragma once

// Default settings of the storable object types: for each storage type name,
// the bytes of one stored-object file that new or reset objects read.
//
// Files live below the file system's data root in "Internal/Defaults/User"
// (written by users, installed by imports) and "Internal/Defaults/Factory"
// (delivered with the instrument), named after the type with the extension
// "defaults" ("Performance.defaults"). The user file of a type wins over the
// factory file. Files with another extension (backups such as
// "Performance.defaults.bak") or without one are ignored.
//
// Threads: no lock of its own; callers hold the object-tree lock (object
// operations, RPC methods) or run the engine start. Only the creation of the
// instance is thread-safe.

#include "System/DeletedAtShutdown.h"

#include <map>
#include <string>
#include <string_view>

namespace Quorvane {

class Object;

class DefaultsManager : public DeletedAtShutdown {
public:
    static constexpr const char* kUserFolder = "User";
    static constexpr const char* kFactoryFolder = "Factory";
    static constexpr std::string_view kExtension = "defaults";

    // The process-wide manager, created on first use and deleted in the
    // shutdown order.
    static DefaultsManager* GetInstance();

    // Scans the user folder, then the factory folder, sub-folders included,
    // and loads every defaults file whose type has none yet; a folder that
    // cannot be read (missing) is passed over quietly. Always true.
    bool LoadAll();

    // Reads the whole file at `path` and holds it under `key`, replacing what
    // was held. False (and nothing changed) when it cannot be read.
    bool LoadFile(const std::string& key, const std::string& path);
    // Lets go of what is held under `key`: objects of that type then have
    // no defaults until a file is loaded for it again.
    void Forget(const std::string& key);

    // Copies a defaults file into the user folder (or the factory folder),
    // keeping its name and replacing a file of that name atomically, and
    // loads it. False, with nothing copied, for a file name that is not
    // "<type>.defaults" or a file that cannot be read. A file that cannot be
    // written into the folder raises std::filesystem::filesystem_error.
    bool Install(const std::string& path, bool toUserFolder);

    // The object operations, keyed by the object's storage type name.
    bool HasDefaultSettings(Object& object) const;
    // Writes the object as the user defaults of its type and holds the new
    // bytes at once. A failed write changes nothing held.
    bool WriteAsDefaults(Object& object);
    // Reads the object from the held defaults of its type.
    bool RecallDefaultSettings(Object& object);

    // The bytes held for a type, or null.
    const std::string* GetDefaults(const std::string& type) const;

    // The key of a defaults file name: the text before the last "." when the
    // text after it is exactly "defaults", else empty (not a defaults file).
    static std::string GetKeyOfFileName(std::string_view fileName);

private:
    DefaultsManager() = default;
    ~DefaultsManager() override;

    void Scan(const std::string& folder, int depth);

    std::map<std::string, std::string> mDefaults;
};

} // namespace Quorvane
