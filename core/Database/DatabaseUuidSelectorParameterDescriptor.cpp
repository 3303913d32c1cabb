/*
 * Builds the shared UUID selectors from the selector table and converts their values. A request by
 * data type goes to the descriptor list, which gets MakeSelector to build a selector it does not
 * hold yet. Display and both storage conversions pass through UuidOf, so they agree on how a value
 * of another type is treated.
 */
#include "Database/DatabaseUuidSelectorParameterDescriptor.h"

#include <memory>

#include "Database/DatabaseSelectorTable.h"
#include "Parameter/Catalogue/DatabaseSelectorDescriptorList.h"

namespace Quorvane {

namespace {

std::unique_ptr<DatabaseUuidSelectorParameterDescriptor> MakeSelector(int dataType)
{
    const DatabaseSelectorTableEntry* entry = DatabaseSelectorTable::Find(dataType);
    if (entry == nullptr)
        return nullptr;
    return std::make_unique<DatabaseUuidSelectorParameterDescriptor>(entry->name, entry->dataTypes,
                                                                     entry->allowUndo);
}

// The type is tested before GetUuid is called, so a value of another type is never read as a UUID.
Uuid UuidOf(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::UUID ? value.GetUuid() : Uuid();
}

} // namespace

DatabaseUuidSelectorParameterDescriptor* DatabaseUuidSelectorParameterDescriptor::GetForDataType(int dataType)
{
    // The cast holds only while the objects in this list are the ones MakeSelector builds.
    return static_cast<DatabaseUuidSelectorParameterDescriptor*>(
        GetDatabaseUuidSelectorDescriptors().GetOrCreate(dataType, MakeSelector));
}

void DatabaseUuidSelectorParameterDescriptor::CreateAll()
{
    for (int type = 0; type < DatabaseSelectorTable::kCount; ++type)
        GetForDataType(type);
}

ParameterValue DatabaseUuidSelectorParameterDescriptor::ConvertTextToValue(const std::string&) const
{
    return ParameterValue(Uuid());
}

std::string DatabaseUuidSelectorParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    std::string name;
    // A record whose name is empty shows as empty text; "None" stands for no row, no database or a
    // failed lookup.
    return FindNameOfUuid(UuidOf(value), name) ? name : std::string("None");
}

ParameterValue DatabaseUuidSelectorParameterDescriptor::ConvertValueToStorage(const ParameterValue& value) const
{
    return ParameterValue(UuidOf(value));
}

ParameterValue DatabaseUuidSelectorParameterDescriptor::ConvertValueFromStorage(const ParameterValue& stored) const
{
    return ParameterValue(UuidOf(stored));
}

} // namespace Quorvane
