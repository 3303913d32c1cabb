#pragma once

#include "Database/DatabaseSelectorParameterDescriptorBase.h"

namespace Quorvane {

// A selector whose value and stored form are a record's UUID (the null UUID
// chooses nothing). Every value is valid and left as it is by clipping.
class DatabaseUuidSelectorParameterDescriptor : public DatabaseSelectorParameterDescriptorBase {
public:
    using DatabaseSelectorParameterDescriptorBase::DatabaseSelectorParameterDescriptorBase;

    // The shared selector of a data type in 0 to 19, built on first request
    // and kept until the process ends; null for any other number. Control
    // side or start-up.
    static DatabaseUuidSelectorParameterDescriptor* GetForDataType(int dataType);
    // Builds the selectors of every data type that has none yet.
    static void CreateAll();

    ParameterType GetType() const override { return DATABASE_UUID_SELECTOR; }
    // The null UUID: names are never read back.
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    // The name of the first row holding the value's UUID (the null UUID for a
    // value that is no UUID); "None" when no row does.
    std::string ConvertValueToText(const ParameterValue& value) const override;
    // Both: the value's UUID (the null UUID for a value that is no UUID).
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;
};

} // namespace Quorvane
