/*
 * Brings sounds into the library from files, folders or buffers, and updates metadata of records
 * already there. Each public call opens one transaction with a change set, fills an ImportContext
 * and lets the per-file steps write rows while only noting the files they need. StagePendingFiles
 * and Prepare must both succeed before the commit flag is set; reloads, removals and notifications
 * wait until after the commit. A dry run leaves the context's change set null and only fills the
 * result. The context carries the state shared between files: ids, digests, pending files and
 * report indexes.
 */
#include "Database/SoundLibrary.h"

#include <exception>
#include <iostream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Database/ChangeSet.h"
#include "Database/ImportContext.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundList.pb.h"
#include "Database/UuidText.h"
#include "Engine/Context/Context.h"
#include "Storage/DefaultsManager.h"
#include "Storage/FileInfo.pb.h"
#include "System/Md5.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/SoundFileKinds.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"

#include "Poco/Exception.h"

#include <sys/stat.h>

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Records of these two types are handled without a stored file: ImportRecord compares no digest
// for them, and UpdateObjectInfoRecord changes only the row.
constexpr int kDataTypeSample = 1;
constexpr int kDataTypeMultiSample = 2;

std::unique_ptr<GlobalProgressItem> MakeFolderProgress(const std::filesystem::path& folder, std::int64_t total)
{
    if (Context::sContext == nullptr)
        return nullptr;
    const std::string text = "Importing Files In \"" + folder.filename().string() + "\"";
    return std::make_unique<GlobalProgressItem>(text.c_str(), total);
}

// Regular files below the folder on every level; 0 when it cannot be read.
std::int64_t CountFiles(const std::filesystem::path& folder)
{
    std::int64_t count = 0;
    std::error_code error;
    // Folders without read permission are passed over, so they do not end the count.
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::error_code status;
        if (it->is_regular_file(status))
            ++count;
    }
    return count;
}

bool ReadRecordByUuid(SoundDatabase& database, const Uuid& uuid, SoundDatabase::Record& record)
{
    // The UUID column is searched by base64 text, so the key has to be converted first.
    return database.SelectRecordsWhereText(Db::COLUMN_UUID, UuidToBase64Text(uuid), record);
}

bool IsSampleOrMultiSample(int dataType)
{
    return dataType == kDataTypeSample || dataType == kDataTypeMultiSample;
}

// The bytes of a stored file with its trailing ObjectInfo replaced; false
// when the file does not read or carries no trailing ObjectInfo.
bool ReadWithObjectInfo(const std::filesystem::path& path, const ZarnProtocolMessage::ObjectInfo& info,
                        std::string& bytes)
{
    return StoredFile::ReadFileBytes(path, bytes) && StoredFile::ReplaceObjectInfoInBytes(bytes, info);
}

// Must give the same digest as ComputeFileDigest for the same bytes, because ImportRecord compares
// results of the two with each other.
SoundLibrary::Digest DigestOfBytes(const std::string& bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    unsigned char result[Md5::kDigestSize];
    md5.Final(result);
    SoundLibrary::Digest digest{};
    std::copy(std::begin(result), std::end(result), digest.begin());
    return digest;
}

// Runs an import step, turning database exceptions into a failure.
template <typename Step>
bool RunImportStep(const char* what, Step step)
{
    // Poco::Exception derives from std::exception, so it is caught first to keep its fuller text.
    // The step's local objects, its transaction among them, are destroyed before false is
    // returned.
    try {
        return step();
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: " << what << " failed: " << e.displayText() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << what << " failed: " << e.what() << std::endl;
    }
    return false;
}

} // namespace

// ----- Paths of requests. -----

bool SoundLibrary::ResolveRequestPath(const std::filesystem::path& path, std::filesystem::path& resolved)
{
    std::string text;
    if (path.empty() || !FileSystem::GetInstance()->ResolvePath(path.string(), text)) {
        std::cerr << "ERROR: the path " << path.string() << " is outside the file system's roots" << std::endl;
        return false;
    }
    // Set on success only; a refused path leaves the caller's variable as it was.
    resolved = text;
    return true;
}

