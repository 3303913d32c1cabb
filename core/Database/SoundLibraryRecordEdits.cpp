/*
 * Edits, duplicates, deletes and measures sounds, each being a database row plus a stored file
 * that carries the same object info. Tag and metadata edits run inside RunInTransaction:
 * ForEachRecord visits the rows, PendingFiles gathers the rewritten bytes, and Stage hands them to
 * the change set so that rows and files change together. A record whose file cannot be rewritten
 * is skipped and makes the result false, while a staging failure rolls the whole edit back.
 * Deletion removes files after the rows are committed. Listeners are told through AfterCommit, so
 * a rollback stays silent.
 */
#include "Database/SoundLibrary.h"

#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <system_error>

#include "Database/ChangeSet.h"
#include "Database/NameRewriteTable.h"
#include "Database/SoundDatabase.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"

#include "Poco/Exception.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using ObjectInfo = ZarnProtocolMessage::ObjectInfo;

// The rewritten stored files of one edit, by target, put in place together
// with the rows when the edit's transaction commits. A target met twice
// takes its pending bytes as the starting point.
class PendingFiles {
public:
    // The file's current bytes: pending ones, else those on disk.
    bool Load(const std::filesystem::path& path, std::string& bytes) const
    {
        const auto found = mFiles.find(path);
        if (found != mFiles.end()) {
            bytes = found->second;
            return true;
        }
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            return false;
        return StoredFile::ReadFileBytes(path, bytes);
    }
    // Later bytes replace earlier ones for the same path. A second edit must therefore start from
    // Load, or it would drop the first.
    void Set(const std::filesystem::path& path, std::string bytes) { mFiles[path] = std::move(bytes); }
    // Stages every file; false (and the change set failed) on a failure.
    bool Stage(ChangeSet& changes) const
    {
        for (const auto& [path, bytes] : mFiles)
            if (!changes.StageFile(path, bytes))
                return false;
        // Prepare comes after the last StageFile, so it covers the complete set of files.
        return changes.Prepare();
    }

private:
    std::map<std::filesystem::path, std::string> mFiles;
};

// Runs `body` inside a transaction on the database; false with an "ERROR: "
// line when the database layer throws (the transaction then rolls back).
template <class Body>
bool RunInTransaction(SoundDatabase& database, const char* operation, Body&& body)
{
    try {
        SQLiteDatabase::ScopedTransaction transaction(database);
        const bool committed = body(transaction);
        // A body that returns true can still be rolled back: a change set that has failed
        // overrides it, and the caller gets false.
        if (committed)
            transaction.commit = !transaction.GetChangeSet().HasFailed();
        return committed && transaction.commit;
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: " << operation << " failed: " << e.displayText() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << operation << " failed: " << e.what() << std::endl;
    }
    return false;
}

// Every existing row of the set, interval by interval.
template <class Visit>
void ForEachRecord(SoundDatabase& database, const SparseSet<long>& ids, Visit&& visit)
{
    // An interval's records are read completely before the first visit, so a visitor can write to
    // the same rows. The buffer is reused for the next interval; a visitor must copy what it wants
    // to keep.
    std::vector<SoundDatabase::Record> records;
    for (const auto& interval : ids.GetRanges()) {
        database.ReadRecordsInRange(interval, records);
        for (SoundDatabase::Record& record : records)
            visit(record);
    }
}

