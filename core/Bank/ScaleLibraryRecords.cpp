/*
 * Reads scale records from the sound library's database for the scale table. A lookup by UUID or
 * the full listing yields row ids; reading a row then goes from its database record to the
 * record's UUID, and from there to the stored bytes. Database exceptions in the listing and the
 * UUID lookup are caught here and become an empty list or 0.
 */
#include "Bank/ScaleLibraryRecords.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

#include "Bank/Scale.pb.h"
#include "Database/DatabaseObject.h"
#include "Database/SelectorSoundLibrary.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Storage/StoredFile.h"

#include "Poco/Exception.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// What a stored scale's first payload is: the message's name and version.
StoredFile::Expected StoredScale()
{
    static const std::string type = ZarnProtocolMessage::Scale::descriptor()->name();
    return {type, ZarnProtocolMessage::Scale::CURRENT_VERSION};
}

} // namespace

std::vector<std::int64_t> ScaleLibraryRecords::GetScaleRowIds()
{
    std::vector<std::int64_t> rowIds;
    SoundDatabase* database = SelectorSoundLibrary::GetDatabase();
    if (database == nullptr)
        return rowIds;
    // Poco::Exception derives from std::exception, so its handler has to stand first; otherwise
    // the general one would take it and displayText would not be printed. Both handlers clear the
    // list, so that a listing that fails halfway does not pass for a complete one.
    try {
        database->GetIdsMatchingDataTypes({Db::DATA_TYPE_SCALE}, rowIds);
    } catch (const Poco::Exception& e) {
        std::fprintf(stderr, "ERROR: listing the scales of the sound database: %s\n", e.displayText().c_str());
        rowIds.clear();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: listing the scales of the sound database: %s\n", e.what());
        rowIds.clear();
    }
    std::sort(rowIds.begin(), rowIds.end());
    return rowIds;
}

bool ScaleLibraryRecords::ReadScaleRecord(std::int64_t rowId, std::string& message)
{
    DatabaseObjectLibrary::Record record;
    if (!DatabaseObjectLibrary::ReadRecord(rowId, record) || record.data_type() != Db::DATA_TYPE_SCALE)
        return false;
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    Uuid uuid;
    // The file path and the collection lookup below are both built from the UUID, so a record
    // without a usable one ends here.
    if (library == nullptr || !UuidFromBuffer(record.info().uuid(), uuid) || uuid.IsNull())
        return false;
    std::string read;
    const StoredFile::ObjectReader reader = [&read](std::string_view bytes) {
        read.assign(bytes);
        return true;
    };
    const std::string path = DatabaseObjectLibrary::GetStoredFilePath(*library, uuid);
    bool found = false;
    // A regular file at the record's own path takes precedence; the factory collections are
    // searched only when there is none. A file that exists but does not read as a scale therefore
    // gives false, without a second try in the collections.
    if (DatabaseObjectLibrary::IsRegularFile(path)) {
        found = StoredFile::Read(path, StoredScale(), reader, nullptr);
    } else {
        std::string collection;
        int item = 0;
        std::string bytes;
        // The order of the chain matters: the first call supplies the collection and item that the
        // next two use, and a failed step skips the rest.
        found = DatabaseObjectLibrary::FindFactoryCollectionItem(*library, uuid, collection, item) &&
                StoredFile::ReadFileBytes(collection, bytes) &&
                StoredFile::ParseCollectionItem(bytes, StoredScale(), static_cast<std::size_t>(item), reader, nullptr);
    }
    // The caller's string is written only on success and keeps its old content otherwise.
    if (found)
        message = std::move(read);
    return found;
}

std::int64_t ScaleLibraryRecords::FindScaleRowId(const Uuid& uuid)
{
    SoundDatabase* database = SelectorSoundLibrary::GetDatabase();
    if (database == nullptr || uuid.IsNull())
        return 0;
    try {
        // "... WHERE UUID=?" with the base-64 text bound.
        std::int64_t rowId = 0;
        return GetRowIdForUuid(*database, uuid, rowId) ? rowId : 0;
    } catch (const Poco::Exception& e) {
        std::fprintf(stderr, "ERROR: finding the scale %s in the sound database: %s\n", uuid.ToString().c_str(),
            e.displayText().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: finding the scale %s in the sound database: %s\n", uuid.ToString().c_str(),
            e.what());
        return 0;
    }
}

} // namespace Quorvane