void SoundLibrary::NotifyAfterCommit(ChangeSet& changes, const ImportContext& context)
{
    if (context.addedIds.IsEmpty() && context.changedIds.IsEmpty())
        return;
    // The id sets are copied into the callback, which therefore does not depend on the context
    // still existing when the commit is done.
    changes.AfterCommit([this, added = context.addedIds, changed = context.changedIds] {
        NotifySoundsAddedAndChanged(added, changed);
    });
}

// ----- The interface forms. -----

bool SoundLibrary::ImportFolder(const std::string& folderPath, bool makeUnique, bool dryRun, ImportResult& result)
{
    ImportOptions options;
    options.path = folderPath;
    options.makeUnique = makeUnique;
    options.dryRun = dryRun;
    return ImportFolder(options, result);
}

bool SoundLibrary::ImportFile(const std::string& filePath, bool makeUnique, bool dryRun, ImportResult& result)
{
    ImportOptions options;
    options.path = filePath;
    options.makeUnique = makeUnique;
    options.dryRun = dryRun;
    return ImportFile(options, result);
}

bool SoundLibrary::ImportFromBuffer(const std::string& buffer, bool makeUnique, bool dryRun, ImportResult& result)
{
    ImportOptions options;
    options.makeUnique = makeUnique;
    options.dryRun = dryRun;
    // The single buffer goes through the list form as a list of one, so both follow the same
    // rules.
    return ImportFromBuffer(std::vector<std::string>{buffer}, options, result);
}

long SoundLibrary::UpdateObjectInfo(const ZarnProtocolMessage::ObjectInfo& info)
{
    SparseSet<long> ids;
    if (!UpdateObjectInfo(std::vector<ZarnProtocolMessage::ObjectInfo>{info}, ids) || ids.IsEmpty())
        return 0;
    // One info gives at most one id, so the set's first boundary is that id. 0 stands for failure.
    return ids.GetBoundaries().front();
}

// ----- Files and folders. -----

bool SoundLibrary::ImportFile(const ImportOptions& options, ImportResult& result)
{
    SoundDatabase* database = RequireDatabase("importing a file");
    std::filesystem::path file;
    if (database == nullptr || !ResolveRequestPath(options.path, file))
        return false;
    // Checked after resolving, so that a path leading into the library's own files by a link is
    // refused too.
    if (IsInInternalRoot(file)) {
        std::cerr << "ERROR: " << file.string() << " lies in the internal root and cannot be imported" << std::endl;
        return false;
    }
    ImportContext context(options, result);
    bool ok = RunImportStep("importing a file", [&] {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        ChangeSet& changes = transaction.GetChangeSet();
        // The null change set is how the later steps recognize a dry run, so it is set in all
        // other cases.
        if (!options.dryRun)
            context.changes = &changes;
        const TransferMode mode = options.moveFiles ? TransferMode::Move : TransferMode::Copy;
        bool imported = ImportOneFile(file, context, mode);
        if (imported)
            result.numFilesImported = 1;
        if (imported && !options.dryRun) {
            // All pending files are staged and prepared before the commit flag can become true, so
            // the rows are not committed when a file could not be written.
            imported = StagePendingFiles(context) && changes.Prepare();
            NotifyAfterCommit(changes, context);
        }
        // A dry run goes through the same steps and returns their outcome, but does not commit.
        transaction.commit = imported && !options.dryRun;
        return imported;
    });
    // Runs once the transaction has ended, and after a failed import too.
    SynchronizeWithProgress();
    return ok;
}

