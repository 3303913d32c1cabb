#pragma once

#include <array>

#include "Parameter/Catalogue/TableListParameterDescriptor.h"

namespace Quorvane {

// The list descriptor of the effect units: Count fixed texts, position n
// stored as n through the list's own table; a stored number outside the
// table reads back as position Fallback (0 for every list but one). Each
// list class of the units derives from it, so `<Class>::StorageConverter`
// names its converter.
template <int Count, int Fallback = 0>
class EffectListParameterDescriptor : public TableListParameterDescriptor<Count, Fallback> {
    using Base = TableListParameterDescriptor<Count, Fallback>;

public:
    using StorageConverter = typename Base::StorageConverter;

    // `texts` must outlive the descriptor.
    EffectListParameterDescriptor(const char* name, const char* const (&texts)[Count], bool modulatable = false)
        : Base(name, texts, IdentityTable(), modulatable)
    {
    }

private:
    static typename StorageConverter::Table IdentityTable()
    {
        typename StorageConverter::Table table{};
        for (int i = 0; i < Count; ++i)
            table[static_cast<std::size_t>(i)] = i;
        return table;
    }
};

} // namespace Quorvane
