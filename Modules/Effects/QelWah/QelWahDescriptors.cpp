/*
 * Builds the descriptors for the wah's three two-way lists, each handing its texts and its own
 * storage converter to the shared list base.
 */
#include "Modules/Effects/QelWah/QelWahDescriptors.h"

namespace Quorvane {
namespace QelWahParameterDescriptors {

namespace {

// Text order must match the converter's table in the header: index 0 is W470, index 1 W471.
const char* const kTypeTexts[] = {"W470", "W471"};
const char* const kModeTexts[] = {"Manual", "Auto"};
const char* const kAutoPolarityTexts[] = {"Up", "Down"};

} // namespace

TypeParameterDescriptor::TypeParameterDescriptor()
    : FixedStringListParameterDescriptor("QEL Wah Type", kTypeTexts, 2, &mStorageConverter, true, 0)
{
}

ModeParameterDescriptor::ModeParameterDescriptor()
    : FixedStringListParameterDescriptor("QEL Wah Mode", kModeTexts, 2, &mStorageConverter, true, 0)
{
}

AutoPolarityParameterDescriptor::AutoPolarityParameterDescriptor()
    : FixedStringListParameterDescriptor("QEL Wah Auto Polarity", kAutoPolarityTexts, 2, &mStorageConverter, true, 0)
{
}

} // namespace QelWahParameterDescriptors
} // namespace Quorvane