bool SoundLibrary::ImportFolder(const ImportOptions& options, ImportResult& result)
{
    SoundDatabase* database = RequireDatabase("importing a folder");
    std::filesystem::path folder;
    if (database == nullptr || !ResolveRequestPath(options.path, folder))
        return false;
    // Only the folder form can be allowed into the internal root, through its option; ImportFile
    // refuses it in every case.
    if (!options.allowInternalFolder && IsInInternalRoot(folder)) {
        std::cerr << "ERROR: " << folder.string() << " lies in the internal root and cannot be imported" << std::endl;
        return false;
    }
    ImportContext context(options, result);
    // MakeReportPath uses this root for the file names that go into the result.
    context.root = folder;
    // Entries left by an earlier import must not be applied when this one commits.
    mPendingSampleBanks.clear();
    const bool ok = RunImportStep("importing a folder", [&] {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        ChangeSet& changes = transaction.GetChangeSet();
        if (!options.dryRun)
            context.changes = &changes;
        const TransferMode mode = options.moveFiles ? TransferMode::Move : TransferMode::Copy;
        bool imported = ImportFolderTree(folder, context, mode);
        if (imported && !options.dryRun) {
            imported = StagePendingFiles(context) && changes.Prepare();
            // Preload settings are changed only once the banks' files are in place. The list is
            // moved out first, so the member is already empty while SetCollectionPreload runs.
            changes.AfterCommit([this] {
                const std::vector<PendingSampleBank> banks = std::move(mPendingSampleBanks);
                mPendingSampleBanks.clear();
                for (const PendingSampleBank& bank : banks)
                    SetCollectionPreload(Uuid::FromBuffer(bank.uuidBytes), bank.preload);
            });
            NotifyAfterCommit(changes, context);
        }
        transaction.commit = imported && !options.dryRun;
        return imported;
    });
    SynchronizeWithProgress();
    return ok;
}

// Imports the files of one level and then calls itself for each subfolder with the same context,
// so that counts, digests and pending files run through the whole tree. False means that this
// folder could not be listed or that the change set has failed; a single bad file is only reported
// as skipped.
bool SoundLibrary::ImportFolderTree(const std::filesystem::path& folder, ImportContext& context, TransferMode mode)
{
    const std::int64_t total = CountFiles(folder);
    std::unique_ptr<GlobalProgressItem> progress = MakeFolderProgress(folder, total);
    // The names are collected before anything is imported, so a folder whose listing breaks off
    // fails before one of its files is taken.
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path path = it->path();
        // Leaves out hidden entries, among them the "."-prefixed temporary files that exports and
        // direct transfers use.
        if (path.filename().string().starts_with("."))
            continue;
        std::error_code status;
        if (it->is_directory(status))
            folders.push_back(path);
        else if (it->is_regular_file(status))
            files.push_back(path);
    }
    if (error) {
        std::cerr << "ERROR: the folder " << folder.string() << " could not be read: " << error.message() << std::endl;
        return false;
    }
    // Tells a broken change set, which ends the import, from a file that merely could not be used.
    // A dry run has no change set and never counts as failed.
    const auto failed = [&context] { return context.changes != nullptr && context.changes->HasFailed(); };
    for (const std::filesystem::path& file : files) {
        if (ImportOneFile(file, context, mode))
            ++context.result.numFilesImported;
        else
            context.result.skippedFiles.push_back(MakeReportPath(context.root, file.native()));
        // A failed staging fails the whole transaction: nothing more to do.
        if (failed())
            return false;
        if (progress)
            progress->AddProgress(1);
    }
    // This level's progress item ends here, since each subfolder makes its own.
    progress.reset();
    for (const std::filesystem::path& subfolder : folders) {
        if (!ImportFolderTree(subfolder, context, mode)) {
            // Without a failed change set, false only means that the subfolder could not be
            // listed: it is reported and the next one is tried.
            if (failed())
                return false;
            context.result.skippedFiles.push_back(MakeReportPath(context.root, subfolder.native()));
        }
    }
    return true;
}

