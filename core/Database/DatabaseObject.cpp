/*
 * Finds, reads and writes rows of the sound database together with the stored file that a row's
 * UUID leads to. FindRowIdOfUuid and ReadRecord turn exceptions into 0 or false with an error
 * line, so their callers need no handler. WriteRecordAndFile joins the transaction the thread
 * already has open or makes its own, so that row and file change together, and leaves the
 * follow-up work to the change set.
 */
#include "Database/DatabaseObject.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "Database/ChangeSet.h"
#include "Database/SelectorSoundLibrary.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"

namespace Quorvane {

namespace Db = ZarnProtocolMessage::SoundDatabase;

bool GetRowIdForUuid(SoundDatabase& database, const Uuid& uuid, std::int64_t& rowId)
{
    // The result goes through a local, so rowId keeps the caller's value when no row matches.
    // FindRowIdOfUuid relies on this: its 0 stays 0.
    std::int64_t found = 0;
    if (!database.SelectValueWhere(Db::COLUMN_UUID, UuidToBase64Text(uuid), Db::COLUMN_ID, found, 0, 0))
        return false;
    rowId = found;
    return true;
}

SoundLibrary* DatabaseObjectLibrary::RequireLibrary(const char* operation)
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    // The library can exist without an open database, so both are checked. Code that later calls
    // GetDatabase on the result dereferences that pointer without a test.
    if (library == nullptr || library->GetDatabase() == nullptr) {
        std::fprintf(stderr, "ERROR: %s: the sound database is not open\n", operation);
        return nullptr;
    }
    return library;
}

SoundDatabase& DatabaseObjectLibrary::GetDatabase(SoundLibrary& library)
{
    return *library.GetDatabase();
}

std::int64_t DatabaseObjectLibrary::FindRowIdOfUuid(const Uuid& uuid)
{
    SoundDatabase* database = SelectorSoundLibrary::GetDatabase();
    if (database == nullptr || uuid.IsNull())
        return 0;
    try {
        std::int64_t rowId = 0;
        GetRowIdForUuid(*database, uuid, rowId);
        return rowId;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: finding the row of a sound's origin: %s\n", e.what());
        return 0;
    }
}

bool DatabaseObjectLibrary::ReadRecord(std::int64_t rowId, Record& record)
{
    SoundDatabase* database = SelectorSoundLibrary::GetDatabase();
    return database != nullptr && ReadRecord(*database, rowId, record);
}

bool DatabaseObjectLibrary::ReadRecord(SoundDatabase& database, std::int64_t rowId, Record& record)
{
    // Row id 0 stands for no row, the same value FindRowIdOfUuid returns when it finds nothing, so
    // its result can be passed straight in.
    if (rowId == 0)
        return false;
    try {
        return database.SelectRecordsWhere(Db::COLUMN_ID, rowId, record);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: reading the row %lld of the sound database: %s\n",
            static_cast<long long>(rowId), e.what());
        return false;
    }
}

Uuid DatabaseObjectLibrary::FindUuidOfRowId(SoundDatabase& database, std::int64_t rowId)
{
    return database.GetUuidForRowId(rowId);
}

Uuid DatabaseObjectLibrary::CreateUuid(SoundLibrary& library)
{
    return library.CreateUuid();
}

