#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "Engine/Preferences/PreferencesFile.h"

namespace Quorvane {

// The product settings file of a root object: "<root name>.settings" in the
// settings folder, a stored-object file whose one payload is the root
// object's message (its simple name as the storage type, version 0), kept
// with a ".bak" copy of the last good file and replaced through a temporary
// file, as the system preferences' file is (PreferencesFile).
//
// `Root` is a root object stored as one message: it names `Root::Message`
// and has Store (message) and Recall (message).
class RootObjectSettingsFile {
public:
    static constexpr const char* kExtension = ".settings";

    // "<folder>/<name>.settings".
    static std::filesystem::path GetPath(const std::string& folder, const char* rootName)
    {
        return std::filesystem::path(folder) / (std::string(rootName) + kExtension);
    }

    // Stores the root object and writes the file (the previous good file
    // becomes the backup). False when the file could not be written. The
    // caller holds the object-tree read lock.
    template <class Root>
    static bool Write(Root& root, const std::string& folder)
    {
        typename Root::Message message;
        root.Store(message);
        return MakeFile<Root>(root, folder).Write(message);
    }

    // Reads the file, or its backup when the file does not read ("Restoring
    // from backup file: " and the backup's path on standard output), and
    // recalls the root object from the message once it parsed completely.
    // When neither reads, the root object takes its default settings and
    // the answer is false. The caller holds the object-tree write lock.
    template <class Root>
    static bool Read(Root& root, const std::string& folder)
    {
        const PreferencesFile file = MakeFile<Root>(root, folder);
        const typename Root::Message& prototype = Root::Message::default_instance();
        const PreferencesFile::ReadResult result =
            file.Read(prototype, [&](const google::protobuf::Message& parsed) {
                root.Recall(static_cast<const typename Root::Message&>(parsed));
            });
        if (result == PreferencesFile::ReadResult::kNone) {
            root.RecallDefaultSettings();
            return false;
        }
        if (result == PreferencesFile::ReadResult::kBackup)
            std::printf("Restoring from backup file: %s\n", file.GetBackupPath().c_str());
        return true;
    }

private:
    template <class Root>
    static PreferencesFile MakeFile(Root& root, const std::string& folder)
    {
        static const std::string type = Root::Message::descriptor()->name();
        return PreferencesFile(GetPath(folder, root.GetName()), type);
    }
};

} // namespace Quorvane