// Decides by file name first and by content second. Names that give a maker UUID may be sample
// banks or collection files, ".defaults" files are set aside for later, and the rest is sorted by
// the storage type in its header. Exceptions become false here, so one broken file does not end a
// folder import.
bool SoundLibrary::ImportOneFile(const std::filesystem::path& file, ImportContext& context, TransferMode mode)
{
    return RunImportStep("importing a file", [&] {
        // One status for the kind and the size below.
        struct stat fileStatus {};
        // stat follows links, so a link to a regular file is accepted.
        if (::stat(file.c_str(), &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode))
            return false;
        const ImportOptions& options = context.options;
        ImportResult& result = context.result;
        const Uuid uuid = UuidFromFileName(file);
        if (IsMakerUuid(uuid)) {
            const Uuid::Bytes& bytes = uuid.GetBytes();
            // Byte 9 equal to 1 marks a sample bank. It is counted before the dry run leaves, so
            // that a dry run reports it too.
            if (bytes[9] == 1) {
                ++result.numPcmBankFilesImported;
                if (options.dryRun)
                    return true;
                bool preload = options.preloadSampleBanks;
                CollectionEntry entry;
                // A collection that is already set to preload stays so when its bank is imported
                // again, even if the options do not ask for it.
                if (!preload && GetCollection(uuid, entry))
                    preload = entry.preload;
                if (!ImportSampleBankFile(file, context))
                    return false;
                if (!TransferFile(mode, FindStoredObject(uuid), file, context))
                    return false;
                // Noted last, after the record and the transfer have succeeded, for ImportFolder
                // to apply after the commit.
                mPendingSampleBanks.push_back({uuid.ToBuffer(), preload});
                return true;
            }
            // All four last bytes must be FF. The cache file UUID that RegisterCollection builds
            // has FE in byte 12, so it does not match.
            if (bytes[12] == 0xFF && bytes[13] == 0xFF && bytes[14] == 0xFF && bytes[15] == 0xFF) {
                ++result.numPcmBankFilesImported;
                if (options.dryRun)
                    return true;
                if (!ImportCollectionFile(file, uuid, context))
                    return false;
                return TransferFile(mode, FindStoredObject(uuid), file, context);
            }
        }
        if (file.extension() == ".defaults" && !file.stem().empty()) {
            if (options.dryRun)
                return true;
            // Checked now, installed once the import committed.
            std::string bytes;
            // A file whose name gives no key, or that does not read, is refused now, while it can
            // still be reported as skipped.
            if (DefaultsManager::GetKeyOfFileName(file.filename().string()).empty() ||
                !StoredFile::ReadFileBytes(file, bytes))
                return false;
            // The dry run has returned above, so the change set is there. The callback handles its
            // own exceptions because the import is already committed when it runs.
            context.changes->AfterCommit([file] {
                try {
                    if (!DefaultsManager::GetInstance()->Install(file.string(), true))
                        std::cerr << "ERROR: the defaults file " << file.string() << " could not be installed"
                                  << std::endl;
                } catch (const std::exception& e) {
                    std::cerr << "ERROR: the defaults file " << file.string() << " could not be installed: "
                              << e.what() << std::endl;
                }
            });
            return true;
        }
        // A small file is read once: its header, metadata, digest and staged
        // copy all come from these bytes.
        std::string contents;
        const auto size = static_cast<std::uintmax_t>(fileStatus.st_size);
        // If the file is too large or this read fails, inMemory is false and the steps below read
        // from disk; they recognize this by a null contents pointer.
        const bool inMemory = size <= kInMemoryFileSize && StoredFile::ReadFileBytes(file, size, contents);
        std::string type;
        if (inMemory ? !ReadStorageTypeNameOfBuffer(contents, &type) : !StoredFile::ReadStorageTypeName(file, type))
            return false;
        if (type == "SoundList")
            return ImportSoundListFile(file, context, mode, inMemory ? &contents : nullptr);
        // Such a file holds metadata alone and changes an existing record; no sound is stored for
        // it.
        if (type == StoredFile::kObjectInfoType)
            return ImportObjectInfoFile(file, context);
        if (type == "PCM")
            ++result.numPcmBankFilesImported;
        return ImportObjectFile(file, type, context, mode, inMemory ? &contents : nullptr);
    });
}