// AddTag and RemoveTag: each record's row and file header change together.
bool ChangeTags(SoundLibrary& library, SoundDatabase* database, const SparseSet<long>& ids,
                const std::vector<std::string>& tags, bool add)
{
    // The callers pass on what RequireDatabase returned, so null arrives here when there is no
    // database.
    if (database == nullptr)
        return false;
    // Kept apart from `committed`: one unreadable file makes the result false although the other
    // records were changed and committed. False therefore does not mean that nothing happened.
    bool allWritten = true;
    const bool committed = RunInTransaction(*database, add ? "adding tags" : "removing tags",
                                            [&](SQLiteDatabase::ScopedTransaction& t) {
        PendingFiles files;
        SparseSet<long> changed;
        ForEachRecord(*database, ids, [&](SoundDatabase::Record& record) {
            auto* list = record.mutable_info()->mutable_tag();
            for (const std::string& tag : tags) {
                if (add) {
                    // The list is searched again for each tag, including those just added, so
                    // passing the same tag twice adds it once.
                    bool present = false;
                    for (const std::string& entry : *list)
                        present = present || entry == tag;
                    if (!present)
                        list->Add()->assign(tag);
                    continue;
                }
                // Runs backwards because erasing shifts the later entries down. Removing B from
                // [A, B, B] erases index 2, then 1, and leaves A; going forwards would step over
                // the second B.
                for (int i = list->size() - 1; i >= 0; --i)
                    if (list->Get(i) == tag)
                        list->erase(list->begin() + i);
            }
            const std::filesystem::path path = library.FindStoredObject(SoundLibrary::GetInfoUuid(record.info()));
            std::string bytes;
            // The bytes are rewritten before the row is touched, so a failure here leaves both the
            // row and the file as they were.
            if (!files.Load(path, bytes) || !StoredFile::ReplaceObjectInfoInBytes(bytes, record.info())) {
                allWritten = false;
                return;
            }
            database->WriteRecord(record);
            files.Set(path, std::move(bytes));
            // A record counts as changed even if its tag list came out the same; its row and file
            // are rewritten too.
            changed.Add(record.id());
        });
        if (!files.Stage(t.GetChangeSet()))
            return false;
        // `changed` is captured by copy because the callback runs after this body has ended. The
        // library is held by reference and must outlive the commit.
        t.GetChangeSet().AfterCommit([&library, changed] { library.NotifySoundsChanged(changed); });
        return true;
    });
    return committed && allWritten;
}

} // namespace

// Reads the row with the first id as the example, and finds the columns in which the whole
// selection agrees. If three sounds share a name but differ in another requested column, the name
// column is returned as shared and the other is not. An empty selection, or a missing first row,
// gives false.
bool SoundLibrary::GetExampleRecord(const SparseSet<long>& ids, const ColumnSet& columns, ColumnSet& sharedColumns,
                                    Record& record)
{
    sharedColumns.clear();
    SoundDatabase* database = RequireDatabase("making an example record");
    if (database == nullptr || ids.IsEmpty())
        return false;
    try {
        if (!database->SelectRecordsWhere(Db::COLUMN_ID, ids.GetRange(0).first, record))
            return false;
        // A single sound agrees with itself, so no column needs a query.
        if (ids.Count() == 1) {
            sharedColumns = columns;
            return true;
        }
        for (const Column column : columns)
            if (database->CountDistinctValues(ids, column) <= 1)
                sharedColumns.insert(column);
        return true;
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the example record could not be read: " << e.displayText() << std::endl;
        // Columns found before the failure are dropped, so the caller never sees a partial answer.
        sharedColumns.clear();
        return false;
    }
}

bool SoundLibrary::GetStorageSize(const SparseSet<long>& ids, std::uint64_t& totalBytes)
{
    totalBytes = 0;
    SoundDatabase* database = RequireDatabase("summing storage sizes");
    if (database == nullptr)
        return false;
    try {
        std::vector<Record> records;
        for (const auto& interval : ids.GetRanges()) {
            database->ReadRecordsInRange(interval, records);
            for (const Record& record : records) {
                const std::filesystem::path path = FindStoredObject(GetInfoUuid(record.info()));
                std::error_code error;
                const std::uintmax_t size = std::filesystem::file_size(path, error);
                // One file whose size cannot be read ends the sum. `totalBytes` then holds what
                // was added so far and is no valid total.
                if (error)
                    return false;
                totalBytes += size;
            }
        }
        return true;
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the storage size could not be summed: " << e.displayText() << std::endl;
        return false;
    }
}

