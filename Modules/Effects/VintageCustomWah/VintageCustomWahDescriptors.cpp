/*
 * Ties each list of texts to the converter that stores it; the texts must stay in the order of the
 * converter's table.
 */
#include "Modules/Effects/VintageCustomWah/VintageCustomWahDescriptors.h"

namespace Quorvane {

namespace {

const char* const kModeTexts[] = {"Preset", "Custom"};
const char* const kSweepModeTexts[] = {"Auto", "Manual", "LFO"};

} // namespace

// The base is constructed before mStorageConverter, so its constructor can keep this address but
// not use the converter yet.
VintageWahModeParameterDescriptor::VintageWahModeParameterDescriptor()
    : FixedStringListParameterDescriptor("Vintage/Custom Wah Mode", kModeTexts, 2, &mStorageConverter, false, 0)
{
}

VintageWahSweepModeParameterDescriptor::VintageWahSweepModeParameterDescriptor()
    : FixedStringListParameterDescriptor("Vintage/Custom Wah Sweep Mode", kSweepModeTexts, 3, &mStorageConverter,
                                         false, 0)
{
}

} // namespace Quorvane