// Reads the object's info, settles its UUID, writes the record and then notes the file for
// staging. `contents` is null for files that are read from disk; otherwise its bytes may be taken,
// so the caller must not use them afterwards.
bool SoundLibrary::ImportObjectFile(const std::filesystem::path& file, const std::string& typeName,
                                    ImportContext& context, TransferMode mode, std::string* contents)
{
    Record record;
    if (contents != nullptr ? !StoredFile::ParseObjectInfo(*contents, *record.mutable_info())
                            : !StoredFile::ReadObjectInfo(file, *record.mutable_info()))
        return false;
    bool changedUuid = false;
    const int dataType = GetDataTypeForStorageTypeName(typeName);
    // May give the object a new UUID in the record's info. changedUuid then tells that the file's
    // own info no longer fits and has to be rewritten.
    const Uuid uuid = AssignImportIdentity(static_cast<DataType>(dataType), *record.mutable_info(),
                                           context.options.makeUnique, changedUuid);
    Digest digest{};
    if (contents != nullptr) {
        // Taken from the incoming bytes, before any new identity is written into them.
        digest = DigestOfBytes(*contents);
    } else if (!ComputeFileDigest(file, digest)) {
        std::cerr << "ERROR: " << file.string() << " could not be read" << std::endl;
        return false;
    }
    const bool transfer = mode != TransferMode::None && !context.options.dryRun;
    // A new identity is written into the stored copy: checked before any row
    // is written, so that the file cannot fail after its record.
    std::string rewritten;
    if (transfer && changedUuid) {
        if (contents != nullptr)
            rewritten = *contents;
        if (contents != nullptr ? !StoredFile::ReplaceObjectInfoInBytes(rewritten, record.info())
                                : !ReadWithObjectInfo(file, record.info(), rewritten))
            return false;
    }
    const bool accepted = ImportRecord(typeName, file.string(), record, context, &digest);
    // A record that was not accepted, such as an older version of a write-protected one, still
    // counts as handled, but its file must not replace the stored one.
    if (!accepted || !transfer)
        return true;
    const std::filesystem::path destination = FindStoredObject(uuid);
    if (changedUuid) {
        // The record's info as written (its file name included).
        if (contents != nullptr)
            rewritten = *contents;
        if (contents != nullptr ? !StoredFile::ReplaceObjectInfoInBytes(rewritten, record.info())
                                : !ReadWithObjectInfo(file, record.info(), rewritten))
            return false;
        context.SetPendingBytes(destination, std::move(rewritten));
        if (mode == TransferMode::Move)
            context.movedSources.push_back(file);
    } else if (contents != nullptr) {
        // The bytes read are staged as they are: taken, not copied.
        context.SetPendingBytes(destination, std::move(*contents));
        if (mode == TransferMode::Move)
            context.movedSources.push_back(file);
    } else if (!TransferFile(mode, destination, file, context)) {
        return false;
    }
    // Keyed by row id, so an object that arrives twice in one import is reloaded once.
    context.reloads[static_cast<long>(record.id())] = dataType;
    return true;
}

