#pragma once

#include <cstdint>

#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// A note value from "1/32 triplet" to "1/4", stored as the protocol's
// TempoResolution enumerator through one converter shared by every such
// descriptor (a stored value it does not know reads back as "1/8").
class TempoResolutionParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    static constexpr int kCount = 8;
    static constexpr int kDefaultIndex = 5;
    using StorageConverter = TableMappingStorageConverter<std::int32_t, int, kCount, kDefaultIndex>;

    // Stored TempoResolution for each position.
    static constexpr StorageConverter::Table kStoredValues = {6, 5, 4, 3, 2, 1, 7, 0};
    static const char* const kTexts[kCount];

    // The shared converter; built on first use, safe during static
    // initialisation.
    static const StorageConverter& GetStorageConverterInstance();

    TempoResolutionParameterDescriptor(const char* name, bool withModulationIntensity);
};

} // namespace Quorvane