// Copies the given columns from `example` into each selected record, in its file and its row.
// Records whose file cannot be loaded or rewritten keep their old values in both, and the result
// is then false even though the others are committed.
bool SoundLibrary::UpdateMetadata(const SparseSet<long>& ids, const ColumnSet& columns, const Record& example)
{
    SoundDatabase* database = RequireDatabase("updating metadata");
    if (database == nullptr)
        return false;
    bool allWritten = true;
    SparseSet<long> changed;
    const bool committed = RunInTransaction(*database, "updating metadata", [&](SQLiteDatabase::ScopedTransaction& t) {
        PendingFiles files;
        ForEachRecord(*database, ids, [&](Record& record) {
            const std::filesystem::path path = FindStoredObject(GetInfoUuid(record.info()));
            std::string bytes;
            if (!files.Load(path, bytes)) {
                allWritten = false;
                return;
            }
            ObjectInfo stored;
            // The info in the file takes precedence over the row's, so details found only in the
            // file survive the rewrite. If it cannot be parsed, the row's info is used.
            if (StoredFile::ParseObjectInfo(bytes, stored))
                *record.mutable_info() = stored;
            for (const Column column : columns)
                if (const SoundDatabase::ColumnTypeHandler* handler = SoundDatabase::GetColumnTypeHandler(column))
                    handler->CopyValue(example, record);
            if (!StoredFile::ReplaceObjectInfoInBytes(bytes, record.info())) {
                allWritten = false;
                return;
            }
            // RewriteStoredName receives just the type and the bytes, so the new name must already
            // be in them; hence it follows ReplaceObjectInfoInBytes.
            if (columns.count(Db::COLUMN_NAME) != 0)
                RewriteStoredName(record.data_type(), bytes);
            files.Set(path, std::move(bytes));
            changed.Add(record.id());
        });
        std::set<std::int32_t> numbers(columns.begin(), columns.end());
        // Restricted to `changed`, so a row whose file was skipped above is not updated without
        // its file.
        database->UpdateColumns(changed, numbers, example);
        if (!files.Stage(t.GetChangeSet()))
            return false;
        const SparseSet<long> reported = changed;
        std::vector<std::pair<int, long>> pooled;
        // The rows are read again after the update, so the types match what is being committed.
        // They are collected now because the reload waits until after the commit;
        // ReloadPooledObject ignores types it does not pool.
        ForEachRecord(*database, changed, [&](Record& record) { pooled.emplace_back(record.data_type(), record.id()); });
        t.GetChangeSet().AfterCommit([this, reported, pooled] {
            NotifySoundsChanged(reported);
            for (const auto& [dataType, rowId] : pooled)
                ReloadPooledObject(dataType, rowId);
        });
        return true;
    });
    return committed && allWritten;
}

bool SoundLibrary::AddTag(const SparseSet<long>& ids, const std::vector<std::string>& tags)
{
    return ChangeTags(*this, RequireDatabase("adding tags"), ids, tags, true);
}

bool SoundLibrary::RemoveTag(const SparseSet<long>& ids, const std::vector<std::string>& tags)
{
    return ChangeTags(*this, RequireDatabase("removing tags"), ids, tags, false);
}

bool SoundLibrary::DeleteSound(const SparseSet<long>& ids)
{
    SoundDatabase* database = RequireDatabase("deleting sounds");
    if (database == nullptr)
        return false;
    std::vector<Uuid> uuids;
    const bool committed = RunInTransaction(*database, "deleting sounds", [&](SQLiteDatabase::ScopedTransaction& t) {
        // The UUIDs lead to the stored files and are looked up by row id, so they must be fetched
        // before the rows are deleted.
        database->GetUuidsForIds(ids, uuids);
        database->DeleteRows(ids);
        t.GetChangeSet().AfterCommit([this, ids] { NotifySoundsRemoved(ids); });
        return true;
    });
    if (!committed)
        return false;
    // The rows are gone: a file left behind by a crash here only takes room.
    for (const Uuid& uuid : uuids) {
        const std::filesystem::path path = FindStoredObject(uuid);
        std::error_code error;
        // A file that is already missing is no error: the aim was to have it gone.
        if (!std::filesystem::is_regular_file(path, error))
            continue;
        std::filesystem::remove(path, error);
        if (error) {
            std::cerr << "ERROR: the stored file " << path.string() << " could not be deleted: " << error.message()
                      << std::endl;
            // The first file that cannot be deleted ends the loop, and files after it stay. The
            // rows were removed and reported before this point, so false does not mean that the
            // sounds still exist.
            return false;
        }
    }
    FileSystem::GetInstance()->Synchronize();
    return true;
}