// Writes one record and keeps the result's counts right when several files carry the same UUID. On
// return the record holds its data type and row id, which the callers need. False means that the
// file must not be stored: the UUID is null, the type is unsupported, or a newer write-protected
// record exists.
bool SoundLibrary::ImportRecord(const std::string& typeName, const std::string& filePath, Record& record,
                                ImportContext& context, const Digest* digest)
{
    Uuid uuid;
    UuidFromBuffer(record.info().uuid(), uuid);
    if (uuid.IsNull())
        return false;
    const int dataType = GetDataTypeForStorageTypeName(typeName);
    // Type 0 has no row in the database. "PCM" is accepted all the same, so that its file is still
    // transferred.
    if (dataType == 0)
        return typeName == "PCM";
    ImportResult& result = context.result;
    record.set_data_type(static_cast<Db::DataType>(dataType));
    // The file's name: what follows its last separator (path::filename).
    record.mutable_info()->set_original_file_path(filePath.substr(filePath.rfind('/') + 1));
    // Buffers come without a path and are reported with an empty name.
    const std::string reportName = filePath.empty() ? std::string() : MakeReportPath(context.root, filePath);

    // The prepared statements belong to the context, so a folder import can use them again for
    // each file.
    PreparedRecordStatements& statements = context.GetRecordStatements(*mDatabase);
    Record existing;
    const bool found = statements.SelectRecordByUuid(uuid, existing);
    const std::int64_t existingId = found ? existing.id() : 0;
    // Write protection holds only against older data. A protected record modified at 200 refuses
    // an import from 100, but one from 200 or later is written.
    if (found && existing.info().write_protected() &&
        existing.info().last_modified_unix_time() > record.info().last_modified_unix_time()) {
        ImportedRecordInfo info;
        info.uuid = uuid;
        info.rowId = existingId;
        // The refusal is still reported, with the record's row id and no file difference.
        info.files = {reportName};
        info.fileDifference = {false};
        info.name = record.info().name();
        info.alreadyExisted = true;
        result.importedRecords.push_back(std::move(info));
        return false;
    }
    // Id 0 asks for a new row, another id for overwriting that row. In a dry run nothing is
    // written, so a new record keeps 0.
    record.set_id(existingId);
    if (!context.options.dryRun)
        statements.WriteRecordGetRowId(record);
    const bool existed = existingId != 0;
    bool changed = existed;
    const long id = static_cast<long>(record.id());

    // Without a digest to compare, an existing sample or multisample counts as updated each time.
    if (IsSampleOrMultiSample(dataType)) {
        if (existed) {
            ++result.numRecordsUpdated;
            context.changedIds.Add(id);
        } else {
            ++result.numRecordsImported;
            context.addedIds.Add(id);
        }
        return true;
    }
    if (digest != nullptr) {
        // The first file with a UUID fixes what later ones are compared with: the stored file's
        // digest for an existing record, or the first file's own digest for a new one. Pending
        // files are staged only at the end, so the stored file is still the old one here.
        auto reference = context.digestByUuid.find(uuid);
        if (reference == context.digestByUuid.end()) {
            std::optional<Digest> value = *digest;
            if (existed) {
                // A stored file that cannot be read equals no file.
                Digest stored{};
                value.reset();
                if (ComputeFileDigest(FindStoredObject(uuid), stored))
                    value = stored;
            }
            reference = context.digestByUuid.emplace(uuid, value).first;
        }
        // No reference digest means that the stored file could not be read, so the incoming file
        // counts as a change.
        changed = !reference->second.has_value() || *reference->second != *digest;
    }
    ImportedRecordInfo* entry = nullptr;
    const auto index = context.recordIndexByUuid.find(uuid);
    // The remembered index is used only if it is in range and the entry there really has this
    // UUID; otherwise a new entry is made.
    if (index != context.recordIndexByUuid.end() && index->second < result.importedRecords.size() &&
        result.importedRecords[index->second].uuid == uuid)
        entry = &result.importedRecords[index->second];
    if (entry == nullptr) {
        context.recordIndexByUuid[uuid] = result.importedRecords.size();
        ImportedRecordInfo info;
        info.uuid = uuid;
        info.rowId = record.id();
        info.files = {reportName};
        info.fileDifference = {changed};
        info.name = record.info().name();
        info.hasVariation = changed;
        info.isUpdated = changed;
        info.alreadyExisted = existed;
        result.importedRecords.push_back(std::move(info));
        // An existing record whose file is identical is listed in the result but raises neither
        // count.
        if (!existed) {
            ++result.numRecordsImported;
            context.addedIds.Add(id);
        } else if (changed) {
            ++result.numRecordsUpdated;
            context.changedIds.Add(id);
        }
        return true;
    }
    entry->files.push_back(reportName);
    entry->fileDifference.push_back(changed);
    // isUpdated follows the latest file, while hasVariation stays true once one file differed. The
    // old value is kept to correct the count below.
    const bool wasUpdated = entry->isUpdated;
    entry->hasVariation = entry->hasVariation || changed;
    entry->isUpdated = changed;
    if (!existed) {
        ++result.numRecordsImported;
        context.addedIds.Add(id);
    } else if (changed && !wasUpdated) {
        ++result.numRecordsUpdated;
        context.changedIds.Add(id);
    } else if (!changed && wasUpdated) {
        // The last file decides. If the stored file is A and the import brings B and then A, B
        // raises the count to 1 and this takes it back to 0, since the library ends up with A
        // again.
        --result.numRecordsUpdated;
        // The end of the range is exclusive, so this removes the one id.
        context.changedIds.RemoveRange(id, id + 1);
    }
    return true;
}

