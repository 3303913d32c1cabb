#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Database/ImportOptions.h"
#include "Database/ImportResult.h"
#include "Database/PreparedRecordStatements.h"
#include "Database/SoundLibrary.h"
#include "Database/SparseSet.h"

namespace Quorvane {

class ChangeSet;

// Hashes a UUID for the per-call tables below: a folder's files are looked
// up once each, where a tree would compare many keys.
struct ImportUuidHash {
    std::size_t operator()(const Uuid& uuid) const
    {
        const Uuid::Bytes& bytes = uuid.GetBytes();
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::memcpy(&high, bytes.data(), sizeof high);
        std::memcpy(&low, bytes.data() + sizeof high, sizeof low);
        std::uint64_t mixed = high * 0x9E3779B97F4A7C15ull ^ low;
        mixed ^= mixed >> 33;
        mixed *= 0xFF51AFD7ED558CCDull;
        mixed ^= mixed >> 33;
        return static_cast<std::size_t>(mixed);
    }
};

// The state of one import call (ImportFile, ImportFolder, ImportFromBuffer,
// RebuildDatabase, RegisterSampleBank).
struct ImportContext {
    ImportContext(const ImportOptions& importOptions, SoundLibraryBase::ImportResult& importResult)
        : options(importOptions), result(importResult)
    {
    }

    const ImportOptions& options;
    SoundLibraryBase::ImportResult& result;
    SparseSet<long> addedIds;
    SparseSet<long> changedIds;
    // The imported folder; skipped and reported paths are relative to it.
    // Empty when no folder is imported.
    std::filesystem::path root;
    // The reference digest of each UUID met in this call; no value when the
    // reference could not be read (it then equals no file).
    std::unordered_map<Uuid, std::optional<SoundLibrary::Digest>, ImportUuidHash> digestByUuid;
    // The position in result.importedRecords of each UUID's entry.
    std::unordered_map<Uuid, std::size_t, ImportUuidHash> recordIndexByUuid;
    // The change set of the call's transaction: files are staged in it and
    // put in place after the commit. Null in a dry run.
    ChangeSet* changes = nullptr;

    // A stored file the call replaces: a copy of `source`, or `bytes`.
    struct PendingFile {
        std::filesystem::path source;
        std::string bytes;
        bool hasBytes = false;
    };
    // The files the call puts in place, by target: a later file of the same
    // target replaces an earlier one, so the last file of a UUID is the one
    // stored. Staged together when the call ends (SoundLibrary's
    // StagePendingFiles). Keyed by the target's path text: one comparison
    // of texts per step, where paths compare name by name.
    std::map<std::string, PendingFile> pendingFiles;
    // Sources moved into the library: removed once the call committed.
    std::vector<std::filesystem::path> movedSources;
    // Pooled objects (row id to data type) loaded again once the call
    // committed, one reload per row.
    std::map<long, int> reloads;

    // The record statements of the call, compiled on the first record and
    // run for every file after it.
    std::unique_ptr<PreparedRecordStatements> recordStatements;

    PreparedRecordStatements& GetRecordStatements(SoundDatabase& database)
    {
        if (!recordStatements)
            recordStatements = std::make_unique<PreparedRecordStatements>(database);
        return *recordStatements;
    }

    void SetPendingCopy(const std::filesystem::path& target, const std::filesystem::path& source)
    {
        pendingFiles[target.native()] = PendingFile{source, {}, false};
    }
    void SetPendingBytes(const std::filesystem::path& target, std::string bytes)
    {
        pendingFiles[target.native()] = PendingFile{{}, std::move(bytes), true};
    }
    // The bytes `target` will have when the call commits: what is pending
    // for it, else the file now there. False when they cannot be read.
    bool ReadPendingOrStored(const std::filesystem::path& target, std::string& bytes) const;
};

// The path of `path` relative to `root`, component by component ("/" and a
// trailing "/" of the root make no difference); the path itself when it does
// not lie below the root or the root is empty.
std::string MakeReportPath(const std::filesystem::path& root, std::string_view path);

} // namespace Quorvane
