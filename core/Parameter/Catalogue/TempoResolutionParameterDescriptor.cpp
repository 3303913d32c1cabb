/*
 * Defines the eight note value texts and the one converter that the descriptors of this type
 * share.
 */
#include "Parameter/Catalogue/TempoResolutionParameterDescriptor.h"

namespace Quorvane {

// Position i pairs with kStoredValues[i]: "1/8" at 5 stores 1, and "1/4" at 7 stores 0.
const char* const TempoResolutionParameterDescriptor::kTexts[kCount] = {
    "1/32 triplet", "1/32", "1/16 triplet", "1/16", "1/8 triplet", "1/8", "1/4 triplet", "1/4"};

const TempoResolutionParameterDescriptor::StorageConverter& TempoResolutionParameterDescriptor::GetStorageConverterInstance()
{
    static const StorageConverter instance(kStoredValues);
    return instance;
}

TempoResolutionParameterDescriptor::TempoResolutionParameterDescriptor(const char* name, bool withModulationIntensity)
    : FixedStringListParameterDescriptor(name, kTexts, kCount, &GetStorageConverterInstance(), withModulationIntensity, 0)
{
}

} // namespace Quorvane
