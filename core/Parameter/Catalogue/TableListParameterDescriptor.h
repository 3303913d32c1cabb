#pragma once

#include <cstdint>

#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// Holds a list descriptor's own storage converter so that it is built before
// the descriptor part that names it.
template <int Count, int Default, class MessageEnum = std::int32_t, class InternalEnum = int>
struct TableListStorageHolder {
    using StorageConverter = TableMappingStorageConverter<MessageEnum, InternalEnum, Count, Default>;
    explicit TableListStorageHolder(const typename StorageConverter::Table& table) : mOwnStorageConverter(table) {}
    StorageConverter mOwnStorageConverter;
};

// A fixed list of Count texts whose positions are stored as the message
// enumerators of `table` (position i stores table[i]); a stored number the
// table lacks reads back as position Default. `texts` must outlive the
// descriptor. MessageEnum and InternalEnum type the stored and the internal
// side of the table.
template <int Count, int Default, class MessageEnum = std::int32_t, class InternalEnum = int>
class TableListParameterDescriptor : private TableListStorageHolder<Count, Default, MessageEnum, InternalEnum>,
                                     public FixedStringListParameterDescriptor {
    using Holder = TableListStorageHolder<Count, Default, MessageEnum, InternalEnum>;

public:
    using StorageConverter = typename Holder::StorageConverter;

    TableListParameterDescriptor(const char* name, const char* const (&texts)[Count],
                                 const typename StorageConverter::Table& table, bool withModulationIntensity = false)
        : Holder(table),
          FixedStringListParameterDescriptor(name, texts, Count, &this->mOwnStorageConverter, withModulationIntensity, 0)
    {
    }

    const StorageConverter& GetOwnStorageConverter() const { return this->mOwnStorageConverter; }
};

// A list whose texts are shown by position while typed text is read as the
// position number (integer parse), stored through its own table.
template <int Count, int Default>
class NumberedListParameterDescriptor : private TableListStorageHolder<Count, Default>,
                                        public BasicParameterDescriptor {
    using Holder = TableListStorageHolder<Count, Default>;

public:
    using StorageConverter = typename Holder::StorageConverter;

    NumberedListParameterDescriptor(const char* name, const char* const (&texts)[Count],
                                    const typename StorageConverter::Table& table)
        : Holder(table),
          BasicParameterDescriptor(name, 0, Count - 1, nullptr, STRING_LIST, &this->mOwnStorageConverter, false),
          mTexts(texts)
    {
    }

    // The text at the position; "" for any other value (not clipped first).
    std::string ConvertValueToText(const ParameterValue& value) const override
    {
        if (value.GetType() != ParameterValue::INT)
            return {};
        const int position = value.GetAsInt();
        if (position < 0 || position >= Count)
            return {};
        return mTexts[position];
    }

private:
    const char* const* mTexts;
};

} // namespace Quorvane
