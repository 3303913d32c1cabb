#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "Parameter/Descriptors/ParameterStorageConverter.h"

namespace Quorvane {

// The storage converter of a choice: the parameter's value is a position in
// its list (0 to Count − 1, the order the user sees) and entry i of the
// table is the message enumerator stored for position i.
//
// Reading takes the first position whose entry equals the stored int, and
// the position Default when no entry does (or the stored value is not an
// int), so an enumerator the table does not hold reads back as Default.
// Writing a position outside the table (which the descriptor's clipping
// never passes) stores the entry of Default.
template <class MessageEnum, class InternalEnum, int Count, int Default>
class TableMappingStorageConverter : public ParameterStorageConverter {
    static_assert(Count >= 1, "a choice has at least one position");
    static_assert(Default >= 0 && Default < Count, "the fallback is a position of the table");

public:
    using Table = std::array<std::int32_t, Count>;

    constexpr explicit TableMappingStorageConverter(const Table& table) : mTable(table) {}

    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override
    {
        int position = GetIntOrZero(value);
        if (position < 0 || position >= Count)
            position = Default;
        return ParameterValue(mTable[static_cast<std::size_t>(position)]);
    }

    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override
    {
        if (stored.GetType() != ParameterValue::INT)
            return ParameterValue(std::int32_t{Default});
        const int number = stored.GetAsInt();
        for (int i = 0; i < Count; ++i) {
            if (mTable[static_cast<std::size_t>(i)] == number)
                return ParameterValue(std::int32_t{i});
        }
        return ParameterValue(std::int32_t{Default});
    }

    static constexpr int GetCount() { return Count; }
    static constexpr int GetDefault() { return Default; }
    const Table& GetTable() const { return mTable; }

private:
    Table mTable;
};

} // namespace Quorvane
