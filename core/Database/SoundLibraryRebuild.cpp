/*
 * Refills the sound table from the folders on disk and imports what lies in the two auto-import
 * folders. The rebuild is one transaction whose change set carries rows, staged files and
 * notifications to a common commit. Auto-import runs ImportFolder for each folder found, internal
 * first, and clears the internal one of what was taken. Both synchronize the file system once
 * their work is done.
 */
#include "Database/SoundLibrary.h"

#include <exception>
#include <iostream>
#include <set>
#include <system_error>
#include <vector>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Database/ChangeSet.h"
#include "Database/ImportContext.h"
#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "Engine/Context/Context.h"
#include "System/FileSystem.h"

#include "Poco/Exception.h"

namespace Quorvane {

namespace {

// Each file is rounded up to whole KiB: 1 and 1024 bytes count as 1, 1025 bytes as 2, an empty
// file as 0. A walk that hits an error ends early and returns the sum so far.
std::uint64_t SumKiB(const std::filesystem::path& folder)
{
    std::uint64_t total = 0;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::error_code status;
        if (!it->is_regular_file(status))
            continue;
        // file_size returns the largest possible value on failure, so it is added only after the
        // error code has been checked.
        const std::uintmax_t size = it->file_size(status);
        if (!status)
            total += (size + 1023) / 1024;
    }
    return total;
}

// Empties the internal auto-import folder of what its import took in or never
// meant to take (names beginning with "."); the files listed in `kept` (paths
// relative to the folder) stay, each with an "ERROR: " line, and so do the
// folders that hold them. Removes the folder itself when it ends up empty.
void ClearAutoImportFolder(const std::filesystem::path& folder, const std::set<std::string>& kept, bool keepAll)
{
    // The tree is listed in full before anything is removed, since deleting entries during the
    // walk would change the folders being iterated.
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::error_code status;
        // is_directory follows links, so a link to a folder needs the second test. It is handled
        // as a file: remove then takes the link and leaves its target alone.
        if (it->is_directory(status) && !it->is_symlink(status))
            folders.push_back(it->path());
        else
            files.push_back(it->path());
    }
    for (const std::filesystem::path& file : files) {
        // `kept` is compared as text, so this path must be written in the same form as the
        // import's skippedFiles entries.
        const std::string relative = MakeReportPath(folder, file.native());
        if (keepAll || kept.count(relative) != 0) {
            std::cerr << "ERROR: " << file.string() << " could not be imported; it stays in the auto-import folder"
                      << std::endl;
            continue;
        }
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    // Deepest first: a folder goes when nothing stayed in it.
    for (auto folderIt = folders.rbegin(); folderIt != folders.rend(); ++folderIt) {
        std::error_code ignored;
        std::filesystem::remove(*folderIt, ignored);
    }
    std::error_code ignored;
    std::filesystem::remove(folder, ignored);
}

} // namespace

bool SoundLibrary::RebuildDatabase(ImportResult& result)
{
    SoundDatabase* database = RequireDatabase("rebuilding the database");
    if (database == nullptr)
        return false;
    ImportOptions options;
    ImportContext context(options, result);
    bool ok = false;
    try {
        // The table is dropped, made anew and filled in one transaction: a
        // walk that fails keeps the old table.
        SQLiteDatabase::ScopedTransaction transaction(*database);
        ChangeSet& changes = transaction.GetChangeSet();
        // Points into the transaction, which ends with the try block while the context lives on;
        // the pointer must not be used after that.
        context.changes = &changes;
        transaction.GetSession()->Execute(SqlStatement(std::string("DROP TABLE IF EXISTS ") + kTableName));
        database->CreateTable(true);
        // A folder that does not exist holds nothing; one that cannot be
        // read fails the rebuild.
        const auto walk = [&](const std::filesystem::path& folder) {
            std::error_code error;
            // Passed over only when the check itself worked; with an error set, the folder goes on
            // to ImportFolderTree.
            if (!std::filesystem::exists(folder, error) && !error)
                return true;
            return ImportFolderTree(folder, context, TransferMode::None);
        };
        // Both walks run even if the first fails, so `result` can cover both folders. Staging and
        // Prepare are reached only after both succeeded.
        const bool data = walk(GetDatabaseFolder());
        const bool collections = walk(GetCollectionsFolder());
        ok = data && collections && StagePendingFiles(context) && changes.Prepare();
        if (ok)
            NotifyAfterCommit(changes, context);
        transaction.commit = ok;
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the database could not be rebuilt: " << e.displayText() << std::endl;
        ok = false;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: the database could not be rebuilt: " << e.what() << std::endl;
        ok = false;
    }
    FileSystem::GetInstance()->Synchronize();
    return ok;
}

// True when at least one folder's import succeeded; false also when there was no folder to import.
bool SoundLibrary::AutoImport(bool includeExternal)
{
    const std::filesystem::path internal = GetInternalRoot() / "AutoImport";
    const std::filesystem::path external =
        std::filesystem::path(FileSystem::GetInstance()->GetRootPath()) / "External" / "AutoImport";
    const bool hasInternal = IsDirectory(internal);
    const bool hasExternal = includeExternal && IsDirectory(external);
    if (!hasInternal && !hasExternal)
        return false;

    // The bar's total covers the external folder alone. An internal import by itself, or an
    // external folder that sums to 0 KiB, shows no bar.
    const std::uint64_t totalKiB = hasExternal ? SumKiB(external) : 0;
    mAutoImportProgress.reset();
    if (totalKiB > 0 && Context::sContext != nullptr)
        mAutoImportProgress = std::make_unique<GlobalProgressItem>("Auto Import", static_cast<std::int64_t>(totalKiB));

    bool any = false;
    if (hasInternal) {
        ImportOptions options;
        options.path = internal;
        options.preloadSampleBanks = true;
        options.allowInternalFolder = true;
        // Set for the internal folder only. The external folder is not cleared after its import
        // either.
        options.moveFiles = true;
        ImportResult result;
        const bool ok = ImportFolder(options, result);
        any = any || ok;
        // Moved files left the folder with the commit; what failed stays.
        const std::set<std::string> kept(result.skippedFiles.begin(), result.skippedFiles.end());
        ClearAutoImportFolder(internal, kept, !ok);
    }
    if (hasExternal) {
        ImportOptions options;
        options.path = external;
        options.preloadSampleBanks = true;
        options.allowInternalFolder = true;
        ImportResult result;
        // The import stands before `|| any` so that an earlier success cannot short-circuit it
        // away.
        any = ImportFolder(options, result) || any;
    }
    FileSystem::GetInstance()->Synchronize();
    mAutoImportProgress.reset();
    return any;
}

} // namespace Quorvane