std::uint64_t DatabaseObjectLibrary::GetWriteTime(SoundLibrary& library)
{
    SoundLibraryProduct* product = library.GetServices().product;
    // Without a valid clock the write time is 0 rather than a misleading date; a time before 1970
    // also gives 0 below, since the result is unsigned.
    if (product == nullptr || !product->IsDateAndTimeValid())
        return 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::string DatabaseObjectLibrary::GetProductNameCode()
{
    // Asking for the code does not create the library; until it exists the answer is an empty
    // string.
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    if (library == nullptr)
        return {};
    SoundLibraryProduct* product = library->GetServices().product;
    return product != nullptr ? product->GetProductNameCode() : std::string();
}

std::int64_t DatabaseObjectLibrary::WriteRecordAndFile(SoundLibrary& library, Record& record,
    const std::string& image, std::function<void(std::int64_t)> afterCommit)
{
    // The library's database must be open, which RequireLibrary establishes. The record must
    // already hold its UUID, because the path of the stored file is found from it.
    SoundDatabase& database = *library.GetDatabase();
    Uuid uuid;
    UuidFromBuffer(record.info().uuid(), uuid);
    const std::filesystem::path target = library.FindStoredObject(uuid);

    if (ChangeSet* outer = ChangeSet::GetCurrent(database)) {
        // The caller's commit decides; a file that cannot be staged fails
        // the caller's change set, so that transaction rolls back.
        const std::int64_t rowId = database.WriteRecordGetRowId(record);
        if (!outer->StageFile(target, image))
            return 0;
        // The row id returned here is provisional: the row and the file become final, and the work
        // runs, only if the caller's transaction commits.
        outer->AfterCommit([work = std::move(afterCommit), rowId] { work(rowId); });
        return rowId;
    }

    // The commit happens in the transaction's destructor at the end of the block, after this
    // function's last chance to see a result directly. The flag is set by work that runs only
    // after a commit, so it tells the code below how the transaction ended.
    auto committed = std::make_shared<bool>(false);
    std::int64_t rowId = 0;
    {
        SQLiteDatabase::ScopedTransaction transaction(database);
        ChangeSet& changes = transaction.GetChangeSet();
        rowId = database.WriteRecordGetRowId(record);
        if (!changes.StageFile(target, image) || !changes.Prepare()) {
            std::fprintf(stderr, "ERROR: the stored file of the row %lld could not be written; nothing was changed\n",
                static_cast<long long>(rowId));
            return 0;
        }
        // The flag is set before the follow-up work runs, so an exception from that work, which
        // the change set reports, does not make a committed row look unwritten.
        changes.AfterCommit([committed, work = std::move(afterCommit), rowId] {
            *committed = true;
            work(rowId);
        });
        transaction.commit = true;
    }
    return *committed ? rowId : 0;
}

void DatabaseObjectLibrary::NotifyWritten(SoundLibrary& library, std::int64_t rowId, bool replaced)
{
    SparseSet<long> ids;
    ids.Add(static_cast<long>(rowId));
    if (replaced)
        library.NotifySoundsChanged(ids);
    else
        library.NotifySoundsAdded(ids);
}

std::string DatabaseObjectLibrary::GetStoredFilePath(SoundLibrary& library, const Uuid& uuid)
{
    return library.FindStoredObject(uuid).string();
}

bool DatabaseObjectLibrary::FindFactoryCollectionItem(SoundLibrary& library, const Uuid& uuid,
    std::string& collectionPath, int& item)
{
    // Only a maker UUID can name an item inside a collection; for others the outputs are left
    // untouched.
    if (!IsMakerUuid(uuid))
        return false;
    Uuid::Bytes bytes = uuid.GetBytes();
    // The last four bytes hold the item's index, lowest byte first: 05 01 00 00 gives 5 + 256 =
    // 261.
    const std::uint32_t index = std::uint32_t(bytes[12]) | (std::uint32_t(bytes[13]) << 8) |
                                (std::uint32_t(bytes[14]) << 16) | (std::uint32_t(bytes[15]) << 24);
    // An item and its collection share the first twelve bytes; filling the last four with 0xFF
    // gives the UUID under which the collection's file is found.
    for (int i = 12; i < 16; ++i)
        bytes[i] = 0xFF;
    std::string collection = GetStoredFilePath(library, Uuid(bytes));
    // A larger index would not fit the int result. The limit also rejects the collection's own
    // UUID, whose index reads as 0xFFFFFFFF.
    if (index > 0x7FFFFFFFu || !IsRegularFile(collection))
        return false;
    collectionPath = std::move(collection);
    item = static_cast<int>(index);
    return true;
}

bool DatabaseObjectLibrary::IsRegularFile(const std::string& path)
{
    std::error_code error;
    // A path that cannot be examined counts as no regular file instead of throwing.
    const bool regular = std::filesystem::is_regular_file(path, error);
    return !error && regular;
}

void DatabaseObjectLibrary::Register(SoundLibraryBase::Listener* listener)
{
    SoundLibrary::AddListenerWhenCreated(listener);
}

void DatabaseObjectLibrary::Unregister(SoundLibraryBase::Listener* listener)
{
    SoundLibrary::RemoveListenerWhenCreated(listener);
}

// Explicit instantiation puts the template's members for ServerObject into this translation unit.
template class DatabaseObject<ServerObject>;

} // namespace Quorvane
