/*
 * Keeps a selector descriptor registered with the sound library for its whole lifetime and looks
 * up names, UUIDs and row ids for the selectors built on it. A library report enters through one
 * of the Sounds methods, goes to the matching virtual Records method and from there to the
 * descriptor's own listeners. The lookups are static and keep nothing between calls: they ask for
 * the database each time, read a single column, and turn a missing database, a missing row or a
 * thrown std::exception into an empty answer.
 */
#include "Database/DatabaseSelectorParameterDescriptorBase.h"

#include <charconv>
#include <exception>
#include <iostream>
#include <vector>

#include "Database/SelectorSoundLibrary.h"
#include "Database/SoundDatabase.h"
#include "Database/UuidText.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

void ReportLookupFailure(const char* what, const std::exception& e)
{
    std::cerr << "ERROR: the database selector could not look up " << what << ": " << e.what() << std::endl;
}

} // namespace

DatabaseSelectorParameterDescriptorBase::DatabaseSelectorParameterDescriptorBase(
    const char* name, const int* dataTypes, bool allowUndo)
    : ServerParameterDescriptor(name), mDataTypes(dataTypes), mAllowUndo(allowUndo)
{
    SelectorSoundLibrary::Join(this);
}

DatabaseSelectorParameterDescriptorBase::~DatabaseSelectorParameterDescriptorBase()
{
    // Undoes the constructor's Join, so that the registration does not outlast the object it
    // refers to.
    SelectorSoundLibrary::Leave(this);
}

void DatabaseSelectorParameterDescriptorBase::RecordsAdded()
{
    NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
}

void DatabaseSelectorParameterDescriptorBase::RecordsDeleted()
{
    NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
}

void DatabaseSelectorParameterDescriptorBase::RecordsChanged()
{
    NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
}

// The ids are ignored: listeners only learn that something changed, not which records. A subclass
// that overrides RecordsAdded changes the reaction to this report as well.
void DatabaseSelectorParameterDescriptorBase::SoundsAdded(SoundLibraryBase*, const SparseSet<long>&)
{
    RecordsAdded();
}

void DatabaseSelectorParameterDescriptorBase::SoundsRemoved(SoundLibraryBase*, const SparseSet<long>&)
{
    RecordsDeleted();
}

void DatabaseSelectorParameterDescriptorBase::SoundsChanged(SoundLibraryBase*, const SparseSet<long>&)
{
    RecordsChanged();
}

SoundDatabase* DatabaseSelectorParameterDescriptorBase::GetDatabase()
{
    return SelectorSoundLibrary::GetDatabase();
}

std::string DatabaseSelectorParameterDescriptorBase::FindNameOfRowId(std::int64_t rowId)
{
    SoundDatabase* database = GetDatabase();
    if (database == nullptr)
        return std::string();
    try {
        std::string name;
        database->SelectColumnWhereNumber(Db::COLUMN_ID, rowId, Db::COLUMN_NAME, name, 0, 0);
        return name;
    } catch (const std::exception& e) {
        ReportLookupFailure("a record's name", e);
        return std::string();
    }
}

Uuid DatabaseSelectorParameterDescriptorBase::FindUuidOfRowId(std::int64_t rowId)
{
    SoundDatabase* database = GetDatabase();
    if (database == nullptr)
        return Uuid();
    try {
        std::string text;
        database->SelectColumnWhereNumber(Db::COLUMN_ID, rowId, Db::COLUMN_UUID, text, 0, 0);
        // A row without UUID text must not reach the decoder; it gives the null UUID, just as a
        // missing row does.
        return text.empty() ? Uuid() : Base64TextToUuid(text);
    } catch (const std::exception& e) {
        ReportLookupFailure("a record's UUID", e);
        return Uuid();
    }
}

std::int64_t DatabaseSelectorParameterDescriptorBase::FindRowIdOfUuid(const Uuid& uuid)
{
    SoundDatabase* database = GetDatabase();
    if (database == nullptr)
        return 0;
    try {
        std::vector<std::string> ids;
        database->SelectColumnWhereText(Db::COLUMN_UUID, UuidToBase64Text(uuid), Db::COLUMN_ID, ids, 0, 0);
        if (ids.empty())
            return 0;
        // The id arrives as text, so "42" becomes 42. Text that does not start with a number, or
        // one too large for 64 bits, gives 0, the same answer as no match; callers therefore
        // cannot tell a row id of 0 from a failed lookup.
        std::int64_t rowId = 0;
        const std::string& text = ids.front();
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), rowId);
        return parsed.ec == std::errc() ? rowId : 0;
    } catch (const std::exception& e) {
        ReportLookupFailure("the row of a UUID", e);
        return 0;
    }
}

bool DatabaseSelectorParameterDescriptorBase::FindNameOfUuid(const Uuid& uuid, std::string& name)
{
    SoundDatabase* database = GetDatabase();
    if (database == nullptr)
        return false;
    try {
        std::vector<std::string> names;
        database->SelectColumnWhereText(Db::COLUMN_UUID, UuidToBase64Text(uuid), Db::COLUMN_NAME, names, 0, 1);
        if (names.empty())
            return false;
        // Written only on this path: when the lookup returns false, the caller's string keeps its
        // old content.
        name = names.front();
        return true;
    } catch (const std::exception& e) {
        ReportLookupFailure("the name of a UUID", e);
        return false;
    }
}

} // namespace Quorvane
