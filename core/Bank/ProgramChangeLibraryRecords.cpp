/*
 * Reads the two things a program change needs from the sound library: a record by row id and an
 * object's stored bytes by UUID.
 */
#include "Bank/ProgramChangeLibraryRecords.h"

#include <utility>

#include "Database/DatabaseObject.h"
#include "Database/SoundLibrary.h"
#include "Storage/StoredFile.h"

namespace Quorvane {

bool ProgramChangeLibraryRecords::SelectRecord(std::int64_t rowId, Record& record)
{
    return DatabaseObjectLibrary::ReadRecord(rowId, record);
}

bool ProgramChangeLibraryRecords::ReadStoredObject(const Uuid& uuid, std::string& image)
{
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    if (library == nullptr || uuid.IsNull())
        return false;
    // Filled apart from `image`, so a failed read leaves the caller's string untouched.
    std::string bytes;
    if (!StoredFile::ReadFileBytes(library->FindStoredObject(uuid), bytes))
        return false;
    image = std::move(bytes);
    return true;
}

} // namespace Quorvane
