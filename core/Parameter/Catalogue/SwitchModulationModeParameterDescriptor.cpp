/*
 * Joins the three mode texts to the descriptor's own converter; the text order must match that
 * converter's enumerator order.
 */
#include "Parameter/Catalogue/SwitchModulationModeParameterDescriptor.h"

namespace Quorvane {

namespace {

const char* const kModeTexts[] = {"Momentary", "Toggle", "Direct Control"};

} // namespace

SwitchModulationModeParameterDescriptor::SwitchModulationModeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kModeTexts, 3, &mStorageConverter, false, 0)
{
}

} // namespace Quorvane