bool SoundLibrary::ImportSoundListFile(const std::filesystem::path& file, ImportContext& context, TransferMode mode,
                                       std::string* contents)
{
    ZarnProtocolMessage::SoundList list;
    // Parsed only as a test: a list that cannot be read as a SoundList must not get a record or a
    // stored copy.
    if (!ReadMessageFromFile(file, list, "SoundList", 0, nullptr))
        return false;
    // Sound lists are copied even when a move was asked for.
    return ImportObjectFile(file, "SoundList", context, mode == TransferMode::None ? mode : TransferMode::Copy,
                            contents);
}

bool SoundLibrary::ImportObjectInfoFile(const std::filesystem::path& file, ImportContext& context)
{
    std::string bytes;
    ZarnProtocolMessage::FileInfo header;
    // The header is parsed first because the check below needs the payload version it names.
    if (!StoredFile::ReadFileBytes(file, bytes) || !StoredFile::ParseHeader(bytes, header) ||
        header.payload_info_size() < 1)
        return false;
    ZarnProtocolMessage::ObjectInfo info;
    // The expected version comes from the file's own header, so no fixed version is asked for.
    const StoredFile::Expected expected{StoredFile::kObjectInfoType, header.payload_info(0).version()};
    if (!StoredFile::Parse(bytes, expected, [&info](std::string_view object) {
            return info.ParseFromArray(object.data(), static_cast<int>(object.size()));
        }, nullptr))
        return false;
    Uuid uuid;
    if (!UuidFromBuffer(info.uuid(), uuid) || uuid.IsNull())
        return false;
    // Counted before the record is looked up; a dry run therefore counts a readable file even if
    // the library has no such object.
    ++context.result.numObjectInfosUpdated;
    if (context.options.dryRun)
        return true;
    SparseSet<long> ids;
    if (!UpdateObjectInfoRecord(info, ids, context))
        return false;
    // Passed on to the import's changed ids, so that the notification after the commit covers
    // them.
    ids.ForEachId([&context](long id) { context.changedIds.Add(id); });
    return true;
}

// ----- Buffers. -----

bool SoundLibrary::ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options,
                                    ImportResult& result)
{
    // An empty list succeeds without needing a database.
    if (buffers.empty())
        return true;
    SoundDatabase* database = RequireDatabase("importing buffers");
    if (database == nullptr)
        return false;
    ImportContext context(options, result);
    return RunImportStep("importing buffers", [&] {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        ChangeSet& changes = transaction.GetChangeSet();
        if (!options.dryRun)
            context.changes = &changes;
        bool ok = true;
        for (const std::string& buffer : buffers) {
            // All or nothing: the first buffer that fails ends the call and nothing is committed,
            // unlike a folder import, which skips bad files.
            if (!ImportBuffer(buffer, context)) {
                ok = false;
                break;
            }
        }
        if (ok && !options.dryRun) {
            ok = StagePendingFiles(context) && changes.Prepare();
            NotifyAfterCommit(changes, context);
        }
        transaction.commit = ok && !options.dryRun;
        return ok;
    });
}

