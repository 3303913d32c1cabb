/*
 * Supplies the three mode texts in the order of the storage converter's table, so one position
 * selects both.
 */
#include "Parameter/Catalogue/ExpressionModulationModeParameterDescriptor.h"

namespace Quorvane {

namespace {

const char* const kModeTexts[] = {"Add", "Multiply", "Overwrite"};

} // namespace

ExpressionModulationModeParameterDescriptor::ExpressionModulationModeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kModeTexts, 3, &mStorageConverter, false, 0)
{
}

} // namespace Quorvane
