/*
 * Builds the two-entry knob mode list; a text's position in kModeTexts is its internal value.
 */
#include "Parameter/Catalogue/ParameterDescriptorPanelKnobMode.h"

namespace Quorvane {

namespace {

const char* const kModeTexts[] = {"Scale", "Jump"};

} // namespace

ParameterDescriptorPanelKnobMode::ParameterDescriptorPanelKnobMode(const char* name)
    : FixedStringListParameterDescriptor(name, kModeTexts, 2, &mStorageConverter, false, 0)
{
}

} // namespace Quorvane
