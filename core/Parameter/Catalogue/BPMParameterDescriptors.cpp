/*
 * Supplies the sync switch's three texts, which must stay in SyncSwitch order because the enum
 * value is the index: 2 shows "BPM".
 */
#include "Parameter/Catalogue/BPMParameterDescriptors.h"

namespace Quorvane {
namespace BPMParameterDescriptors {

namespace {

const char* const kSyncSwitchTexts[] = {"Off", "System Tempo", "BPM"};

} // namespace

SyncSwitchParameterDescriptor::SyncSwitchParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kSyncSwitchTexts, 3, &mStorageConverter, false, 0)
{
}

} // namespace BPMParameterDescriptors
} // namespace Quorvane
