/*
 * Builds the shared two-entry curve descriptor from a fixed text list and a storage converter.
 */
#include "Parameter/Descriptors/ParameterDescriptorCurveType.h"

namespace Quorvane {

namespace {

// The index is the value, so this order must match the enumerator order in StorageConverter.
const char* const kCurveTexts[] = {"Linear", "Exponential"};

const ParameterDescriptorCurveType::StorageConverter& CurveStorageConverter()
{
    // Built on first use, so it exists before the descriptor's constructor takes its address.
    static const ParameterDescriptorCurveType::StorageConverter converter;
    return converter;
}

} // namespace

ParameterDescriptorCurveType::ParameterDescriptorCurveType()
    : FixedStringListParameterDescriptor("SlopedDiscreteRange Curve Type", kCurveTexts, 2, &CurveStorageConverter(),
                                         false, 0)
{
}

ParameterDescriptorCurveType& ParameterDescriptorCurveType::GetInstance()
{
    static ParameterDescriptorCurveType instance;
    return instance;
}

} // namespace Quorvane