bool SoundLibrary::DeleteAllSoundsForType(const DataTypeList& dataTypes)
{
    // If no row matches, DeleteSound is called with an empty set.
    SparseSet<long> ids;
    if (!GetIdsMatchingDataTypes(dataTypes, ids))
        return false;
    return DeleteSound(ids);
}

// Copies each source into a new row and file with a UUID of its own. resultIds and resultUuids run
// parallel to sourceIds, holding 0 and a default UUID where no copy was made. For sources {7, 0,
// 9}, where 7 becomes row 21 and 9 does not exist, resultIds is {21, 0, 0} and failedIds is {9}.
// Single failures do not end the call, which still returns true.
bool SoundLibrary::DuplicateSound(const std::vector<long>& sourceIds, bool rename, bool clearWriteProtect,
                                  std::vector<long>& resultIds, std::vector<Uuid>& resultUuids,
                                  std::vector<long>& failedIds)
{
    resultIds.clear();
    resultUuids.clear();
    failedIds.clear();
    SoundDatabase* database = RequireDatabase("duplicating sounds");
    if (database == nullptr)
        return false;
    // Gathered in locals and handed over after the commit, so a rolled-back call leaves the output
    // lists empty instead of naming rows that do not exist.
    std::vector<long> ids;
    std::vector<Uuid> uuids;
    std::vector<long> failed;
    ids.reserve(sourceIds.size());
    uuids.reserve(sourceIds.size());
    const bool committed = RunInTransaction(*database, "duplicating sounds", [&](SQLiteDatabase::ScopedTransaction& t) {
        SparseSet<long> added;
        for (const long sourceId : sourceIds) {
            long newId = 0;
            Uuid newUuid;
            bool sourceFailed = false;
            Record record;
            std::string bytes;
            if (sourceId == 0) {
                // Passed over.
            } else if (!database->SelectRecordsWhere(Db::COLUMN_ID, sourceId, record)) {
                sourceFailed = true;
            } else {
                const std::filesystem::path source = FindStoredObject(GetInfoUuid(record.info()));
                std::error_code error;
                if (!std::filesystem::is_regular_file(source, error) || !StoredFile::ReadFileBytes(source, bytes)) {
                    sourceFailed = true;
                } else {
                    ObjectInfo& info = *record.mutable_info();
                    // Name, write protection and UUID are settled before the info goes into the
                    // bytes and the row, so both receive the same values.
                    if (rename)
                        MakeNameUnique(record.data_type(), info);
                    if (clearWriteProtect)
                        info.set_write_protected(false);
                    const Uuid uuid = CreateUuid();
                    info.set_uuid(uuid.ToBuffer());
                    // The copy is made in memory and staged only once its row
                    // exists: a failed copy leaves no file.
                    if (!StoredFile::ReplaceObjectInfoInBytes(bytes, info)) {
                        sourceFailed = true;
                    } else {
                        // Clears the source's id, so that the record is written as a new row and
                        // not over the source.
                        record.set_id(0);
                        const long rowId = static_cast<long>(database->WriteRecordGetRowId(record));
                        if (rowId == 0) {
                            sourceFailed = true;
                        } else if (!t.GetChangeSet().StageFile(FindStoredObject(uuid), bytes)) {
                            // The row has already been written at this point, so the whole
                            // duplication is rolled back; recording one failure would leave a row
                            // without its file.
                            return false;
                        } else {
                            newId = rowId;
                            newUuid = uuid;
                        }
                    }
                }
            }
            // Reached once for each source, copied or not, which keeps the result positions
            // aligned.
            ids.push_back(newId);
            uuids.push_back(newUuid);
            if (sourceFailed)
                failed.push_back(sourceId);
            if (newId != 0)
                added.Add(newId);
        }
        if (!t.GetChangeSet().Prepare())
            return false;
        t.GetChangeSet().AfterCommit([this, added] { NotifySoundsAdded(added); });
        return true;
    });
    if (!committed)
        return false;
    resultIds = std::move(ids);
    resultUuids = std::move(uuids);
    failedIds = std::move(failed);
    return true;
}

} // namespace Quorvane
