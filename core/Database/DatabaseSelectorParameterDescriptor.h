#pragma once

#include "Database/DatabaseSelectorParameterDescriptorBase.h"

namespace Quorvane {

// A selector whose value is a record's row id (an INT64; 0 chooses nothing)
// and whose stored form is the record's UUID, so a choice survives another
// database. The range is 0 to the database's highest row id, read anew on
// every call (0 without an open database).
class DatabaseSelectorParameterDescriptor : public DatabaseSelectorParameterDescriptorBase {
public:
    using DatabaseSelectorParameterDescriptorBase::DatabaseSelectorParameterDescriptorBase;

    // The shared selector of a data type in 0 to 19, built on first request
    // and kept until the process ends; null for any other number. Control
    // side or start-up.
    static DatabaseSelectorParameterDescriptor* GetForDataType(int dataType);
    // Builds the selectors of every data type that has none yet.
    static void CreateAll();

    ParameterType GetType() const override { return DATABASE_SELECTOR; }
    ParameterValue GetMinimumValue() const override;
    ParameterValue GetMaximumValue() const override;
    // An INT64 clamped to the range; any other value becomes the INT64 0.
    void ClipValue(ParameterValue& value) const override;
    // An INT64 within the range; any other value is valid (it clips to 0).
    bool IsValidValue(const ParameterValue& value) const override;
    // The INT 0: names are never read back.
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    // "None" for 0 and for a value that is no INT64; otherwise the row's
    // name, empty when there is no such row.
    std::string ConvertValueToText(const ParameterValue& value) const override;
    // The row's UUID; the null UUID for 0, a value that is no INT64, or a row
    // without a readable UUID.
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
    // The INT64 row id of the row holding the stored UUID (a UUID value, or a
    // text that reads as UUID text), 0 when none does. Not clipped.
    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;

protected:
    // The database's highest row id; 0 without an open database.
    static std::int64_t GetRowIdBound();
};

} // namespace Quorvane