// Follows ImportObjectFile for bytes that have no file behind them: there is no source to copy or
// remove, so the stored file always comes from pending bytes.
bool SoundLibrary::ImportBuffer(const std::string& buffer, ImportContext& context)
{
    std::string type;
    Record record;
    if (!ReadStorageTypeNameOfBuffer(buffer, &type) || !StoredFile::ParseObjectInfo(buffer, *record.mutable_info()))
        return false;
    bool changedUuid = false;
    const Uuid uuid = AssignImportIdentity(static_cast<DataType>(GetDataTypeForStorageTypeName(type)),
                                           *record.mutable_info(), context.options.makeUnique, changedUuid);
    const Digest digest = DigestOfBytes(buffer);
    std::string rewritten;
    if (changedUuid && !context.options.dryRun) {
        // A trial before the row is written: bytes that cannot take the new info are refused while
        // the database is still unchanged.
        rewritten = buffer;
        if (!StoredFile::ReplaceObjectInfoInBytes(rewritten, record.info()))
            return false;
    }
    // A record that is not accepted does not fail the call; its bytes are simply not stored.
    if (!ImportRecord(type, "", record, context, &digest) || context.options.dryRun)
        return true;
    if (changedUuid) {
        // Done again from the original bytes, because ImportRecord has since changed the info by
        // setting its original file path.
        rewritten = buffer;
        StoredFile::ReplaceObjectInfoInBytes(rewritten, record.info());
    }
    // Written with the others when the call ends; a buffer whose file cannot
    // be written fails the call.
    context.SetPendingBytes(FindStoredObject(uuid), changedUuid ? std::move(rewritten) : buffer);
    context.reloads[static_cast<long>(record.id())] = GetDataTypeForStorageTypeName(type);
    return true;
}

// ----- Metadata only. -----

bool SoundLibrary::UpdateObjectInfo(const std::vector<ZarnProtocolMessage::ObjectInfo>& infos, SparseSet<long>& ids)
{
    SoundDatabase* database = RequireDatabase("updating object information");
    if (database == nullptr)
        return false;
    const bool ok = RunImportStep("updating object information", [&] {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        ChangeSet& changes = transaction.GetChangeSet();
        ImportOptions options;
        ImportResult result;
        ImportContext context(options, result);
        context.changes = &changes;
        SparseSet<long> updated;
        for (const ZarnProtocolMessage::ObjectInfo& info : infos) {
            // One info that cannot be applied gives up the whole list.
            if (!UpdateObjectInfoRecord(info, updated, context))
                return false;
        }
        if (!StagePendingFiles(context) || !changes.Prepare())
            return false;
        if (!updated.IsEmpty())
            changes.AfterCommit([this, updated] { NotifySoundsChanged(updated); });
        // Set only after everything is prepared, so a failed call leaves the caller's ids as they
        // were.
        ids = updated;
        transaction.commit = true;
        return true;
    });
    if (ok)
        SynchronizeWithProgress();
    return ok;
}

// Changes the info of a record that must already exist, in its row and in its stored file. Unlike
// an import it never adds a record, and an unknown or null UUID is a failure.
bool SoundLibrary::UpdateObjectInfoRecord(const ZarnProtocolMessage::ObjectInfo& info, SparseSet<long>& ids,
                                          ImportContext& context)
{
    Uuid uuid;
    if (!UuidFromBuffer(info.uuid(), uuid) || uuid.IsNull())
        return false;
    Record record;
    if (!ReadRecordByUuid(*mDatabase, uuid, record))
        return false;
    const std::int64_t id = record.id();
    const int dataType = static_cast<int>(record.data_type());
    // The stored file's new bytes before the row changes: a file that cannot
    // take the metadata leaves the record as it was.
    std::string bytes;
    const std::filesystem::path stored = FindStoredObject(uuid);
    // The bytes may already be waiting in this context from an earlier step, so these are asked
    // for as well as the stored file. Two updates of one object in a single call thus build on
    // each other.
    if (!IsSampleOrMultiSample(dataType) &&
        (!context.ReadPendingOrStored(stored, bytes) || !StoredFile::ReplaceObjectInfoInBytes(bytes, info))) {
        std::cerr << "ERROR: the metadata of " << stored.string() << " could not be rewritten" << std::endl;
        return false;
    }
    *record.mutable_info() = info;
    mDatabase->WriteRecordGetRowId(record);
    // The write has to hit the row that was read. Another id means that it did not, and the update
    // counts as failed.
    if (record.id() != id)
        return false;
    ids.Add(static_cast<long>(id));
    if (IsSampleOrMultiSample(dataType))
        return true;
    // The new bytes wait in the context until StagePendingFiles writes them, and the pooled object
    // is reloaded after the commit.
    context.SetPendingBytes(stored, std::move(bytes));
    context.reloads[static_cast<long>(id)] = dataType;
    return true;
}

} // namespace Quorvane
