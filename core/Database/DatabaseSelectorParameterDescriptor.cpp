/*
 * Converts a choice of database row between three forms: the INT64 row id used while running, the
 * UUID kept in storage and the name shown as text. Selectors are built from table entries, one per
 * data type, and handed out through a shared list. Clipping and validation both measure against
 * the bound read from the database at that moment, so the same value can pass at one time and fail
 * at another.
 */
#include "Database/DatabaseSelectorParameterDescriptor.h"

#include <algorithm>
#include <memory>

#include "Database/DatabaseSelectorTable.h"
#include "Database/SoundDatabase.h"
#include "Parameter/Catalogue/DatabaseSelectorDescriptorList.h"

namespace Quorvane {

namespace {

std::unique_ptr<DatabaseSelectorParameterDescriptor> MakeSelector(int dataType)
{
    const DatabaseSelectorTableEntry* entry = DatabaseSelectorTable::Find(dataType);
    if (entry == nullptr)
        return nullptr;
    return std::make_unique<DatabaseSelectorParameterDescriptor>(entry->name, entry->dataTypes, entry->allowUndo);
}

} // namespace

DatabaseSelectorParameterDescriptor* DatabaseSelectorParameterDescriptor::GetForDataType(int dataType)
{
    return static_cast<DatabaseSelectorParameterDescriptor*>(
        GetDatabaseRowSelectorDescriptors().GetOrCreate(dataType, MakeSelector));
}

void DatabaseSelectorParameterDescriptor::CreateAll()
{
    for (int type = 0; type < DatabaseSelectorTable::kCount; ++type)
        GetForDataType(type);
}

std::int64_t DatabaseSelectorParameterDescriptor::GetRowIdBound()
{
    const SoundDatabase* database = GetDatabase();
    return database != nullptr ? database->GetHighestRowId() : 0;
}

ParameterValue DatabaseSelectorParameterDescriptor::GetMinimumValue() const
{
    return ParameterValue(std::int64_t{0});
}

ParameterValue DatabaseSelectorParameterDescriptor::GetMaximumValue() const
{
    return ParameterValue(GetRowIdBound());
}

void DatabaseSelectorParameterDescriptor::ClipValue(ParameterValue& value) const
{
    const std::int64_t bound = GetRowIdBound();
    // With a bound of 50, 70 becomes 50 and -3 becomes 0. Without an open database the bound is 0,
    // so every INT64 ends as 0.
    if (value.GetType() == ParameterValue::INT64)
        value.SetInt64(std::min(std::max(value.GetAsInt64(), std::int64_t{0}), bound));
    else
        value.SetInt64(std::min(bound, std::int64_t{0}));
}

bool DatabaseSelectorParameterDescriptor::IsValidValue(const ParameterValue& value) const
{
    const std::int64_t bound = GetRowIdBound();
    // Agrees with ClipValue, which turns such a value into 0; that lies in the range as long as
    // the bound is not negative.
    if (value.GetType() != ParameterValue::INT64)
        return bound >= 0;
    const std::int64_t v = value.GetAsInt64();
    return v >= 0 && v <= bound;
}

ParameterValue DatabaseSelectorParameterDescriptor::ConvertTextToValue(const std::string&) const
{
    // This is an INT32, not an INT64, so the other methods treat it as no choice: ClipValue makes
    // it the INT64 0 and ConvertValueToText gives "None".
    return ParameterValue(std::int32_t{0});
}

std::string DatabaseSelectorParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT64 || value.GetAsInt64() == 0)
        return "None";
    return FindNameOfRowId(value.GetAsInt64());
}

ParameterValue DatabaseSelectorParameterDescriptor::ConvertValueToStorage(const ParameterValue& value) const
{
    // The type is tested first, so the number is read only from an INT64.
    if (value.GetType() != ParameterValue::INT64 || value.GetAsInt64() == 0)
        return ParameterValue(Uuid());
    return ParameterValue(FindUuidOfRowId(value.GetAsInt64()));
}

ParameterValue DatabaseSelectorParameterDescriptor::ConvertValueFromStorage(const ParameterValue& stored) const
{
    Uuid uuid;
    if (stored.GetType() == ParameterValue::UUID)
        uuid = stored.GetUuid();
    else if (stored.IsString())
        uuid = stored.GetAsUuid();
    // A stored value that is neither a UUID nor a string leaves `uuid` null and ends here, without
    // a database lookup.
    if (uuid.IsNull())
        return ParameterValue(std::int64_t{0});
    return ParameterValue(FindRowIdOfUuid(uuid));
}

} // namespace Quorvane
